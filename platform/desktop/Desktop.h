#pragma once
// Desktop services the old platform never had: where a user's files live on
// this machine, one running instance per user, and the clipboard. C-style
// like the rest of platform/: status codes, handles, no types of the
// libraries behind it.
//
// Nothing here knows the program: folders and keys are named by the caller.

#include "platform/dos/OsTypes.h"
#include "platform/pm/PmTypes.h"

// Results beyond NO_ERROR (0).
constexpr APIRET DSK_NO_PLACE = 0xD001;      // no home folder, nor a variable that names one
constexpr APIRET DSK_UNSAFE_PLACE = 0xD002;  // the folder is not the user's own, or open to others
constexpr APIRET DSK_BUFFER_SMALL = 0xD003;  // the path does not fit the buffer
constexpr APIRET DSK_CANNOT_CREATE = 0xD004; // the folder could not be made
constexpr APIRET DSK_INSTANCE_RUNNING = 0xD005; // another instance holds the key
constexpr APIRET DSK_INSTANCE_FAILED = 0xD006;  // the key's files could not be used
constexpr APIRET DSK_NO_CLIPBOARD = 0xD007;     // no windowing session, or not its thread
// Another instance holds the key, and was not asked to come forward.
constexpr APIRET DSK_INSTANCE_UNREACHED = 0xD008;

// The user's folders (XDG base directories): $XDG_CONFIG_HOME or ~/.config,
// $XDG_DATA_HOME or ~/.local/share, $XDG_RUNTIME_DIR or, without one, a
// folder of the user's own under the temporary folder. A variable that is
// empty or not an absolute path counts as unset.
enum DskPlace : ULONG { DSK_PLACE_CONFIG = 1, DSK_PLACE_DATA = 2, DSK_PLACE_RUNTIME = 3 };

// "<place>/<sub>" (sub may be null or empty: the place itself), without a
// trailing '/'. The folder is made when missing, with mode 0700 (its parents
// too, as far as they are missing). The runtime folder, and a fallback for it,
// must be a directory of the user's own that no one else may enter: else
// DSK_UNSAFE_PLACE, and nothing is made. Any thread.
[[nodiscard]] APIRET DskQueryPlace(ULONG place, PCSZ sub, ULONG cbBuffer, PSZ buffer);

// One instance per key for this user: the first caller holds the key for the
// life of the process (a kill ends the hold as well). A later caller, in any
// process of the user's, gets DSK_INSTANCE_RUNNING after the holder was asked
// to come to the front (see DskServeInstance), or DSK_INSTANCE_UNREACHED when
// the holder's socket did not take the request: nothing listens there, or
// what listens is not the user's own and is told nothing. key is a
// file-name-safe text.
//
// The key's files live in the user's runtime folder. One that is not safe
// (a link, not the user's own, open to others: anyone could stand in for
// the holder there) is not used: the files then live in a folder of the
// user's own, <cache home>/runtime-<host name> ($XDG_CACHE_HOME or ~/.cache,
// made with mode 0700 and refused, DSK_UNSAFE_PLACE, when it is not private
// either), and pPlace says so. The host name keeps two machines that share
// a home folder from taking each other's key. pPlace may be null.
struct DSKINSTANCEPLACE {
    BOOL fFallback;      // the runtime folder was not safe; szFolder is the one used
    char szRuntime[512]; // the runtime folder that was looked at
    char szWhy[64];      // why it is not safe, e.g. "is open to others (mode 0755)"
    char szFolder[512];  // the folder that holds the key's files
};
[[nodiscard]] APIRET DskClaimInstance(PCSZ key, DSKINSTANCEPLACE* pPlace = nullptr);

// Once the holder has a window: every later start's request is posted to
// hwnd as msg (mp1 and mp2 zero), from a thread of the service's own. Calls
// after the first change the target.
[[nodiscard]] APIRET DskServeInstance(HWND hwnd, ULONG msg);

// Requests of later starts beyond coming forward: one line of text (at most
// DSK_REQUEST_ROOM bytes, without its line end), answered with the text the
// handler writes into answer (cbAnswer bytes, a zero-terminated text of any
// number of lines), once DskServeInstance serves the key. Each request is handled on a thread of
// its own, so a handler may take its time: the asker waits as long as it chose to. Without a
// handler a request is answered with an empty text. Calls after the first change the handler; the
// handler must stay callable for the life of the process once set (set a null one to stop).
constexpr ULONG DSK_REQUEST_ROOM = 65536;
using PFNDSKREQUEST = void (*)(PCSZ request, PSZ answer, ULONG cbAnswer, PVOID user);
APIRET DskServeRequests(PFNDSKREQUEST handler, PVOID user);
// Asks the holder of key (see DskClaimInstance) and waits up to msWait for
// its whole answer, which is put into answer (cbAnswer bytes, cut to fit, always
// zero-terminated). DSK_INSTANCE_UNREACHED: no holder listens (none runs);
// ERROR_TIMEOUT: it did not answer in time; DSK_INSTANCE_FAILED: the key's
// files cannot be used. Any thread; needs no window.
[[nodiscard]] APIRET DskAskInstance(PCSZ key, PCSZ request, ULONG msWait, PSZ answer,
                                    ULONG cbAnswer);

// The name the desktop knows the program by: the id of its desktop entry
// (the entry's file name without ".desktop"). Windows made afterwards carry
// it as their class (WM_CLASS on X11, the app id on Wayland), so that the
// desktop groups them with their launcher. Before the first window; the
// main thread, also before the windowing layer starts.
APIRET DskSetApplicationId(PCSZ id);

// --- Alerts: desktop notifications and the tray icon ----------------------------
//
// Both are started on the GUI thread once the windowing layer runs, and live
// as long as its application object: no call may come after that is gone.
// Without a session bus, a notification server or a tray the calls return
// the codes below and nothing else changes: the caller may ignore them.

constexpr APIRET DSK_NO_BUS = 0xD010;       // no session bus to reach
constexpr APIRET DSK_NO_NOTIFIER = 0xD011;  // nobody serves notifications now
constexpr APIRET DSK_NO_TRAY = 0xD012;      // no tray on the desktop now
constexpr APIRET DSK_NOT_STARTED = 0xD013;  // the service was not started
constexpr APIRET DSK_WRONG_THREAD = 0xD014; // a GUI thread's call from another

// Starts the notification service for the program named appName. An action
// the user takes on a notification that has one (DSKNOTIFICATION::tag or an
// entry of its actions set) is posted to hwnd as msg, mp1 a copy of that
// action's tag (new char[], the receiver frees it), mp2 zero. Every
// notification carries iconName (a name of the icon theme, or a file's
// absolute path; null: the desktop entry's id, which names the program's
// icon in the theme too) and the program's desktop entry as set by
// DskSetApplicationId. DSK_NO_NOTIFIER: the service runs all the same, and
// reaches a server that starts later (or is started by the bus). GUI thread,
// once; a second call changes the target.
[[nodiscard]] APIRET DskStartNotifications(PCSZ appName, HWND hwnd, ULONG msg,
                                           PCSZ iconName = nullptr);

// An action offered as a button; its tag comes back when the user takes it.
struct DSKACTION {
    PCSZ label;
    PCSZ tag;
};

// A hint of the notification protocol with a text value ("sound-name",
// "phone-incoming-call"); the service sets the category, urgency, icon and
// desktop entry itself.
struct DSKHINT {
    PCSZ name;
    PCSZ value;
};

struct DSKNOTIFICATION {
    PCSZ summary;     // one line: who or what
    PCSZ body;        // plain text; may be null
    PCSZ category;    // e.g. "call.incoming"; may be null
    PCSZ actionLabel; // the action the user may take, e.g. "Open"; null for none
    PCSZ tag;         // handed back with the action; null for none
    // The caller's own key for this notification (0: none). A later
    // notification with the same key replaces it where it stands, as one
    // notification of the server; DskWithdrawNotification takes it away.
    ULONG key = 0;
    // How long the server shows it, in milliseconds: -1 as the server likes,
    // 0 until the user dismisses it.
    LONG expireMs = -1;
    // Buttons beyond actionLabel's, each with a tag of its own. Clicking the
    // notification itself takes actionLabel's action only.
    const DSKACTION* actions = nullptr;
    ULONG cActions = 0;
    const DSKHINT* hints = nullptr;
    ULONG cHints = 0;
};

// Shows a notification. Any thread, never waits: the texts are copied and the
// message goes out from the GUI thread, whose answer is not waited for.
// DSK_NOT_STARTED without a running service.
[[nodiscard]] APIRET DskNotify(const DSKNOTIFICATION* notification);

// Takes the notification shown with key off the desktop (a later one with
// the same key is a new one). Nothing when none was shown with it. Any
// thread, never waits.
[[nodiscard]] APIRET DskWithdrawNotification(ULONG key);

// Opens uri ("tel:+49301234567") with the program the desktop has for its
// scheme, as a click on a link would (xdg-open, which reaches the desktop's
// own opener or its portal). Never waits: when it turns out that nothing on
// the desktop opens the scheme, msg is posted to hwnd (unless hwnd is 0)
// with mp1 a copy of uri (new char[], the receiver frees it), mp2 zero.
// DSK_NO_HANDLER when not even the opener is there. GUI thread.
[[nodiscard]] APIRET DskOpenUri(PCSZ uri, HWND hwnd = 0, ULONG msg = 0);

// Starts the program argv[0] (a path, or a name looked up in PATH) with the
// arguments argv[1..] up to a null entry, without a shell, and does not wait
// for it. DSK_NO_PROGRAM when it could not be started. Any thread.
constexpr APIRET DSK_NO_PROGRAM = 0xD015;
constexpr APIRET DSK_NO_HANDLER = 0xD016; // nothing on the desktop opens the URI
[[nodiscard]] APIRET DskStartProgram(const PCSZ* argv);

// Shows the program's icon (icon idIcon of module hmod's resources) in the
// tray with the tooltip title. A click on it is posted to hwnd as msg with
// mp1 DSK_TRAY_CLICK, a request for its menu with DSK_TRAY_MENU, mp2 zero.
// DSK_NO_TRAY: the icon waits for a tray (see DskTrayShown). GUI thread, once.
// A tray that shows the menu itself (see DskSetTrayMenu) says that it is
// showing it with DSK_TRAY_MENU_SHOWN.
constexpr ULONG DSK_TRAY_CLICK = 1;
constexpr ULONG DSK_TRAY_MENU = 2;
constexpr ULONG DSK_TRAY_MENU_SHOWN = 3;
[[nodiscard]] APIRET DskStartTray(HMODULE hmod, ULONG idIcon, PCSZ title, HWND hwnd, ULONG msg);

// The menu a tray shows for the icon when it asks for it over the bus
// (DBusMenu): menu template idMenu of module hmod, with the texts, check
// marks and disabled items that menu window hwndMenu has when the tray
// asks. A chosen item is posted to hwndOwner as WM_COMMAND, as a pop-up menu
// posts it. Without it, the tray asks the program (DSK_TRAY_MENU). GUI
// thread, after DskStartTray.
[[nodiscard]] APIRET DskSetTrayMenu(HMODULE hmod, ULONG idMenu, HWND hwndMenu, HWND hwndOwner);

// The icon's tooltip, and the count shown on the icon (0: none). While the
// count is not 0 the item asks for the user (NeedsAttention), without the
// warning mark of DskSetTrayAttention. Any thread, never waits.
[[nodiscard]] APIRET DskSetTrayState(PCSZ tooltip, ULONG count);

// While attention is TRUE the icon asks for the user (the item's status
// NeedsAttention) and shows a warning mark. Any thread, never waits.
[[nodiscard]] APIRET DskSetTrayAttention(BOOL attention);

// TRUE while a tray shows the icon now, so a window hidden into it can be
// got back; an icon that waited for a tray is shown by this call once one is
// there. It asks the desktop, which may take a moment: call it when the user
// asks for the tray, not on every message. GUI thread.
BOOL DskTrayShown();

// --- The clipboard ---------------------------------------------------------------

// The clipboard's text: what a paste in any program of the session gives.
// GUI thread only (the thread of the windowing layer's first queue), else
// DSK_NO_CLIPBOARD, as without a windowing session. The text is UTF-8; a
// null text empties the clipboard.
[[nodiscard]] APIRET DskSetClipboardText(PCSZ text);
// Copies the clipboard's text, NUL-terminated, into buffer: DSK_BUFFER_SMALL,
// leaving the buffer empty, when it does not fit; an empty text when the
// clipboard holds none.
[[nodiscard]] APIRET DskQueryClipboardText(ULONG cbBuffer, PSZ buffer);
