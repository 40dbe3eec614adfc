#pragma once
// Resources of a module: dialog templates, menus, icons, string tables and
// help tables, kept in the base services' resource registry.
//
// The program's resources/ folder defines them as static data and registers
// them once at start-up with PmRegisterResources (and PmRegisterStringTable).
// Nothing is copied: the data must live as long as the process.
//
// Dialog units: x units are a quarter of the dialog font's average character
// width, y units an eighth of its height; positions have their origin at the
// lower left of the dialog and grow upwards. The dialog font is the
// template's pszFont, "8.Helv" when it has none.

#include "platform/dos/Dos.h"
#include "platform/pm/PmTypes.h"

// Each structure starts with its own magic value, so that a resource of another
// kind (or of another module's making) is refused rather than misread.
constexpr ULONG PM_DLGTEMPLATE_MAGIC = 0x4C44504D;  // "MPDL"
constexpr ULONG PM_MENUTEMPLATE_MAGIC = 0x4E4D504D; // "MPMN"
constexpr ULONG PM_ICON_MAGIC = 0x4349504D;         // "MPIC"

// One control of a dialog. pszClass is one of WC_BUTTON, WC_STATIC,
// WC_ENTRYFIELD, WC_LISTBOX, WC_MLE (PmControls.h). A static icon (SS_ICON)
// takes its icon from the text "#<resource id>".
struct DlgItem {
    PCSZ pszClass;
    ULONG id;
    PCSZ pszText;
    SHORT x;
    SHORT y;
    SHORT cx;
    SHORT cy;
    ULONG flStyle; // WS_* and the class's own styles
};

struct DlgTemplate {
    ULONG magic = PM_DLGTEMPLATE_MAGIC;
    PCSZ pszTitle = nullptr;
    SHORT x = 0;
    SHORT y = 0;
    SHORT cx = 0;
    SHORT cy = 0;
    ULONG flCreateFlags = 0; // FCF_TITLEBAR, FCF_SYSMENU, FCF_DLGBORDER ...
    ULONG flStyle = 0;       // WS_VISIBLE shows the dialog as soon as it is loaded
    PCSZ pszFont = nullptr;
    const DlgItem* items = nullptr;
    ULONG cItems = 0;
};

// One menu item. Text uses '~' before the mnemonic letter. A submenu item
// (MIS_SUBMENU) lists its own items; a separator (MIS_SEPARATOR) has no id.
struct MenuItemDef {
    ULONG id;
    PCSZ pszText;
    ULONG afStyle = 0x0001; // MIS_TEXT
    const MenuItemDef* submenu = nullptr;
    ULONG cSubmenu = 0;
    USHORT afAttribute = 0; // MIA_CHECKED, MIA_DISABLED
};

struct MenuTemplate {
    ULONG magic = PM_MENUTEMPLATE_MAGIC;
    const MenuItemDef* items = nullptr;
    ULONG cItems = 0;
};

// An icon, as an XPM image (data = the XPM's lines, cbData = their count) or a
// PNG file's bytes (data = the bytes, cbData = their number).
constexpr ULONG PM_ICON_XPM = 1;
constexpr ULONG PM_ICON_PNG = 2;
struct IconResource {
    ULONG magic = PM_ICON_MAGIC;
    ULONG format = PM_ICON_XPM;
    const void* data = nullptr;
    ULONG cbData = 0;
};

struct ResourceEntry {
    ULONG type;
    ULONG id;
    const void* data;
    ULONG size;
};

constexpr ResourceEntry dialogResource(ULONG id, const DlgTemplate& t) {
    return {RT_DIALOG, id, &t, sizeof(DlgTemplate)};
}
constexpr ResourceEntry menuResource(ULONG id, const MenuTemplate& t) {
    return {RT_MENU, id, &t, sizeof(MenuTemplate)};
}
constexpr ResourceEntry iconResource(ULONG id, const IconResource& icon) {
    return {RT_POINTER, id, &icon, sizeof(IconResource)};
}
// Help tables (PmHelp.h): arrays of HELPTABLE / HELPSUBTABLE, optionally ended
// by an entry of zeros.
template <typename Entry, size_t N>
constexpr ResourceEntry helpTableResource(ULONG id, const Entry (&entries)[N]) {
    return {RT_HELPTABLE, id, entries, static_cast<ULONG>(sizeof(Entry) * N)};
}
template <typename Entry, size_t N>
constexpr ResourceEntry helpSubTableResource(ULONG id, const Entry (&entries)[N]) {
    return {RT_HELPSUBTABLE, id, entries, static_cast<ULONG>(sizeof(Entry) * N)};
}

// Registers every entry; the first failing registration's code, or NO_ERROR.
APIRET PmRegisterResources(HMODULE hmod, const ResourceEntry* entries, ULONG count);

// String tables are stored as RT_STRING bundles of 16 strings: bundle id / 16 + 1
// holds the strings id / 16 * 16 to id / 16 * 16 + 15, as a 2-byte code page and
// then, per string, a length byte (counting its zero byte) and the bytes. A
// missing string is an entry of length 1 (the zero byte alone). Strings longer
// than 254 bytes are refused (ERROR_INVALID_PARAMETER). The bundles are built
// here and kept for the life of the process.
struct StringEntry {
    ULONG id;
    PCSZ text;
};
APIRET PmRegisterStringTable(HMODULE hmod, const StringEntry* entries, ULONG count);

// An icon resource as a pointer handle (for SM_SETHANDLE); 0 when missing.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idPointer);
BOOL WinDestroyPointer(HPOINTER hptr);
