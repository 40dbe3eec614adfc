#pragma once
// A multi-line edit control: an item of a dialog (attach) or a window of its
// own (create). Text moves in and out through import and export at
// insertionPoint, which only ever grows, so successive imports append.
//
// loadFileInBackground reads the file on a thread of its own (with its own
// message queue); its imports are sent to the control and run on the
// control's thread. The destructor waits for a loader that still runs; a
// subclass that overrides the text operations calls waitForLoader() in its
// own destructor.

#include "lib/base/OString.h"
#include "lib/base/OThread.h"
#include "lib/pm/OWindow.h"
#include "platform/pm/PmControls.h"

class OMLE : public OWindow {
public:
    // Files are imported in blocks of this size.
    static constexpr ULONG importBlock = 8192;
    static constexpr ULONG textRoom = 780;

    OMLE(ULONG id, const OWindow& parent, ULONG style);
    OMLE(ULONG id, const OWindow* parent, ULONG style);
    OMLE(ULONG id, HWND parent, ULONG style);
    // Waits for a loader that still runs before anything else goes.
    ~OMLE() override;

    const char* className() const override { return "OMLE"; }

    // The window gets id 0. FALSE, and hwnd 0, when it cannot be created.
    [[nodiscard]] BOOL create(LONG x, LONG y, LONG cx, LONG cy);

    // Up to length bytes from insertionPoint into buffer; the bytes written.
    virtual LONG exportText(char* buffer, ULONG length);
    // At most textRoom - 1 characters; FALSE, and out without text, when empty.
    virtual BOOL getText(OString& out);
    // length bytes at insertionPoint (a zero byte ends them early); returns
    // how far insertionPoint moved.
    virtual LONG importText(const char* buffer, ULONG length);
    // A null text does nothing and answers 0.
    virtual LONG appendText(const char* text);
    virtual BOOL insertText(const char* text);

    // Reads fileName (created empty when missing) and imports it in blocks of
    // importBlock bytes, the last one possibly empty. Returns the system's
    // result code; a file that cannot be opened leaves the control unchanged.
    [[nodiscard]] int loadFile();
    // FALSE while an earlier load still runs (the name is then left alone).
    [[nodiscard]] BOOL loadFileInBackground(const char* name);
    BOOL isLoading() const { return loader.isRunning(); }
    // Blocks until a background load has ended, serving its sends meanwhile.
    void waitForLoader() { loader.wait(); }

    LONG textLength();
    BOOL clearAll();
    BOOL deleteText(LONG start, LONG count);
    BOOL setFormat(ULONG format);
    BOOL disableRefresh();
    BOOL enableRefresh();
    BOOL hasChanged();
    LONG lineCount();

    void setFileName(const char* name) { fileName.setText(name); }
    IPT getInsertionPoint() const { return insertionPoint; }

protected:
    MRESULT send(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0);

    IPT insertionPoint;
    // Declared before the loader so that it outlives the loader's thread.
    OString fileName;
    OThread<OMLE> loader;
};
