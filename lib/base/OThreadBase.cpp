#include "lib/base/OThreadBase.h"

#include "lib/base/OException.h"
#include "platform/dos/Dos.h"

#include <iostream>

namespace {

std::atomic<OThreadQueueFactory> queueFactory{nullptr};

constexpr ULONG threadQueueSize = 200;

// Reports a library exception that left a thread's work, without letting the
// report's own failure (a missing message file) end the process. Only library
// exceptions are caught, so the unwinding of a kill passes through.
void report(OException& e) {
    try {
        e.display();
    } catch (const OException&) {
        std::cerr << e.className() << ": " << e.text << std::endl;
    }
}

// The object whose work runs on this thread; null once its destructor has
// run on this very thread, so that the thread's end no longer touches it.
thread_local OThreadBase* runningObject = nullptr;

// Runs on the thread in every way it can end: return, exception, or the
// unwinding of a kill. The queue goes first, then tid is cleared: the last
// touch of the thread object.
class EntryGuard {
public:
    EntryGuard(std::atomic<TID>& tid, PXTObject* queue) : tid(tid), queue(queue) {}
    ~EntryGuard() {
        delete queue;
        if (runningObject)
            tid.store(0);
        runningObject = nullptr;
    }

private:
    std::atomic<TID>& tid;
    PXTObject* queue;
};

} // namespace

OThreadBase::OThreadBase(ULONG stackSize, BOOL pmQueue)
    : stackSize(stackSize), pmQueue(pmQueue), tid(0) {}

OThreadBase::~OThreadBase() {
    endThread();
}

void OThreadBase::endThread() {
    TID running = tid.load();
    if (running != 0 && running == DosQueryCurrentThreadId()) {
        // Deleted by its own work: the thread cannot end or wait for itself.
        // It goes on until the work returns and then leaves without touching
        // the object again.
        runningObject = nullptr;
        return;
    }
    if (isRunning()) {
        kill();
        // The thread may still be unwinding; wait on the saved id, since the
        // thread clears tid before it has quite left.
        (void)DosWaitThread(&running, DCWW_WAIT);
    }
}

void OThreadBase::setQueueFactory(OThreadQueueFactory factory) {
    queueFactory.store(factory);
}

BOOL OThreadBase::start() {
    std::lock_guard<std::mutex> starting(startLock);
    if (isRunning())
        return FALSE;
    TID created = 0;
    if (DosCreateThread(&created, threadEntry, this, CREATE_READY, stackSize) != NO_ERROR ||
        created == 0)
        return FALSE;
    tid.store(created);
    return TRUE;
}

BOOL OThreadBase::isRunning() const {
    TID current = tid.load();
    if (current == 0)
        return FALSE;
    // The system answers no wait for the calling thread itself, which is
    // certainly running; so start() from inside the work starts nothing.
    if (current == DosQueryCurrentThreadId())
        return TRUE;
    return DosWaitThread(&current, DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED;
}

BOOL OThreadBase::wait() {
    TID current = tid.load();
    if (current == 0 || current == DosQueryCurrentThreadId())
        return FALSE;
    // An id that has ended meanwhile is answered at once; either way the
    // thread is gone when this returns.
    (void)DosWaitThread(&current, DCWW_WAIT);
    return TRUE;
}

APIRET OThreadBase::kill() {
    return isRunning() ? DosKillThread(tid.load()) : ERROR_INVALID_THREADID;
}

APIRET OThreadBase::suspend() {
    return isRunning() ? DosSuspendThread(tid.load()) : ERROR_INVALID_THREADID;
}

APIRET OThreadBase::resume() {
    return isRunning() ? DosResumeThread(tid.load()) : ERROR_INVALID_THREADID;
}

APIRET OThreadBase::setPriority(ULONG priorityClass, LONG delta) {
    return isRunning() ? DosSetPriority(PRTYS_THREAD, priorityClass, delta, tid.load())
                       : ERROR_INVALID_THREADID;
}

void OThreadBase::threadEntry(void* argument) {
    auto* self = static_cast<OThreadBase*>(argument);
    if (!self)
        return;
    // Wait until start has recorded the id.
    { std::lock_guard<std::mutex> started(self->startLock); }

    PXTObject* queue = nullptr;
    OThreadQueueFactory factory = queueFactory.load();
    if (self->pmQueue && factory) {
        // Without a queue the work still runs, as when it cannot be allocated.
        try {
            queue = factory(threadQueueSize);
        } catch (OException& e) {
            report(e);
        }
    }

    runningObject = self;
    EntryGuard guard(self->tid, queue);
    try {
        self->run();
    } catch (OException& e) {
        report(e);
    }
}
