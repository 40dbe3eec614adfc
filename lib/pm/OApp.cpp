/*
 * Keeps one process-wide current application and runs the main thread's message loop. A
 * constructor first builds the queue through pm, then registers the object and gives OThreadBase
 * the function that makes queues for other threads. From then on run hands messages to the window
 * procedures, and each WM_QUIT goes to one of three hooks whose answer decides whether the loop
 * goes on.
 */
#include "lib/pm/OApp.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OThreadBase.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <atomic>

namespace {

// Set and cleared on the main thread; read from any thread.
std::atomic<OApp*> currentApp{nullptr};

// The caller owns the result and can delete it as a PXTObject, whose destructor is virtual.
PXTObject* makeThreadQueue(ULONG queueSize) {
    return new OPMinit(queueSize);
}

} // namespace

OApp::OApp(int argc, char** argv, ULONG queueSize) : OAppBase(argc, argv), qmsg{}, pm(queueSize) {
    becomeCurrent();
}

OApp::OApp(ULONG queueSize) : qmsg{}, pm(queueSize) {
    becomeCurrent();
}

OApp::~OApp() {
    // The exchange clears the pointer only if it names this object, so destroying a second OApp
    // leaves the first registered. pm is destroyed after this body, when the pointer no longer
    // leads here.
    OApp* self = this;
    currentApp.compare_exchange_strong(self, nullptr);
}

void OApp::becomeCurrent() {
    OApp* none = nullptr;
    currentApp.compare_exchange_strong(none, this);
    OThreadBase::setQueueFactory(&makeThreadQueue);
}

OApp* OApp::current() {
    OApp* app = currentApp.load();
    if (!app)
        throw OVioException(libraryMessage(131).getText());
    return app;
}

OApp* OApp::currentOrNull() {
    return currentApp.load();
}

BOOL OApp::quit() {
    return WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
}

BOOL OApp::shutdownSystem() {
    return WinShutdownSystem(pm.hab(), pm.hmq());
}

APIRET OApp::reboot() {
    // "DOS$" does not exist on this platform, so this ends at the first step.
    HFILE device = 0;
    ULONG action = 0;
    APIRET rc =
        DosOpen("DOS$", &device, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
    if (rc != NO_ERROR)
        return rc;
    WinBroadcastMsg(HWND_DESKTOP, WM_CLOSE, 0, 0, BMSG_SEND | BMSG_DESCENDANTS);
    shutdownFileSystems();
    DosSleep(2000);
    DosBeep(100, 1000);
    DosShutdown(0);
    DosDevIOCtl(device, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr);
    DosClose(device);
    return NO_ERROR;
}

int OApp::run() {
    BOOL skipDispatch = FALSE;
    for (;;) {
        if (WinGetMsg(pm.hab(), &qmsg, NULLHANDLE, 0, 0)) {
            skipDispatch = FALSE;
            WinDispatchMsg(pm.hab(), &qmsg);
            continue;
        }
        BOOL goOn;
        // WinGetMsg answers FALSE for WM_QUIT. OFrame::close posts one with mp2 0 to its frame, so
        // it reaches onWindowQuit, whose FALSE ends the loop.
        if (qmsg.hwnd == NULLHANDLE) {
            goOn = onQueueQuit();
        } else if (qmsg.mp2 == MPFROMHWND(qmsg.hwnd)) {
            goOn = onTaggedQuit();
        } else {
            goOn = onWindowQuit();
            if (goOn)
                skipDispatch = TRUE;
        }
        if (!goOn)
            return 0;
        if (!skipDispatch)
            WinDispatchMsg(pm.hab(), &qmsg);
    }
}

BOOL OApp::onWindowQuit() {
    return FALSE;
}

BOOL OApp::onTaggedQuit() {
    return FALSE;
}

BOOL OApp::onQueueQuit() {
    return FALSE;
}
