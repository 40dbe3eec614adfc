/*
 * Runs one window timer, which the system knows by anchor block, window handle and timer id.
 * start() records in running whether the timer was started, and the destructor stops it only if
 * that is still set. Since stop() and the destructor use the current hwnd and timerId, stop a
 * running timer before changing either.
 */
#include "lib/pm/OTimer.h"

#include "lib/pm/OApp.h"
#include "lib/pm/OCommandHandler.h"

OTimer::OTimer(HWND hwnd, ULONG timerId, ULONG timeout)
    : timerId(timerId), timeout(timeout), hwnd(hwnd), running(FALSE) {}

OTimer::OTimer(const OCommandHandler& window, ULONG timerId, ULONG timeout)
    : OTimer(HWND(window.hwnd), timerId, timeout) {}

OTimer::OTimer(const OCommandHandler* window, ULONG timerId, ULONG timeout)
    : OTimer(window ? HWND(window->hwnd) : HWND(0), timerId, timeout) {}

OTimer::~OTimer() {
    if (!running)
        return;
    // A destructor must not throw: without an application its queue, and the
    // timers with it, are gone already.
    if (OApp* app = OApp::currentOrNull())
        WinStopTimer(app->hab(), hwnd, timerId);
}

BOOL OTimer::start() {
    // A failed start leaves running FALSE, so the destructor has nothing to stop.
    running = WinStartTimer(OApp::current()->hab(), hwnd, timerId, timeout) != 0;
    return running;
}

BOOL OTimer::start(ULONG newTimeout) {
    timeout = newTimeout;
    return start();
}

void OTimer::stop() {
    WinStopTimer(OApp::current()->hab(), hwnd, timerId);
    running = FALSE;
}

void OTimer::setWindow(const OCommandHandler& window) {
    hwnd = window.hwnd;
}

void OTimer::setWindow(const OCommandHandler* window) {
    hwnd = window ? HWND(window->hwnd) : HWND(0);
}
