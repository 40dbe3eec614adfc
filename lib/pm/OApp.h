#pragma once
// The application object: the main thread's anchor block and message queue,
// the message loop, and the inert handler that closed windows are bound to.
//
// The first OApp of the process becomes the current application and stays so
// until it is destroyed; frames, help, timers, profiles, message boxes and PM
// exceptions take their anchor block from it. Construct and destroy it on the
// main thread, before and after every window.

#include "lib/pm/OAppBase.h"
#include "lib/pm/OCommandHandler.h"
#include "lib/pm/OPMinit.h"
#include "platform/pm/PmWin.h"

class OApp : public OAppBase {
public:
    // PM is initialised for the constructing thread with a queue of queueSize
    // messages. Also lets threads started with their own queue get one (of
    // 200 messages).
    OApp(int argc, char** argv, ULONG queueSize);
    explicit OApp(ULONG queueSize);
    // Stops being the current application, then takes the queue down (which
    // destroys the windows this thread still owns).
    ~OApp() override;

    const char* className() const override { return "OApp"; }

    // The registered application; throws OVioException (library message 131)
    // when there is none.
    static OApp* current();
    // The same without throwing: null when there is none. For code that must
    // not throw, such as a window procedure running while the application is
    // being destroyed.
    static OApp* currentOrNull();

    HAB hab() const { return pm.hab(); }
    HMQ hmq() const { return pm.hmq(); }
    OCommandHandler& commandSink() { return sink; }

    BOOL quit() override;
    // The windowing layer refuses both here: FALSE, and an error code.
    BOOL shutdownSystem() override;
    APIRET reboot() override;

    // Gets and dispatches messages until a WM_QUIT whose hook answers FALSE;
    // returns 0. May be called again after it has returned.
    virtual int run();
    // Quit hooks: TRUE keeps the loop running. Chosen by the quit message:
    // no window -> onQueueQuit, mp2 equal to the window -> onTaggedQuit,
    // any other window -> onWindowQuit (which then skips its dispatch).
    virtual BOOL onWindowQuit();
    virtual BOOL onTaggedQuit();
    virtual BOOL onQueueQuit();

protected:
    // Shared by every closed window of every thread; its hwnd means nothing.
    OCommandHandler sink;
    QMSG qmsg;
    OPMinit pm;

private:
    void becomeCurrent();
};
