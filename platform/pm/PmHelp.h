#pragma once
// The help manager: help instances, help tables and the help window.
//
// A help library is a text file of numbered panels:
//
//     # A line starting with '#' is a comment.
//     .title RingTrak Help            (optional: the library's own title)
//     .panel 10000 General help       (a panel: its id and its heading)
//     Text lines. An empty line ends a paragraph.
//     [[10001|The Options dialog]] is a link to panel 10001.
//     .panel 10001 Options
//     ...
//
// Lines before the first .panel (other than .title and comments) are ignored;
// a .panel line without a number, or repeating an id, is skipped with its
// text. A file that cannot be opened or holds no panel makes
// WinCreateHelpInstance fail with the return code in HELPINIT::ulReturnCode.
//
// Panels show in one help window per instance (a top-level window titled with
// HELPINIT::pszHelpWindowTitle). Used on the GUI thread.

#include "platform/pm/PmWin.h"

// A help table: one entry per application window id, ended by an entry of
// zeros. idSubTable names an RT_HELPSUBTABLE resource of the same module.
struct HELPTABLE {
    USHORT idAppWindow;
    USHORT idSubTable;
    USHORT idExtPanel;
};
// A help subtable: item (control or menu command) id to panel, ended by zeros.
struct HELPSUBTABLE {
    USHORT idItem;
    USHORT idPanel;
};
using PHELPTABLE = const HELPTABLE*;

// HELPINIT::phtHelpTable may name a resource instead of pointing at a table:
// the id in the low word, 0xFFFF in the high word.
inline PHELPTABLE PMHELPTABLEFROMID(USHORT id) {
    return reinterpret_cast<PHELPTABLE>(static_cast<uintptr_t>(0xFFFF0000u | id));
}

struct HELPINIT {
    ULONG cb; // sizeof(HELPINIT)
    ULONG ulReturnCode;
    PCSZ pszTutorialName;
    PHELPTABLE phtHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PCSZ pszHelpWindowTitle;
    ULONG fShowPanelId;
    PCSZ pszHelpLibraryName;
};

// Messages to a help instance; the values double as the help commands 547,
// 554, 555 and 556. Each answers 0 on success or an HMERR_* code.
constexpr ULONG HM_DISMISS_WINDOW = 0x0221;
constexpr ULONG HM_DISPLAY_HELP =
    0x0222; // mp1 = panel id (0 with mp2 0: help on using help), mp2 = HM_RESOURCEID
constexpr ULONG HM_EXT_HELP = 0x0223; // the extended help panel of the active or associated window
constexpr ULONG HM_HELP_INDEX = 0x022A;    // the panels' headings in alphabetical order
constexpr ULONG HM_HELP_CONTENTS = 0x022B; // the panels' headings in library order
constexpr ULONG HM_KEYS_HELP =
    0x022C; // the panel that HM_QUERY_KEYS_HELP to the associated window names
// Sent to the associated window by HM_KEYS_HELP; answers the keys help panel id.
constexpr ULONG HM_QUERY_KEYS_HELP = 0x0230;
constexpr ULONG HM_RESOURCEID = 0;
constexpr ULONG HM_PANELNAME = 1;

// Return codes of the help manager (their texts are in OSO001.MSG).
constexpr ULONG HMERR_NO_FRAME_WND_IN_CHAIN = 0x3001;
constexpr ULONG HMERR_INVALID_ASSOC_APP_WND = 0x3002;
constexpr ULONG HMERR_INVALID_HELP_INSTANCE_HDL = 0x3003;
constexpr ULONG HMERR_HELPTABLE_UNDEFINE = 0x3004;
constexpr ULONG HMERR_HELPITEM_NOT_FOUND = 0x3005;
constexpr ULONG HMERR_PANEL_NOT_FOUND = 0x3006;
constexpr ULONG HMERR_OPEN_LIB_FILE = 0x3007;
constexpr ULONG HMERR_READ_LIB_FILE = 0x3008;
constexpr ULONG HMERR_INVALID_LIB_FILE = 0x3009;
constexpr ULONG HMERR_NO_LIB_NAME = 0x300A;
constexpr ULONG HMERR_INVALID_HELPINIT = 0x300B;

// Reads the library; 0 when it fails (the reason in phinit->ulReturnCode).
HWND WinCreateHelpInstance(HAB hab, HELPINIT* phinit);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
// Associates the instance with a window (its frame). hwndHelpInstance
// NULLHANDLE removes the association of hwndApp.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
// The instance associated with hwnd or the nearest of its parents and owners.
HWND WinQueryHelpInstance(HWND hwndApp);
