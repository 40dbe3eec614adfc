#pragma once
// A window timer: WM_TIMER with the timer's id reaches the window's procedure
// on the window's thread every timeout milliseconds. The timer always uses
// the application object's anchor block, so the application must exist.

#include "lib/base/PXTObject.h"
#include "platform/pm/PmWin.h"

class OCommandHandler;

class OTimer : public PXTObject {
public:
    // The window object's current handle is taken now.
    OTimer(const OCommandHandler& window, ULONG timerId, ULONG timeout);
    OTimer(const OCommandHandler* window, ULONG timerId, ULONG timeout);
    OTimer(HWND hwnd, ULONG timerId, ULONG timeout);
    OTimer(const OTimer&) = delete;
    OTimer& operator=(const OTimer&) = delete;
    // Stops a running timer.
    ~OTimer() override;

    const char* className() const override { return "OTimer"; }

    // TRUE when the timer runs; a timer that cannot be started stays stopped.
    BOOL start();
    BOOL start(ULONG newTimeout);
    void stop();
    // A running timer is not touched: the change counts from the next start.
    void setWindow(const OCommandHandler& window);
    void setWindow(const OCommandHandler* window);
    void setWindow(HWND newHwnd) { hwnd = newHwnd; }
    void setTimeout(ULONG ms) { timeout = ms; }
    void setTimerId(ULONG id) { timerId = id; }

    BOOL isRunning() const { return running; }

protected:
    ULONG timerId;
    ULONG timeout;
    HWND hwnd;
    BOOL running;
};
