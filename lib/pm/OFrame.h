#pragma once
// A standard frame window with a client window of a class of its own. The
// client is bound to this object, so its messages reach handleMessage; hwnd
// is the client's handle once create() has run.
//
// The object exists before its windows and destroys the frame (and with it
// the client) in its destructor. Used on the thread that created the frame;
// other threads may post to it and move it through the windowing layer.

#include "lib/pm/OWindow.h"

class OFrame : public OWindow {
public:
    // frameFlags: the FCF_* creation flags; id: the frame's id and the id of
    // its resources; classStyle: the client class's style.
    OFrame(ULONG id, ULONG frameFlags, ULONG classStyle);
    ~OFrame() override;

    const char* className() const override { return "OFrame"; }

    // Registers className (window procedure windowProc, 4 bytes of window
    // words), creates the frame hidden and its client. A title without text
    // becomes className. Throws OPMException: library message 132 (class),
    // 133 (frame) or 134 (client). After a failure past the frame, hwndFrame
    // stays set and the destructor destroys it.
    void create(const char* className);
    // A null text is ignored.
    void setTitle(const char* text);
    // Closing the frame posts WM_QUIT to it, which ends the message loop of
    // the frame's thread.
    void close();
    void destroy();

    // Presentation-parameter changes: the cache is refreshed and the client
    // repainted; a new font also sends the parent a WM_SIZE with its size.
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Nothing happens while there is no frame. The arguments follow the field
    // order of SWP; swp holds the frame's position afterwards.
    virtual void setWindowPos(HWND hwndInsertBehind, ULONG flags, LONG cy, LONG cx, LONG y, LONG x);
    // A drag of the frame with the mouse or keyboard, inside the desktop; the
    // frame is shown and activated afterwards whatever the outcome.
    virtual void trackMove();
    virtual void show();
    virtual void hide();
    // In the middle of the screen, with the size in swp.
    virtual void center();

    HWND frameWindow() const { return hwndFrame; }
    HWND clientWindow() const { return hwndClient; }

protected:
    HWND hwndFrame;
    HWND hwndClient;
};
