#pragma once
// A piece of work on a thread of its own. One object runs at most one thread
// at a time and may be started again once the work has returned.
//
// start, wait, kill, suspend, resume and setPriority are called by the
// object's owner; tid is written by start before the work can run and
// cleared by the thread itself when its work returns, and is read without a
// lock from any thread.

#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

#include <atomic>
#include <mutex>

// Makes the per-thread message queue for a thread started with pmQueue TRUE.
// The windowing layer registers one; the object it returns lives as long as
// the work runs and its destructor takes the queue down again.
using OThreadQueueFactory = PXTObject* (*)(ULONG queueSize);

class OThreadBase : public virtual PXTObject {
public:
    OThreadBase(const OThreadBase&) = delete;
    OThreadBase& operator=(const OThreadBase&) = delete;
    // A thread still running is ended (see kill) and waited for, so it never
    // touches the object after it has gone. When the work deletes its own
    // thread object, the thread runs on until the work returns and then
    // leaves without touching the object.
    ~OThreadBase() override;

    const char* className() const override { return "OThreadBase"; }

    // FALSE while the thread still runs, whichever thread asks (the work
    // itself included); TRUE once a new one has been started.
    [[nodiscard]] BOOL start();
    // TRUE on the object's own thread too.
    BOOL isRunning() const;
    // Blocks until the thread has ended; FALSE at once when none was started
    // (or the work has already returned), and when called by the thread itself.
    BOOL wait();
    // Ends the thread at its next wait or other cancellation point; its stack
    // unwinds. A thread that computes without ever waiting is not stopped.
    // Without a running thread: ERROR_INVALID_THREADID, and no system call.
    APIRET kill();
    APIRET suspend();
    APIRET resume();
    APIRET setPriority(ULONG priorityClass, LONG delta);

    // Set once by the windowing layer before threads with a queue start.
    static void setQueueFactory(OThreadQueueFactory factory);

protected:
    OThreadBase(ULONG stackSize, BOOL pmQueue);
    // The work; its result is not read.
    virtual int run() = 0;
    // Kills a running thread and waits until it has left. The most derived
    // destructor calls it first, so that a thread just starting never calls
    // run() on a half-destroyed object.
    void endThread();

    ULONG stackSize;
    BOOL pmQueue;
    std::atomic<TID> tid;

private:
    static void threadEntry(void* self);

    // Held by start while it creates the thread and records its id; the new
    // thread takes it once before its work, so tid is in place first.
    std::mutex startLock;
};
