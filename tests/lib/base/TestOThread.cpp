#include "lib/base/ONSem.h"
#include "lib/base/OThread.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

namespace {

// A generous limit for waits that must succeed; the condition ends them early.
constexpr ULONG watchdogMs = 30000;
constexpr ULONG stack = 65535;

// Work whose end the test controls: it signals that it runs, then waits for
// the gate. Members are what OThread<T> calls.
struct Worker : PXTObject {
    ONSem running;
    ONSem gate;
    std::atomic<int> calls{0};
    std::atomic<TID> ranOn{0};

    int gated() {
        ranOn = DosQueryCurrentThreadId();
        ++calls;
        running.post();
        gate.wait(watchdogMs);
        return 0;
    }
    int once() {
        ++calls;
        return 0;
    }
    virtual int chosen() { return once(); }
};

struct DerivedWorker : Worker {
    std::atomic<int> derivedCalls{0};
    int chosen() override { return ++derivedCalls; }
};

// wait() answers FALSE at once when the work has already returned and
// cleared tid; either way the thread is over afterwards.
void finish(OThreadBase& thread) {
    thread.wait();
    EXPECT_FALSE(thread.isRunning());
}

// Exposes the thread's id for the checks.
template <class T> struct Probe : OThread<T> {
    using OThread<T>::OThread;
    TID id() const { return this->tid.load(); }
};

TEST(OThread, MemberFormRunsOnItsOwnThread) {
    Worker worker;
    Probe<Worker> thread(&worker, &Worker::gated, stack, FALSE);
    EXPECT_EQ(thread.id(), 0u);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_STREQ(thread.className(), "OThread<T>");

    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(worker.running.wait(watchdogMs));
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(worker.ranOn.load(), thread.id());
    EXPECT_NE(thread.id(), DosQueryCurrentThreadId());
    EXPECT_FALSE(thread.start()); // one thread at a time
    worker.gate.post();
    finish(thread);
    EXPECT_EQ(thread.id(), 0u); // cleared by the thread when the work returned
    EXPECT_EQ(worker.calls.load(), 1);

    // Finished objects start anew.
    ASSERT_TRUE(thread.start());
    finish(thread);
    EXPECT_EQ(worker.calls.load(), 2);
}

// The work is released from inside the waiter's own DosWaitThread (through
// the wait hook), so wait() is certain to meet a running thread.
std::atomic<TID> waitingThread{0};
ONSem* releaseGate = nullptr;

struct Alerter : Worker {
    int alertThenBlock() {
        running.post();
        DosAlertThread(waitingThread);
        gate.wait(watchdogMs);
        return ++calls;
    }
};

TEST(OThread, WaitOnARunningThreadReturnsOnceTheWorkHasReturned) {
    Alerter worker;
    OThread<Alerter> thread(&worker, &Alerter::alertThenBlock, stack, FALSE);
    waitingThread = DosQueryCurrentThreadId();
    releaseGate = &worker.gate;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(worker.running.wait(watchdogMs));
    DosSetThreadWaitHook([] { releaseGate->post(); });
    EXPECT_TRUE(thread.wait());
    DosSetThreadWaitHook(nullptr);
    EXPECT_EQ(worker.calls.load(), 1);
    EXPECT_FALSE(thread.isRunning());
}

TEST(OThread, WorkSelection) {
    static std::atomic<int> functionCalls;
    static void* functionArgument;
    struct Case {
        const char* what;
        std::unique_ptr<OThread<Worker>> (*make)(Worker*);
        int memberCalls;
        int derivedCalls;
        int functionCalls;
    } cases[] = {
        {"virtual member on a derived object",
         [](Worker* w) {
             return std::make_unique<OThread<Worker>>(w, &Worker::chosen, stack, FALSE);
         },
         0, 1, 0},
        {"plain function",
         [](Worker* w) {
             return std::make_unique<OThread<Worker>>(
                 [](void* arg) {
                     functionArgument = arg;
                     return ++functionCalls;
                 },
                 stack, FALSE, w);
         },
         0, 0, 1},
        {"neither",
         [](Worker*) { return std::make_unique<OThread<Worker>>(nullptr, stack, FALSE, nullptr); },
         0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DerivedWorker worker;
        functionCalls = 0;
        functionArgument = nullptr;
        auto thread = c.make(&worker);
        ASSERT_TRUE(thread->start());
        finish(*thread);
        EXPECT_EQ(worker.calls.load(), c.memberCalls);
        EXPECT_EQ(worker.derivedCalls.load(), c.derivedCalls);
        EXPECT_EQ(functionCalls.load(), c.functionCalls);
        if (c.functionCalls) {
            EXPECT_EQ(functionArgument, &worker);
        }
    }
}

TEST(OThread, WithoutARunningThread) {
    Worker worker;
    OThread<Worker> thread(&worker, &Worker::once, stack, FALSE);
    EXPECT_FALSE(thread.wait());
    EXPECT_EQ(thread.kill(), ERROR_INVALID_THREADID);
    EXPECT_EQ(thread.suspend(), ERROR_INVALID_THREADID);
    EXPECT_EQ(thread.resume(), ERROR_INVALID_THREADID);
    EXPECT_EQ(thread.setPriority(PRTYC_REGULAR, 0), ERROR_INVALID_THREADID);
    ASSERT_TRUE(thread.start());
    finish(thread);
    EXPECT_FALSE(thread.wait()); // the work has returned
    EXPECT_EQ(thread.kill(), ERROR_INVALID_THREADID);
}

TEST(OThread, ControlsOfARunningThread) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds back the signal that suspends a thread while
    // that thread waits, so the suspension may only land when the wait ends.
    GTEST_SKIP() << "signals are deferred under the thread sanitizer";
#endif
    Worker worker;
    OThread<Worker> thread(&worker, &Worker::gated, stack, FALSE);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(worker.running.wait(watchdogMs));
    EXPECT_EQ(thread.setPriority(PRTYC_REGULAR, 0), NO_ERROR);
    EXPECT_EQ(thread.suspend(), NO_ERROR);
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.resume(), NO_ERROR);
    worker.gate.post();
    finish(thread);
}

// Records whether its destructor ran, to see the killed thread's stack unwind.
struct UnwindMarker {
    std::atomic<bool>* unwound;
    ~UnwindMarker() { *unwound = true; }
};

struct Blocker : PXTObject {
    ONSem running;
    ONSem never;
    std::atomic<bool> unwound{false};
    int block() {
        UnwindMarker marker{&unwound};
        running.post();
        never.wait(SEM_INDEFINITE_WAIT);
        return 0;
    }
};

TEST(OThread, DestroyingTheObjectEndsItsThread) {
    Blocker blocker;
    auto thread = std::make_unique<Probe<Blocker>>(&blocker, &Blocker::block, stack, FALSE);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(blocker.running.wait(watchdogMs));
    TID id = thread->id();
    thread.reset();
    // The destructor returns only once the thread has gone.
    EXPECT_TRUE(blocker.unwound.load());
    EXPECT_EQ(DosWaitThread(&id, DCWW_NOWAIT), ERROR_INVALID_THREADID);
}

// The work asks about its own thread object and tries to start it again.
struct SelfStarter : PXTObject {
    OThread<SelfStarter>* thread = nullptr;
    std::atomic<int> calls{0};
    std::atomic<BOOL> runningInside{FALSE};
    std::atomic<BOOL> startedInside{TRUE};
    int work() {
        if (++calls == 1) {
            runningInside = thread->isRunning();
            startedInside = thread->start();
        }
        return 0;
    }
};

TEST(OThread, StartFromInsideTheWorkStartsNothing) {
    SelfStarter starter;
    Probe<SelfStarter> thread(&starter, &SelfStarter::work, stack, FALSE);
    starter.thread = &thread;
    ASSERT_TRUE(thread.start());
    TID first = thread.id();
    (void)DosWaitThread(&first, DCWW_WAIT);
    EXPECT_TRUE(starter.runningInside.load());
    EXPECT_FALSE(starter.startedInside.load());
    EXPECT_EQ(thread.id(), 0u) << "no second thread took the object's place";
    EXPECT_EQ(starter.calls.load(), 1);
}

// The work destroys its own thread object, and the memory is reused at once.
struct SelfDestroyer : PXTObject {
    OThread<SelfDestroyer>* thread = nullptr;
    std::atomic<TID> ranOn{0};
    ONSem destroyed;
    ONSem reused;
    int work() {
        ranOn = DosQueryCurrentThreadId();
        thread->~OThread<SelfDestroyer>();
        destroyed.post();
        reused.wait(watchdogMs);
        return 0;
    }
};

TEST(OThread, DestroyedByItsOwnWorkTheThreadLeavesTheMemoryAlone) {
    SelfDestroyer worker;
    alignas(OThread<SelfDestroyer>) unsigned char storage[sizeof(OThread<SelfDestroyer>)];
    worker.thread =
        new (storage) OThread<SelfDestroyer>(&worker, &SelfDestroyer::work, stack, FALSE);
    ASSERT_TRUE(worker.thread->start());
    ASSERT_TRUE(worker.destroyed.wait(watchdogMs));
    std::memset(storage, 0xA5, sizeof storage);
    TID id = worker.ranOn;
    worker.reused.post();
    (void)DosWaitThread(&id, DCWW_WAIT);
    size_t touched = 0;
    for (unsigned char b : storage)
        touched += b != 0xA5;
    EXPECT_EQ(touched, 0u) << "the thread wrote into the freed object";
}

TEST(OThread, KillEndsTheWork) {
    Blocker blocker;
    Probe<Blocker> thread(&blocker, &Blocker::block, stack, FALSE);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(blocker.running.wait(watchdogMs));
    TID id = thread.id();
    EXPECT_EQ(thread.kill(), NO_ERROR);
    // Its own wait may find tid already cleared by the unwinding; the platform
    // wait on the id is certain to last until the thread has gone.
    (void)DosWaitThread(&id, DCWW_WAIT);
    EXPECT_TRUE(blocker.unwound.load());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.id(), 0u);
}

// The queue the windowing layer would make; records its life.
std::atomic<int> queuesMade{0};
std::atomic<int> queuesGone{0};
std::atomic<ULONG> queueSizeAsked{0};

struct FakeQueue : PXTObject {
    ~FakeQueue() override { ++queuesGone; }
};

struct QueueWatcher : PXTObject {
    int made = -1;
    int gone = -1;
    int look() {
        made = queuesMade;
        gone = queuesGone;
        return 0;
    }
};

TEST(OThread, QueueFactoryWrapsTheWork) {
    OThreadBase::setQueueFactory([](ULONG size) -> PXTObject* {
        queueSizeAsked = size;
        ++queuesMade;
        return new FakeQueue;
    });
    struct Case {
        BOOL pmQueue;
        int madeDuringWork;
        int goneAfter;
    } cases[] = {{TRUE, 1, 1}, {FALSE, 0, 0}};
    for (const Case& c : cases) {
        queuesMade = 0;
        queuesGone = 0;
        QueueWatcher watcher;
        OThread<QueueWatcher> thread(&watcher, &QueueWatcher::look, stack, c.pmQueue);
        ASSERT_TRUE(thread.start());
        finish(thread);
        EXPECT_EQ(watcher.made, c.madeDuringWork);
        EXPECT_EQ(watcher.gone, 0);
        EXPECT_EQ(queuesGone.load(), c.goneAfter);
    }
    EXPECT_EQ(queueSizeAsked.load(), 200u);

    // A factory that fails leaves the work running without a queue.
    OThreadBase::setQueueFactory([](ULONG) -> PXTObject* { throw OVioException("no queue"); });
    QueueWatcher watcher;
    OThread<QueueWatcher> thread(&watcher, &QueueWatcher::look, stack, TRUE);
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    queuesMade = 0;
    ASSERT_TRUE(thread.start());
    finish(thread);
    std::cerr.rdbuf(old);
    EXPECT_EQ(watcher.made, 0);
    EXPECT_NE(captured.str().find("no queue"), std::string::npos);
    OThreadBase::setQueueFactory(nullptr);
}

struct Thrower : PXTObject {
    int fail() { throw OVioException("work failed"); }
};

TEST(OThread, ALibraryExceptionEndsOnlyTheThread) {
    Thrower thrower;
    OThread<Thrower> thread(&thrower, &Thrower::fail, stack, FALSE);
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    ASSERT_TRUE(thread.start());
    finish(thread);
    std::cerr.rdbuf(old);
    EXPECT_NE(captured.str().find("work failed"), std::string::npos);
    EXPECT_FALSE(thread.isRunning());
}

} // namespace
