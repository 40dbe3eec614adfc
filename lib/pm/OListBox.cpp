/*
 * Wraps a list box window by turning item operations into LM_ messages that go through send. The
 * window handle must exist first, from create or from attaching to a dialog item. Indexes are
 * narrowed to 16 bits on the way out, and replies that are indexes or counts are sign-extended on
 * the way back, so negative special values survive both ways. insertItem also drives scrollToEnd,
 * which works from the window's size, its font and the item count.
 */
#include "lib/pm/OListBox.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OPMException.h"

namespace {

// The cast keeps the low 16 bits, so LIT_END, which is -1, travels as 0xFFFF.
MPARAM index16(LONG index) {
    return MPFROMSHORT(static_cast<USHORT>(index));
}

// Without the step through SHORT, a reply of 0xFFFF would read as 65535 instead of -1, and
// comparisons with LIT_NONE would fail.
LONG signed16(MRESULT result) {
    return static_cast<SHORT>(SHORT1FROMMR(result));
}

} // namespace

OListBox::OListBox(ULONG id, HWND parent, ULONG style, BOOL autoScroll)
    : OWindow(id, style, 0), autoScroll(autoScroll) {
    // The parameter hides the inherited field, so the qualified name is needed to reach it.
    OWindow::parent = parent;
    owner = parent;
}

OListBox::OListBox(ULONG id, const OWindow& parent, ULONG style, BOOL autoScroll)
    : OListBox(id, HWND(parent.hwnd), style, autoScroll) {}

OListBox::OListBox(ULONG id, const OWindow* parent, ULONG style, BOOL autoScroll)
    : OListBox(id, parent ? HWND(parent->hwnd) : HWND(0), style, autoScroll) {}

MRESULT OListBox::send(ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(hwnd, msg, mp1, mp2);
}

void OListBox::create(LONG x, LONG y, LONG cx, LONG cy) {
    hwnd = WinCreateWindow(parent, WC_LISTBOX, "", style | WS_VISIBLE, x, y, cx, cy, owner,
                           HWND_TOP, id, nullptr, nullptr);
    if (!hwnd)
        throw OPMException(libraryMessage(153).getText());
}

LONG OListBox::insertItem(const char* text, LONG index) {
    LONG inserted = 0;
    if (text)
        inserted = signed16(send(LM_INSERTITEM, index16(index), MPFROMP(text)));
    if (autoScroll)
        scrollToEnd();
    return inserted;
}

void OListBox::scrollToEnd() {
    // Locals, not the rect field: another thread may be inserting.
    RECTL area{};
    WinQueryWindowRect(hwnd, &area);
    FONTMETRICS metrics{};
    HPS ps = WinGetPS(hwnd);
    BOOL measured = GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    // Released before the early returns below, so a failed measurement does not leak the
    // presentation space.
    WinReleasePS(ps);
    LONG lineHeight = metrics.lMaxBaselineExt;
    // Without a font there is nothing to scroll by.
    if (!measured || lineHeight <= 0)
        return;
    // Window coordinates grow upwards, so the top is the larger value.
    LONG height = area.yTop - area.yBottom;
    LONG visible = height / lineHeight;
    if (visible >= itemCount())
        return;
    setTopIndex(topIndex() + (height % lineHeight != 0 ? 2 : 1));
}

LONG OListBox::deleteItem(LONG index) {
    return signed16(send(LM_DELETEITEM, index16(index)));
}

BOOL OListBox::deleteAll() {
    return static_cast<BOOL>(send(LM_DELETEALL));
}

LONG OListBox::itemCount() {
    return signed16(send(LM_QUERYITEMCOUNT));
}

BOOL OListBox::selectItem(LONG index, BOOL select) {
    return static_cast<BOOL>(send(LM_SELECTITEM, index16(index), MPFROMSHORT(select ? 1 : 0)));
}

LONG OListBox::selection(LONG start) {
    return signed16(send(LM_QUERYSELECTION, index16(start)));
}

BOOL OListBox::setItemText(LONG index, const char* text) {
    if (!text)
        return 0;
    return static_cast<BOOL>(send(LM_SETITEMTEXT, index16(index), MPFROMP(text)));
}

LONG OListBox::itemText(LONG index, OString& out) {
    char buffer[itemTextRoom] = {};
    // The message takes the index in the low half of its first parameter and the buffer size in
    // the high half. The buffer starts zeroed, so if nothing is copied, out receives an empty
    // string.
    LONG length = signed16(send(
        LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(index), itemTextRoom), MPFROMP(buffer)));
    buffer[itemTextRoom - 1] = 0;
    out.setText(buffer);
    return length;
}

LONG OListBox::itemTextLength(LONG index) {
    return signed16(send(LM_QUERYITEMTEXTLENGTH, index16(index)));
}

BOOL OListBox::setItemHandle(LONG index, USHORT handle) {
    return static_cast<BOOL>(send(LM_SETITEMHANDLE, index16(index), MPFROMSHORT(handle)));
}

ULONG OListBox::itemHandle(LONG index) {
    return LONGFROMMR(send(LM_QUERYITEMHANDLE, index16(index)));
}

LONG OListBox::searchString(const char* text, LONG start, USHORT flags) {
    if (!text)
        return 0;
    // Here the flags take the low half and the start index the high half, so the order of the two
    // must not be swapped.
    return signed16(
        send(LM_SEARCHSTRING, MPFROM2SHORT(flags, static_cast<USHORT>(start)), MPFROMP(text)));
}

BOOL OListBox::setItemHeight(LONG height) {
    return static_cast<BOOL>(send(LM_SETITEMHEIGHT, MPFROMLONG(static_cast<ULONG>(height))));
}

LONG OListBox::topIndex() {
    return signed16(send(LM_QUERYTOPINDEX));
}

BOOL OListBox::setTopIndex(LONG index) {
    return static_cast<BOOL>(send(LM_SETTOPINDEX, index16(index)));
}
