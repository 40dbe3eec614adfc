// Dialogs from templates, their default procedure, and the resources behind
// them: registration helpers, string tables and icons.

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmResources.h"

#include <QFontMetrics>
#include <QPixmap>

#include <cmath>
#include <cstring>
#include <deque>
#include <set>

namespace pm {
namespace {

// Turns registered resources into live windows, strings and pixmaps, and runs dialogs modally.
// WinDlgBox chains the whole path: WinLoadDlg builds the window and its items, WinProcessDlg loops
// until the window record is marked dismissed, and then the window is destroyed. WinDismissDlg
// sets that mark, often by way of WinDefDlgProc. Templates and icons are checked for size and
// magic number before use. PmRegisterStringTable and WinLoadString have to agree on one packed
// bundle layout, and loaded pointers share a map guarded by pointerMutex.
template <typename T> const T* resourceOf(HMODULE hmod, ULONG type, ULONG id, ULONG magic) {
    PVOID p = nullptr;
    ULONG size = 0;
    if (DosGetResource(hmod, type, id, &p) != NO_ERROR) {
        setError(PMERR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    APIRET rc = DosQueryResourceSize(hmod, type, id, &size);
    const T* t = static_cast<const T*>(p);
    DosFreeResource(p);
    if (rc != NO_ERROR || size < sizeof(T) || t->magic != magic) {
        setError(PMERR_INVALID_RESOURCE);
        return nullptr;
    }
    return t;
}

std::mutex pointerMutex;
std::map<HPOINTER, QPixmap> pointers;
HPOINTER nextPointer = 0x7000;

} // namespace

// Gives a null pixmap for a missing resource, null data or a format other than XPM and PNG;
// WinLoadPointer tests for that.
QPixmap iconPixmap(HMODULE hmod, ULONG id) {
    const auto* icon = resourceOf<IconResource>(hmod, RT_POINTER, id, PM_ICON_MAGIC);
    if (!icon || !icon->data)
        return QPixmap();
    if (icon->format == PM_ICON_XPM)
        return QPixmap(static_cast<const char* const*>(icon->data));
    QPixmap pm;
    if (icon->format == PM_ICON_PNG)
        pm.loadFromData(static_cast<const uchar*>(icon->data), icon->cbData, "PNG");
    return pm;
}

QPixmap pointerPixmap(HPOINTER hptr) {
    std::lock_guard lock(pointerMutex);
    auto it = pointers.find(hptr);
    return it == pointers.end() ? QPixmap() : it->second;
}

} // namespace pm

using namespace pm;

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    if (!onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    if (!pfnDlgProc) {
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    const auto* t = resourceOf<DlgTemplate>(hmod, RT_DIALOG, idDlg, PM_DLGTEMPLATE_MAGIC);
    if (!t)
        return 0;
    std::string fontName = t->pszFont ? t->pszFont : "8.Helv";
    QFontMetrics fm(fontFromName(fontName));
    // Template coordinates count quarters of the average character width and eighths of the font
    // height. With a width of 6 and a height of 16, ux is 1.5 and uy is 2, so x = 10, y = 10
    // becomes 15, 20 pixels.
    const double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
    auto px = [](SHORT v, double unit) { return static_cast<LONG>(std::lround(v * unit)); };

    CreateRequest request;
    request.kind = Kind::Dialog;
    request.proc = pfnDlgProc;
    request.className = WC_FRAME;
    request.frameFlags = t->flCreateFlags;
    request.resModule = hmod;
    request.sendCreate = false;
    // WS_VISIBLE is held back here and honoured at the end, so that the items exist and WM_INITDLG
    // has run before this function shows the window.
    HWND dlg = createWindowOfKind(request, hwndParent, t->pszTitle, t->flStyle & ~WS_VISIBLE,
                                  px(t->x, ux), px(t->y, uy), px(t->cx, ux), px(t->cy, uy),
                                  hwndOwner, HWND_TOP, idDlg, nullptr);
    if (!dlg)
        return 0;
    WindowPtr rec = lookupQuiet(dlg);
    {
        std::lock_guard lock(Core::get().mutex);
        const char* f = fontName.c_str();
        // The stored value includes the terminating zero: "8.Helv" takes 7 bytes. It has to be in
        // place before applyPresParams runs.
        rec->presParams[PP_FONTNAMESIZE] = std::vector<BYTE>(f, f + fontName.size() + 1);
    }
    applyPresParams(*rec);
    HWND focus = 0;
    for (ULONG i = 0; i < t->cItems; ++i) {
        const DlgItem& item = t->items[i];
        HWND h = WinCreateWindow(dlg, item.pszClass, item.pszText, item.flStyle, px(item.x, ux),
                                 px(item.y, uy), px(item.cx, ux), px(item.cy, uy), dlg, HWND_TOP,
                                 item.id, nullptr, nullptr);
        // One item that fails takes the whole dialog with it, so a caller never receives a partly
        // built one.
        if (!h) {
            destroyWindowNow(dlg);
            return 0;
        }
        WindowPtr c = lookupQuiet(h);
        c->resModule = hmod;
        // The module is set on the record only after creation, so the text is applied again now
        // that resModule is known.
        applyTextToWidget(*c);
        bool focusable = c->kind == Kind::Entry || c->kind == Kind::ListBox ||
                         c->kind == Kind::Mle || c->kind == Kind::Button;
        // The first enabled entry field, list box, MLE or button in template order gets the focus;
        // later candidates are passed over.
        if (!focus && focusable && c->enabled)
            focus = h;
    }
    bindMnemonicTexts(*rec);
    if (focus)
        if (QWidget* w = widgetOf(focus))
            w->setFocus(Qt::OtherFocusReason);
    // The focus is set before this call, so a procedure that moves it has the last word. The reply
    // is not used, and mp1 is 0 when no item could take the focus.
    callProc(dlg, WM_INITDLG, MPFROMHWND(focus), MPFROMP(pCreateParams));
    // The procedure may have destroyed the dialog during WM_INITDLG, in which case the handle must
    // not be returned.
    if (!lookupQuiet(dlg))
        return 0;
    if (t->flStyle & WS_VISIBLE)
        WinShowWindow(dlg, TRUE);
    return dlg;
}

ULONG WinProcessDlg(HWND hwndDlg) {
    WindowPtr rec = lookup(hwndDlg);
    if (!rec || rec->kind != Kind::Dialog || !onGuiThread()) {
        setError(rec ? PMERR_WRONG_THREAD : PMERR_INVALID_HWND);
        return DID_ERROR;
    }
    // Dismissing only hides a dialog, so the same handle can be processed again; a mark left from
    // the earlier run would end the loop at once.
    rec->dismissed = false;
    if (QWidget* w = rec->widget.data())
        w->setWindowModality(Qt::ApplicationModal);
    WinSetWindowPos(hwndDlg, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    // The second condition ends the wait when the window is destroyed without having been
    // dismissed.
    runModal([&] { return rec->dismissed || !lookupQuiet(hwndDlg); });
    if (QWidget* w = rec->widget.data())
        w->setWindowModality(Qt::NonModal);
    if (!rec->dismissed) {
        // The loop ended for WM_QUIT, which stays queued for the outer loop.
        if (lookupQuiet(hwndDlg))
            WinDismissDlg(hwndDlg, DID_CANCEL);
        else
            return DID_ERROR;
    }
    return rec->dismissResult;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!dlg)
        return DID_ERROR;
    ULONG result = WinProcessDlg(dlg);
    WinDestroyWindow(dlg);
    return result;
}

// Records the result and hides the window but does not destroy it. WinProcessDlg reads the result
// once its loop sees the mark, and the window stays with whoever loaded it.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    WindowPtr rec = lookup(hwndDlg);
    if (!rec || rec->kind != Kind::Dialog)
        return FALSE;
    rec->dismissResult = usResult;
    rec->dismissed = true;
    WinShowWindow(hwndDlg, FALSE);
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        return FALSE;
    case WM_CLOSE:
        // Closing is posted as a cancel command, so the dialog's own procedure sees it first and
        // can refuse; only if it passes the command on does the case below dismiss the dialog.
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_COMMAND:
        // The command id becomes the dialog's result: a button with id 100 makes WinProcessDlg
        // return 100.
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    default:
        return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSetWindowText(h, pszText) : FALSE;
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    if (!h) {
        // A missing item still leaves an empty string in the buffer, so the caller does not read
        // stale text.
        if (pchBuffer && cchBufferMax > 0)
            pchBuffer[0] = 0;
        return 0;
    }
    return static_cast<ULONG>(WinQueryWindowText(h, cchBufferMax, pchBuffer));
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSendMsg(h, msg, mp1, mp2) : 0;
}

// --- Resources -------------------------------------------------------------------------

APIRET PmRegisterResources(HMODULE hmod, const ResourceEntry* entries, ULONG count) {
    if (!entries && count)
        return ERROR_INVALID_PARAMETER;
    // Two resources of one type and id in one table: the second would hide
    // the first, and its windows would be looked up in the wrong template.
    std::set<std::pair<ULONG, ULONG>> seen;
    // The full table is checked before the first registration, so a duplicate leaves nothing
    // registered.
    for (ULONG i = 0; i < count; ++i)
        if (!seen.insert({entries[i].type, entries[i].id}).second)
            return ERROR_INVALID_PARAMETER;
    for (ULONG i = 0; i < count; ++i) {
        APIRET rc = DosRegisterResource(hmod, entries[i].type, entries[i].id, entries[i].data,
                                        entries[i].size);
        if (rc != NO_ERROR)
            return rc;
    }
    return NO_ERROR;
}

APIRET PmRegisterStringTable(HMODULE hmod, const StringEntry* entries, ULONG count) {
    // Strings of every registration so far, so that two tables sharing a bundle
    // both stay readable.
    static std::mutex mutex;
    static std::map<std::pair<HMODULE, ULONG>, std::map<ULONG, std::string>> strings;
    // Registered bytes stay here for the life of the process. A deque keeps its elements in place
    // as it grows at the end, so earlier data pointers remain valid.
    static std::deque<std::vector<BYTE>> bundles;
    if (!entries && count)
        return ERROR_INVALID_PARAMETER;
    // At most 254 characters, because the length byte also counts the terminating zero and cannot
    // exceed 255.
    for (ULONG i = 0; i < count; ++i)
        if (!entries[i].text || std::strlen(entries[i].text) > 254)
            return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex);
    std::set<ULONG> touched;
    for (ULONG i = 0; i < count; ++i) {
        // Sixteen strings share a bundle, and bundles count from 1: id 35 goes to bundle 3, slot
        // 3.
        ULONG bundle = entries[i].id / 16 + 1;
        strings[{hmod, bundle}][entries[i].id % 16] = entries[i].text;
        touched.insert(bundle);
    }
    for (ULONG bundle : touched) {
        std::vector<BYTE> bytes{0xB5, 0x01}; // code page 437
        auto& table = strings[{hmod, bundle}];
        for (ULONG slot = 0; slot < 16; ++slot) {
            auto it = table.find(slot);
            std::string s = it == table.end() ? std::string() : it->second;
            // Each slot is a length byte, the text and a zero, so "OK" is stored as 3, 'O', 'K',
            // 0. An absent string is stored as 1, 0, which keeps the later slots countable.
            bytes.push_back(static_cast<BYTE>(s.size() + 1));
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
        }
        bundles.push_back(std::move(bytes));
        APIRET rc = DosRegisterResource(hmod, RT_STRING, bundle, bundles.back().data(),
                                        static_cast<ULONG>(bundles.back().size()));
        if (rc != NO_ERROR)
            return rc;
    }
    return NO_ERROR;
}

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (!pchBuffer || cchMax <= 0) {
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    pchBuffer[0] = 0;
    ULONG bundle = id / 16 + 1;
    PVOID p = nullptr;
    ULONG size = 0;
    if (DosGetResource(hmod, RT_STRING, bundle, &p) != NO_ERROR) {
        setError(PMERR_RESOURCE_NOT_FOUND);
        return 0;
    }
    if (DosQueryResourceSize(hmod, RT_STRING, bundle, &size) != NO_ERROR)
        size = 0;
    const auto* b = static_cast<const BYTE*>(p);
    // Skips the two code page bytes; the first length byte follows them.
    ULONG pos = 2;
    LONG result = 0;
    bool found = false;
    for (ULONG slot = 0; pos < size; ++slot) {
        ULONG len = b[pos];
        // A length that runs past the end of the resource stops the walk, and the string counts as
        // not found.
        if (pos + 1 + len > size)
            break;
        if (slot == id % 16) {
            // A length byte of 1 is an empty slot: the string is missing.
            if (len > 1) {
                ULONG textLen =
                    static_cast<ULONG>(strnlen(reinterpret_cast<const char*>(b + pos + 1), len));
                // Longer text is cut to leave room for the zero: with cchMax 4, "Cancel" becomes
                // "Can" and 3 is returned.
                LONG n = std::min<LONG>(static_cast<LONG>(textLen), cchMax - 1);
                std::memcpy(pchBuffer, b + pos + 1, static_cast<size_t>(n));
                pchBuffer[n] = 0;
                result = n;
                found = true;
            }
            break;
        }
        pos += 1 + len;
    }
    DosFreeResource(p);
    if (!found)
        setError(PMERR_RESOURCE_NOT_FOUND);
    return result;
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idPointer) {
    if (!onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    QPixmap pm = iconPixmap(hmod, idPointer);
    if (pm.isNull())
        return 0;
    std::lock_guard lock(pointerMutex);
    // Each load gets a new handle, even for the same icon, so each needs its own
    // WinDestroyPointer.
    HPOINTER h = nextPointer++;
    pointers[h] = pm;
    return h;
}

BOOL WinDestroyPointer(HPOINTER hptr) {
    std::lock_guard lock(pointerMutex);
    return pointers.erase(hptr) ? TRUE : FALSE;
}
