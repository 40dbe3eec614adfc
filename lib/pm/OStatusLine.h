#pragma once
// A frame window of the library's own class "OStatusLine" that shows one
// line of text: with the three-dimensional look, a raised outer border and a
// sunken inner frame, the text 3 pixels from the left edge and centred
// vertically; without it, a plain filled background.
//
// Threads: the window belongs to the thread that called create(). setText may
// be called from any thread. setText, the paint and the measurements take
// textLock() around the text: the status line's own lock, or the owner's when
// it supplies one with setTextLock (the lock is recursive, so an owner may
// hold it around setText). The window's thread takes it only to copy the
// text; nobody may hold it across a call that waits for another thread, nor
// for long, since every paint waits for it.

#include "lib/base/OString.h"
#include "lib/pm/OFrame.h"

#include <mutex>
#include <string>

class OStatusLine : public OFrame {
public:
    // The parent becomes parent and owner of the frame.
    OStatusLine(ULONG id, const OWindow& parent, BOOL threeD);
    OStatusLine(ULONG id, const OWindow* parent, BOOL threeD);
    OStatusLine(ULONG id, HWND parent, BOOL threeD);

    const char* className() const override { return "OStatusLine"; }

    // Registers the class, creates frame and client, sets the font "8.Helv"
    // and shows the frame. Throws as OFrame::create.
    void create();

    // Shows " text " at the next paint. A null text, or a frozen line,
    // changes nothing. Never waits.
    void setText(const char* text);
    // The same, and when the line is wider than the window, the bytes from
    // shortenFrom to shortenTo of text are shortened at their end with an
    // ellipsis until the line fits, so that what follows them stays in view.
    void setText(const char* text, size_t shortenFrom, size_t shortenTo);
    // The line as the latest paint drew it, blanks included.
    OString drawnText();
    void setDrawFlags(ULONG flags) { drawFlags = flags; }
    void setFrozen(BOOL flag) { frozen = flag; }
    // The current text in the window's font, plus 10 pixels; textHeight
    // measures a single blank. The three-dimensional drawing assumes a
    // window textHeight() high.
    LONG textWidth();
    LONG textHeight();

    // Set before other threads use the line; nullptr goes back to the status
    // line's own lock.
    void setTextLock(std::recursive_mutex* lock) { sharedLock = lock; }
    std::recursive_mutex& textLock() { return sharedLock ? *sharedLock : ownLock; }

    // WM_PAINT paints and answers 1; the rest goes to OFrame.
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

protected:
    OString copyText();
    LONG measure(const char* text, bool width);
    void paint();

    // The text to draw in a window of this width: the whole text, or the
    // text with its part to shorten cut and ended in an ellipsis.
    std::string fitted(HPS hps, const std::string& whole, LONG width);

    // Kept with one blank at each end.
    OString text;
    // The part that may be shortened, in bytes of text; empty when none.
    size_t shortenFrom = 0;
    size_t shortenTo = 0;
    OString drawn;
    BOOL frozen;
    BOOL threeD;
    ULONG drawFlags;

private:
    std::recursive_mutex ownLock;
    std::recursive_mutex* sharedLock = nullptr;
};
