/*
 * Wraps an entry-field control by turning method calls into EM_ messages for the window in hwnd.
 * The object first gets its window from attach or create, which then send it the text limit; the
 * editing methods need that window. Nearly all of them go through send, while the text itself is
 * set and read with the window-text calls.
 */
#include "lib/pm/OEntryField.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OPMException.h"

OEntryField::OEntryField(ULONG id, HWND parent, ULONG style, ULONG textLimit)
    : OWindow(id, style, 0), textLimit(textLimit) {
    OWindow::parent = parent;
    owner = parent;
}

// The parent's handle is read once, here, so a parent window created later is not picked up by
// this constructor.
OEntryField::OEntryField(ULONG id, const OWindow& parent, ULONG style, ULONG textLimit)
    : OEntryField(id, HWND(parent.hwnd), style, textLimit) {}

OEntryField::OEntryField(ULONG id, const OWindow* parent, ULONG style, ULONG textLimit)
    : OEntryField(id, parent ? HWND(parent->hwnd) : HWND(0), style, textLimit) {}

// WinSendMsg returns only after the window has answered, which is why the callers can use the
// result directly.
MRESULT OEntryField::send(ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(hwnd, msg, mp1, mp2);
}

void OEntryField::attach(HWND hwndParent) {
    // The base class has to find the window first, since the limit is sent to hwnd.
    OWindow::attach(hwndParent);
    setTextLimit(textLimit);
}

void OEntryField::create(LONG x, LONG y, LONG cx, LONG cy) {
    // WS_VISIBLE is added whatever the style says, so the field needs no separate call to show it.
    hwnd = WinCreateWindow(parent, WC_ENTRYFIELD, "", style | WS_VISIBLE, x, y, cx, cy, owner,
                           HWND_TOP, id, nullptr, nullptr);
    if (!hwnd)
        throw OPMException(libraryMessage(158).getText());
    setTextLimit(textLimit);
}

BOOL OEntryField::getText(OString& out) {
    // The limit counts characters, and a character may take several bytes:
    // the whole text is read, then cut by characters.
    const LONG length = WinQueryWindowTextLength(hwnd);
    // Three characters of two bytes each give length 6; 7 bytes are asked for, to include the
    // terminating zero. With a textLimit of 2, the cut then leaves two characters, or 4 bytes.
    OString buffer(static_cast<unsigned long>(length > 0 ? length : 0));
    LONG read = length > 0 ? WinQueryWindowText(hwnd, length + 1, buffer.getText()) : 0;
    if (read > 0) {
        buffer.cutToCharacters(textLimit);
        out.setText(buffer.getText());
        return TRUE;
    }
    out.setText(nullptr);
    return FALSE;
}

BOOL OEntryField::setText(const char* text) {
    return WinSetWindowText(hwnd, text ? text : "");
}

BOOL OEntryField::setTextLimit(ULONG limit) {
    return static_cast<BOOL>(send(EM_SETTEXTLIMIT, MPFROMLONG(limit)));
}

// start travels in the low half of the parameter and end in the high half, the same layout
// querySelection unpacks.
BOOL OEntryField::setSelection(USHORT start, USHORT end) {
    return static_cast<BOOL>(send(EM_SETSEL, MPFROM2SHORT(start, end)));
}

BOOL OEntryField::querySelection(USHORT& start, USHORT& end) {
    MRESULT selection = send(EM_QUERYSEL);
    start = SHORT1FROMMR(selection);
    end = SHORT2FROMMR(selection);
    // An answer of 2 and 5 means three selected positions and gives TRUE; 4 and 4 is only a cursor
    // and gives FALSE.
    return end > start;
}

BOOL OEntryField::setReadOnly(BOOL flag) {
    return static_cast<BOOL>(send(EM_SETREADONLY, MPFROMSHORT(static_cast<USHORT>(flag))));
}

BOOL OEntryField::isReadOnly() {
    return static_cast<BOOL>(send(EM_QUERYREADONLY));
}

BOOL OEntryField::setInsertMode(BOOL flag) {
    return static_cast<BOOL>(send(EM_SETINSERTMODE, MPFROMSHORT(static_cast<USHORT>(flag))));
}

BOOL OEntryField::setFirstChar(USHORT offset) {
    return static_cast<BOOL>(send(EM_SETFIRSTCHAR, MPFROMSHORT(offset)));
}

USHORT OEntryField::firstChar() {
    return SHORT1FROMMR(send(EM_QUERYFIRSTCHAR));
}

BOOL OEntryField::hasChanged() {
    return static_cast<BOOL>(send(EM_QUERYCHANGED));
}

BOOL OEntryField::cut() {
    return static_cast<BOOL>(send(EM_CUT));
}

BOOL OEntryField::copy() {
    return static_cast<BOOL>(send(EM_COPY));
}

BOOL OEntryField::clear() {
    return static_cast<BOOL>(send(EM_CLEAR));
}

BOOL OEntryField::paste() {
    return static_cast<BOOL>(send(EM_PASTE));
}
