#pragma once
// A single-line entry field: an item of a dialog (attach) or a window of its
// own (create). The object only sends messages to its window; notifications
// go to the parent. Messages sent from another thread run on the window's
// thread.

#include "lib/base/OString.h"
#include "lib/pm/OWindow.h"
#include "platform/pm/PmControls.h"

class OEntryField : public OWindow {
public:
    // The parent becomes parent and owner; style is used by create only.
    OEntryField(ULONG id, const OWindow& parent, ULONG style, ULONG textLimit);
    OEntryField(ULONG id, const OWindow* parent, ULONG style, ULONG textLimit);
    OEntryField(ULONG id, HWND parent, ULONG style, ULONG textLimit);

    const char* className() const override { return "OEntryField"; }

    // Both apply textLimit. create throws OPMException (library message 158).
    void attach(HWND hwndParent);
    void create(LONG x, LONG y, LONG cx, LONG cy);

    // At most textLimit characters, however many bytes they take. FALSE, and
    // out without text, for an empty field.
    BOOL getText(OString& out);
    // A null text empties the field.
    BOOL setText(const char* text);
    BOOL setTextLimit(ULONG limit);
    BOOL setSelection(USHORT start, USHORT end);
    // The selection from start to just before end. TRUE when something is
    // selected; an empty selection stores where the cursor is in both.
    BOOL querySelection(USHORT& start, USHORT& end);
    BOOL setReadOnly(BOOL flag);
    BOOL isReadOnly();
    BOOL setInsertMode(BOOL flag);
    BOOL setFirstChar(USHORT offset);
    USHORT firstChar();
    BOOL hasChanged();
    BOOL cut();
    BOOL copy();
    BOOL clear();
    BOOL paste();

protected:
    MRESULT send(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0);

    ULONG textLimit;
};
