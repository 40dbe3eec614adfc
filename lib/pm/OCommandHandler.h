#pragma once
// The one message handler of every library window object. The window
// procedures find the object of a window through its first window word and
// store the window's handle in hwnd before each call, so a handler always
// finds the window it is handling there.

#include "lib/base/PXTObject.h"
#include "platform/pm/PmTypes.h"

#include <atomic>

class OCommandHandler : public virtual PXTObject {
public:
    OCommandHandler() : hwnd(0) {}
    OCommandHandler(const OCommandHandler&) = delete;
    OCommandHandler& operator=(const OCommandHandler&) = delete;
    ~OCommandHandler() override = default;

    const char* className() const override { return "OCommandHandler"; }

    // Not 0 when the message was handled. A few messages take the result as
    // their own answer (see WindowProcedures.h). Subclasses pass whatever they
    // do not handle to their base class and return its result.
    virtual MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2);

    // Written on the window's thread by every delivery; read by other threads
    // that post to or invalidate the window, hence atomic.
    std::atomic<HWND> hwnd;
};
