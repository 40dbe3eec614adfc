#pragma once
// Windows, message queues and messages, over Qt 6 Widgets.
//
// Threads: the thread that creates the first message queue is the GUI thread;
// every window with something on screen belongs to it. Other threads may create
// a queue of their own (WinInitialize + WinCreateMsgQueue) and receive posted
// and sent messages on windows parented to HWND_OBJECT. A window procedure runs
// only on the thread that owns its window. Any thread may call the functions
// below on any window: calls that need the owner run on the owner's thread
// (the caller waits, still serving sends addressed to itself); WinPostMsg and
// WinInvalidateRect never wait. When a queue is destroyed, a sender still
// waiting on it gets 0 at once.
//
// A stale or unknown handle makes a call fail (FALSE, 0 or NULLHANDLE) and
// records PMERR_INVALID_HWND for WinGetLastError; it never crashes.

#include "platform/pm/PmTypes.h"

// Special window handles.
constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_OBJECT = 2;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;

// Messages.
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_ENABLE = 0x0004;
constexpr ULONG WM_SHOW = 0x0005;
constexpr ULONG WM_MOVE = 0x0006;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_ACTIVATE = 0x000D;
constexpr ULONG WM_SETFOCUS = 0x000F;
constexpr ULONG WM_COMMAND = 0x0020;
constexpr ULONG WM_SYSCOMMAND = 0x0021;
constexpr ULONG WM_HELP = 0x0022;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_TIMER = 0x0024;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_PRESPARAMCHANGED = 0x002F;
constexpr ULONG WM_CONTROL = 0x0030;
constexpr ULONG WM_DRAWITEM = 0x0036;
constexpr ULONG WM_INITDLG = 0x003B;
constexpr ULONG WM_ERASEBACKGROUND = 0x004F;
constexpr ULONG WM_MOUSEMOVE = 0x0070;
constexpr ULONG WM_BUTTON1DOWN = 0x0071;
constexpr ULONG WM_BUTTON1UP = 0x0072;
constexpr ULONG WM_BUTTON1DBLCLK = 0x0073;
constexpr ULONG WM_BUTTON2DOWN = 0x0074;
constexpr ULONG WM_BUTTON2UP = 0x0075;
constexpr ULONG WM_BUTTON2DBLCLK = 0x0076;
constexpr ULONG WM_CHAR = 0x007A;
// The pop-up menu is asked for: mp1 the position (x, y) in the window,
// mp2 high word TRUE when the pointer asked, FALSE for the keyboard (the
// Menu key, Shift+F10).
constexpr ULONG WM_CONTEXTMENU = 0x0093;
constexpr ULONG DM_DRAGOVER = 0x032E;
constexpr ULONG WM_USER = 0x1000;

// WM_COMMAND, mp2 low word: where the command came from.
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;
constexpr USHORT CMDSRC_OTHER = 0;

// Drag answers: MRFROM2SHORT(DOR_DROP, DO_UNKNOWN) is 0xBFFF0001.
constexpr USHORT DOR_NODROP = 0x0000;
constexpr USHORT DOR_DROP = 0x0001;
constexpr USHORT DOR_NODROPOP = 0x0002;
constexpr USHORT DOR_NEVERDROP = 0x0003;
constexpr USHORT DO_UNKNOWN = 0xBFFF;
constexpr USHORT DO_DEFAULT = 0xBFFE;
constexpr USHORT CN_DRAGOVER = 103;

// WM_CHAR: mp1 = MPFROMSH2CH(KC_* flags, repeat count, scan code),
// mp2 = MPFROM2SHORT(character, VK_* key).
constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_SCANCODE = 0x0004;
constexpr USHORT KC_SHIFT = 0x0008;
constexpr USHORT KC_CTRL = 0x0010;
constexpr USHORT KC_ALT = 0x0020;
constexpr USHORT KC_KEYUP = 0x0040;
constexpr USHORT VK_BACKSPACE = 0x05;
constexpr USHORT VK_TAB = 0x06;
constexpr USHORT VK_NEWLINE = 0x08;
constexpr USHORT VK_ESC = 0x0F;
constexpr USHORT VK_SPACE = 0x10;
constexpr USHORT VK_LEFT = 0x14;
constexpr USHORT VK_UP = 0x15;
constexpr USHORT VK_RIGHT = 0x16;
constexpr USHORT VK_DOWN = 0x17;
constexpr USHORT VK_DELETE = 0x1A;
constexpr USHORT VK_ENTER = 0x1E;
constexpr USHORT VK_F1 = 0x20;

// Window styles (high word common to every class; the low word is the class's own).
constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_TABSTOP = 0x00020000;
constexpr ULONG WS_GROUP = 0x00010000;

// Class styles.
constexpr ULONG CS_MOVENOTIFY = 0x0001;
constexpr ULONG CS_SIZEREDRAW = 0x0004;
constexpr ULONG CS_SYNCPAINT = 0x0200;

// Frame creation flags (FRAMECDATA::flCreateFlags, dialog templates).
constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_SIZEBORDER = 0x00000008;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_MINMAX = 0x00000030;
constexpr ULONG FCF_DLGBORDER = 0x00000100;
constexpr ULONG FCF_BORDER = 0x00000200;
constexpr ULONG FCF_SHELLPOSITION = 0x00000400;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_NOBYTEALIGN = 0x00001000;
constexpr ULONG FCF_ICON = 0x00004000;
constexpr ULONG FCF_STANDARD = 0x0000CC3F;

// Ids of frame controls.
constexpr ULONG FID_SYSMENU = 0x8002;
constexpr ULONG FID_TITLEBAR = 0x8003;
constexpr ULONG FID_MENU = 0x8005;
constexpr ULONG FID_CLIENT = 0x8008;

// Dialog results of the standard buttons.
constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;
constexpr ULONG DID_ERROR = 0xFFFF;

// Window classes of the system, by their string form.
inline constexpr PCSZ WC_FRAME = "#1";
inline constexpr PCSZ WC_BUTTON = "#3";
inline constexpr PCSZ WC_MENU = "#4";
inline constexpr PCSZ WC_STATIC = "#5";
inline constexpr PCSZ WC_ENTRYFIELD = "#6";
inline constexpr PCSZ WC_LISTBOX = "#7";
inline constexpr PCSZ WC_MLE = "#10";

// WinSetWindowPos and SWP::fl. SWP_SHOW without SWP_ACTIVATE shows a
// top-level window without taking the keyboard from the window that has it,
// in this program or another; the user activates it by clicking it.
constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_NOREDRAW = 0x0020;
constexpr ULONG SWP_NOADJUST = 0x0040;
constexpr ULONG SWP_ACTIVATE = 0x0080;
constexpr ULONG SWP_DEACTIVATE = 0x0100;
constexpr ULONG SWP_MINIMIZE = 0x0400;
constexpr ULONG SWP_MAXIMIZE = 0x0800;
constexpr ULONG SWP_RESTORE = 0x1000;

// WinQueryWindow.
constexpr LONG QW_NEXT = 0;
constexpr LONG QW_PREV = 1;
constexpr LONG QW_TOP = 2;
constexpr LONG QW_BOTTOM = 3;
constexpr LONG QW_OWNER = 4;
constexpr LONG QW_PARENT = 5;
constexpr LONG QW_FRAMEOWNER = 8;

// Window words. Every 4-byte slot of a window's words is pointer-sized, so
// WinSetWindowPtr(hwnd, QWL_USER, object) works on a class registered with 4
// bytes. Negative indexes reach the window's own fields.
constexpr LONG QWL_USER = 0;
constexpr LONG QWS_ID = -1;
constexpr LONG QWL_STYLE = -2;

// WinPeekMsg.
constexpr ULONG PM_NOREMOVE = 0;
constexpr ULONG PM_REMOVE = 1;

// WinBroadcastMsg.
constexpr ULONG BMSG_POST = 0x0000;
constexpr ULONG BMSG_SEND = 0x0001;
constexpr ULONG BMSG_DESCENDANTS = 0x0004;
constexpr ULONG BMSG_FRAMEONLY = 0x0008;

// WinQuerySysValue.
constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;
constexpr LONG SV_CXPOINTER = 22;
constexpr LONG SV_CYPOINTER = 23;
constexpr LONG SV_CYTITLEBAR = 30;
constexpr LONG SV_CXDLGFRAME = 9;
constexpr LONG SV_CYDLGFRAME = 10;

// WinAlarm.
constexpr ULONG WA_WARNING = 0;
constexpr ULONG WA_NOTE = 1;
constexpr ULONG WA_ERROR = 2;

// Presentation parameters. Colours are 4-byte values: 0x00RRGGBB, or a
// negative system colour (SYSCLR_*) or colour index (CLR_*) kept as given.
constexpr ULONG PP_FOREGROUNDCOLOR = 1;
constexpr ULONG PP_BACKGROUNDCOLOR = 3;
constexpr ULONG PP_FONTNAMESIZE = 15;
// WinQueryPresParam options: the window's own value only, not its parents'.
constexpr ULONG QPF_NOINHERIT = 0x0001;

// WinPopupMenu options; PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 |
// PU_KEYBOARD is 0x0246.
constexpr ULONG PU_POSITIONONITEM = 0x0001;
constexpr ULONG PU_HCONSTRAIN = 0x0002;
constexpr ULONG PU_VCONSTRAIN = 0x0004;
constexpr ULONG PU_MOUSEBUTTON1DOWN = 0x0008;
constexpr ULONG PU_MOUSEBUTTON2DOWN = 0x0010;
constexpr ULONG PU_SELECTITEM = 0x0020;
constexpr ULONG PU_MOUSEBUTTON1 = 0x0040;
constexpr ULONG PU_MOUSEBUTTON2 = 0x0080;
constexpr ULONG PU_KEYBOARD = 0x0200;

// WinTrackRect flags; TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY is 0xCF.
constexpr ULONG TF_LEFT = 0x0001;
constexpr ULONG TF_TOP = 0x0002;
constexpr ULONG TF_RIGHT = 0x0004;
constexpr ULONG TF_BOTTOM = 0x0008;
constexpr ULONG TF_MOVE = 0x000F;
constexpr ULONG TF_SETPOINTERPOS = 0x0010;
constexpr ULONG TF_GRID = 0x0020;
constexpr ULONG TF_STANDARD = 0x0040;
constexpr ULONG TF_ALLINBOUNDARY = 0x0080;

// WinMessageBox styles and results.
constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_RETRYCANCEL = 0x0002;
constexpr ULONG MB_ABORTRETRYIGNORE = 0x0003;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_YESNOCANCEL = 0x0005;
constexpr ULONG MB_CANCEL = 0x0006;
constexpr ULONG MB_ENTER = 0x0007;
constexpr ULONG MB_ENTERCANCEL = 0x0008;
constexpr ULONG MB_NOICON = 0x0000;
constexpr ULONG MB_ICONQUESTION = 0x0010;
constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_ICONASTERISK = 0x0030;
constexpr ULONG MB_ICONHAND = 0x0040;
constexpr ULONG MB_QUERY = MB_ICONQUESTION;
constexpr ULONG MB_WARNING = MB_ICONEXCLAMATION;
constexpr ULONG MB_INFORMATION = MB_ICONASTERISK;
constexpr ULONG MB_CRITICAL = MB_ICONHAND;
constexpr ULONG MB_ERROR = MB_CRITICAL;
constexpr ULONG MB_DEFBUTTON1 = 0x0000;
constexpr ULONG MB_DEFBUTTON2 = 0x0100;
constexpr ULONG MB_DEFBUTTON3 = 0x0200;
constexpr ULONG MB_APPLMODAL = 0x0000;
constexpr ULONG MB_SYSTEMMODAL = 0x1000;
constexpr ULONG MB_HELP = 0x2000;
constexpr ULONG MB_MOVEABLE = 0x4000;
constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_ABORT = 3;
constexpr ULONG MBID_RETRY = 4;
constexpr ULONG MBID_IGNORE = 5;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ENTER = 9;
constexpr ULONG MBID_ERROR = 0xFFFF;

// Error ids recorded by failing calls (WinGetLastError). The severity sits in
// the high word, as callers that print the value expect.
constexpr ERRORID SEVERITY_WARNING = 0x0004;
constexpr ERRORID SEVERITY_ERROR = 0x0008;
constexpr ERRORID PMERRORID(ERRORID severity, ERRORID code) {
    return (severity << 16) | code;
}
constexpr ERRORID PMERR_OK = 0;
constexpr ERRORID PMERR_INVALID_HWND = 0x1001;
constexpr ERRORID PMERR_INVALID_HMQ = 0x1002;
constexpr ERRORID PMERR_PARAMETER_OUT_OF_RANGE = 0x1003;
constexpr ERRORID PMERR_INVALID_PARAMETER = 0x1004;
constexpr ERRORID PMERR_NO_MSG_QUEUE = 0x1005;
constexpr ERRORID PMERR_NOT_IN_A_PM_SESSION = 0x1006;
constexpr ERRORID PMERR_INVALID_FLAG = 0x1007;
constexpr ERRORID PMERR_RESOURCE_NOT_FOUND = 0x1008;
constexpr ERRORID PMERR_INVALID_CLASS = 0x1009;
constexpr ERRORID PMERR_QUEUE_FULL = 0x100A;
constexpr ERRORID PMERR_QUEUE_DESTROYED = 0x100B;
constexpr ERRORID PMERR_WINDOW_NOT_LOCKED = 0x100C;
constexpr ERRORID PMERR_INVALID_HPS = 0x100D;
constexpr ERRORID PMERR_WRONG_THREAD = 0x100E;
constexpr ERRORID PMERR_CREATE_FAILED = 0x100F;
constexpr ERRORID PMERR_NOT_SUPPORTED = 0x1010;
constexpr ERRORID PMERR_INVALID_RESOURCE = 0x1011;
constexpr ERRORID PMERR_QUEUE_EXISTS = 0x1012;
constexpr ERRORID PMERR_INVALID_HINI = 0x1013;
constexpr ERRORID PMERR_PROFILE_WRITE = 0x1014;
constexpr ERRORID PMERR_PROFILE_NOT_FOUND = 0x1015;
constexpr ERRORID PMERR_BUFFER_TOO_SMALL = 0x1016;

// --- Anchor blocks and queues -------------------------------------------------

// Gives the calling thread an anchor block (0 only when the display cannot be
// opened). Calling it again on the same thread gives the same anchor block.
[[nodiscard]] HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// The first queue of the process makes its thread the GUI thread and creates
// the QApplication there, with the process's own arguments. cmsg is a minimum:
// posts fail (PMERR_QUEUE_FULL) only far beyond it, so nothing is lost early.
// From then on SIGTERM, SIGINT and SIGHUP post WM_QUIT to the GUI thread's queue.
[[nodiscard]] HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the thread's windows, fails every send still waiting on the queue,
// and drops its posted messages.
BOOL WinDestroyMsgQueue(HMQ hmq);
HAB WinQueryAnchorBlock(HWND hwnd);

// Waits for a posted message of the calling thread's queue, serving sends (and,
// on the GUI thread, Qt's events) while it waits. FALSE for WM_QUIT. An
// exception that a window procedure threw while Qt was calling it is rethrown
// here, on the thread that owns the window.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
// Calls the window procedure of qmsg->hwnd; rethrows as WinGetMsg does.
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);

// hwnd NULLHANDLE posts to the calling thread's queue. Never waits.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window procedure on the window's thread and returns its result;
// 0 when the window is gone or its queue is destroyed while the caller waits.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Sends or posts to the top-level windows (BMSG_DESCENDANTS: to every window)
// below hwnd. Nothing in this layer ever reacts to it by ending the process.
BOOL WinBroadcastMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf);

// --- Window classes and windows -----------------------------------------------

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// parent HWND_DESKTOP and class WC_FRAME: a top-level window (frameless unless
// FCF_TITLEBAR, FCF_BORDER, FCF_DLGBORDER or FCF_SIZEBORDER); parent
// HWND_OBJECT: a window without anything on screen (any thread may own one).
// Windows on screen can only be created on the GUI thread. Presentation
// parameters are set with WinSetPresParam after creation: pPresParams must be
// null.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);

HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);

// Positions are PM's: relative to the parent, origin at its lower left, y up.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Texts are UTF-8. A text longer than the buffer is cut before the first
// character that does not fit whole; the number of bytes copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
// Never waits; the repaint happens on the owner's thread.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
// Beyond the old platform: the text the desktop shows while the pointer
// rests on the window (a tool tip); null or empty for none. Any thread,
// never waits, as WinInvalidateRect.
BOOL WinSetToolTip(HWND hwnd, PCSZ pszText);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinQueryPointerPos(HWND hwndDesktop, POINTL* pptl);

BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValueLen, PVOID pAttrValue);
// Looks at the window, then (without QPF_NOINHERIT) at its parents. Returns the
// number of bytes copied, 0 when the attribute is not set.
ULONG WinQueryPresParam(HWND hwnd, ULONG idAttrType1, ULONG idAttrType2, ULONG* pidAttrTypeFound,
                        ULONG cbAttrValueLen, PVOID pAttrValue, ULONG flOptions);
BOOL WinRemovePresParam(HWND hwnd, ULONG idAttrType);

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
// Added by this layer, for desktops of several screens: the screens of the
// desktop in its coordinates, the primary screen first. Fills at most count
// rectangles and returns the number of screens (0 without a desktop).
ULONG WinQueryScreenRects(HWND hwndDesktop, RECTL* prcl, ULONG count);
// The RGB value behind a system colour (SYSCLR_*, see PmGpi.h).
LONG WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved);
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// --- Timers ---------------------------------------------------------------------

// WM_TIMER (mp1 = the id) reaches the window's procedure on its thread; a timer
// that fires again before its message was taken is not queued twice. hwnd
// NULLHANDLE: the timer belongs to the calling thread's queue and a fresh id
// is returned.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// --- Dialogs, menus, message boxes, strings ---------------------------------------

// Builds a dialog from the module's RT_DIALOG template (see PmResources.h),
// hidden unless the template says WS_VISIBLE. The procedure gets WM_INITDLG
// with mp2 = pCreateParams before the call returns.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Modal: loads, shows, runs a message loop until WinDismissDlg, destroys the
// dialog and returns the dismiss value (DID_ERROR when it cannot be loaded).
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
// Hides the dialog and ends WinProcessDlg/WinDlgBox; the window still exists.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Default processing of dialogs: WM_CLOSE posts WM_COMMAND DID_CANCEL, WM_COMMAND
// from a push button or DID_OK/DID_CANCEL dismisses the dialog with the id,
// WM_INITDLG answers FALSE, everything else goes to WinDefWindowProc.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

// A menu from the module's RT_MENU template, owned by hwndFrame. The chosen
// command reaches the owner as WM_COMMAND (CMDSRC_MENU), posted.
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
// Opens the menu at (x, y) of hwndParent and returns at once.
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem,
                  ULONG fs);

// Modal; returns MBID_*. Tests answer it through PmTestSeam.h.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);
// A string of the module's RT_STRING tables (bundles of 16, see PmResources.h);
// returns its length, 0 when it is missing. Always terminates the buffer.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

// A modal drag of ptinfo->rclTrack, following the pointer from where it is
// now until the button is released (TRUE) or Enter (TRUE) or Escape (FALSE).
// The tracked rectangle is left in ptinfo->rclTrack.
BOOL WinTrackRect(HWND hwnd, HPS hps, TRACKINFO* ptinfo);

// --- Errors ---------------------------------------------------------------------

// The last error of the anchor block's thread, then 0 until the next failure.
ERRORID WinGetLastError(HAB hab);
// The oldest error information block not yet taken, or null; each block is
// handed out once and freed with WinFreeErrorInfo.
PERRINFO WinGetErrorInfo(HAB hab);
BOOL WinFreeErrorInfo(PERRINFO perrinfo);

// --- The rest of the desktop ------------------------------------------------------

// There is no system to shut down: FALSE, and nothing happens.
BOOL WinShutdownSystem(HAB hab, HMQ hmq);
// There are no desktop objects: NULLHANDLE and FALSE.
HOBJECT WinQueryObject(PCSZ pszObjectID);
BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString);

// --- Our own additions ----------------------------------------------------------

// Renders a frame or dialog (with its controls, as it looks on screen, even
// when hidden) into a PNG file. Works under the offscreen platform. TRUE when
// the file was written.
BOOL WinShotToPng(HWND hwndFrameOrDialog, PCSZ pszPath);
