#pragma once
// A list box: an item of a dialog (attach) or a window of its own (create).
// Indexes are 16-bit and count from 0; the windowing layer's special values
// (LIT_END, LIT_FIRST, LIT_NONE ...) pass through.
//
// insertItem may be called from another thread (the monitor adds calls to
// the last-calls list): the messages run on the window's thread, and the
// scrolling reads only the window's size and font.

#include "lib/base/OString.h"
#include "lib/pm/OWindow.h"
#include "platform/pm/PmControls.h"

class OListBox : public OWindow {
public:
    static constexpr ULONG itemTextRoom = 520;

    OListBox(ULONG id, const OWindow& parent, ULONG style, BOOL autoScroll);
    OListBox(ULONG id, const OWindow* parent, ULONG style, BOOL autoScroll);
    OListBox(ULONG id, HWND parent, ULONG style, BOOL autoScroll);

    const char* className() const override { return "OListBox"; }

    // Throws OPMException (library message 153).
    void create(LONG x, LONG y, LONG cx, LONG cy);

    // The new item's index; a null text inserts nothing and answers 0. Either
    // way the list then scrolls when autoScroll is set.
    LONG insertItem(const char* text, LONG index = LIT_END);
    void setAutoScroll(BOOL flag) { autoScroll = flag; }
    // Keeps the newest items in view: once the items no longer fit, the top
    // moves down by one line, or by two when a partly visible line shows.
    void scrollToEnd();
    LONG deleteItem(LONG index);
    BOOL deleteAll();
    LONG itemCount();
    BOOL selectItem(LONG index, BOOL select = TRUE);
    LONG selection(LONG start = LIT_FIRST);
    // A null text sends nothing and answers 0.
    BOOL setItemText(LONG index, const char* text);
    // At most itemTextRoom - 1 characters; returns the length reported.
    LONG itemText(LONG index, OString& out);
    LONG itemTextLength(LONG index);
    BOOL setItemHandle(LONG index, USHORT handle);
    ULONG itemHandle(LONG index);
    // A null text sends nothing and answers 0.
    LONG searchString(const char* text, LONG start = LIT_FIRST, USHORT flags = 0);
    BOOL setItemHeight(LONG height);
    LONG topIndex();
    BOOL setTopIndex(LONG index);

protected:
    MRESULT send(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0);

    BOOL autoScroll;
};
