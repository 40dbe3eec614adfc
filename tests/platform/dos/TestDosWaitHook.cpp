// The wait hook: an alert reaches a thread blocked in each kind of wait, runs
// its hook on that thread, and the wait goes on; alerts that come early are
// kept.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

using dostest::eventually;

namespace {

// Checks that an alert runs the wait hook on the alerted thread without ending that thread's wait,
// and that an alert sent too early is not lost. A worker installs the hook for itself and then
// blocks; the test alerts it, watches the counters the hook writes, and finally lets the wait
// finish. Hook and condition are plain functions, so they share state with the tests through the
// atomics below, and a test resets the counter or condition it relies on before starting. Thread
// bodies are passed by address and must outlive their threads.
void runFunction(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
}

TID start(std::function<void()>& fn) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, runFunction, &fn, CREATE_READY, 65536), NO_ERROR);
    return tid;
}

bool ended(TID tid) {
    return DosWaitThread(&tid, DCWW_NOWAIT) == ERROR_INVALID_THREADID;
}

std::atomic<int> hookCalls{0};
std::atomic<TID> hookThread{0};
std::atomic<bool> hookNestedOk{false};

void recordHook() {
    hookThread = DosQueryCurrentThreadId();
    // A hook may wait itself: that must neither deadlock nor recurse.
    hookNestedOk = DosSleep(1) == NO_ERROR;
    // Counted last: once a test sees the new count, the thread id and the result of the nested
    // sleep are already stored.
    ++hookCalls;
}

// The condition behind the "own wait" kind.
std::atomic<bool> untilReady{false};
bool isUntilReady(void*) {
    return untilReady.load();
}

} // namespace

TEST(DosWaitHook, AlertRunsTheHookInsideEachWaitAndTheWaitGoesOn) {
    HEV never = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &never, 0, FALSE), NO_ERROR);

    // The values index `names`, so both must keep the same order.
    enum Kind { Sleep, Sem, Thread, Until };
    const char* names[] = {"sleep", "event semaphore", "thread", "own wait"};
    for (Kind kind : {Sleep, Sem, Thread, Until}) {
        SCOPED_TRACE(names[kind]);
        hookCalls = 0;
        hookThread = 0;
        untilReady = false;
        // Ends two kinds of wait: Sem directly, and Thread through the target, which waits on it
        // and whose end releases the worker.
        HEV release = 0;
        ASSERT_EQ(DosCreateEventSem(nullptr, &release, 0, FALSE), NO_ERROR);
        std::function<void()> target = [&] { (void)DosWaitEventSem(release, SEM_INDEFINITE_WAIT); };
        TID targetTid = kind == Thread ? start(target) : 0;

        // Must outlast both alerts, which are sent at least 50 ms apart, so that the second still
        // finds the worker asleep.
        constexpr ULONG sleepMs = 400;
        std::atomic<bool> ready{false};
        // 99 stands for "no answer yet", so NO_ERROR can only come from the wait itself.
        std::atomic<APIRET> rc{99};
        std::atomic<long long> elapsedMs{0};
        std::function<void()> work = [&] {
            DosSetThreadWaitHook(recordHook);
            // Set after the hook is in place. The first alert may still arrive before the wait
            // begins, and is then kept for it.
            ready = true;
            auto begin = std::chrono::steady_clock::now();
            switch (kind) {
            case Sleep:
                rc = DosSleep(sleepMs);
                break;
            case Sem:
                rc = DosWaitEventSem(release, SEM_INDEFINITE_WAIT);
                break;
            case Thread: {
                TID t = targetTid;
                rc = DosWaitThread(&t, DCWW_WAIT);
                break;
            }
            case Until:
                rc = DosWaitUntil(isUntilReady, nullptr, SEM_INDEFINITE_WAIT);
                break;
            }
            elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - begin)
                            .count();
        };
        TID worker = start(work);
        ASSERT_TRUE(eventually([&] { return ready.load(); }));
        DosAlertThread(worker);
        ASSERT_TRUE(eventually([] { return hookCalls.load() == 1; }));
        // By now the worker is inside its wait; give it time to block again.
        DosSleep(50);
        DosAlertThread(worker);
        ASSERT_TRUE(eventually([] { return hookCalls.load() == 2; }));
        EXPECT_EQ(hookThread.load(), worker) << "the hook runs on the alerted thread";
        EXPECT_TRUE(hookNestedOk);

        // A sleep ends by itself and may already be over here, so it is judged by its elapsed time
        // instead.
        if (kind != Sleep) {
            TID probe = worker;
            EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED)
                << "the alert must not end the wait";
        }
        switch (kind) {
        case Sem:
        case Thread:
            (void)DosPostEventSem(release);
            break;
        case Until:
            // The condition must be true before the wake; the other way round, the worker could
            // check it too soon and block again.
            untilReady = true;
            DosWakeThread(worker);
            break;
        case Sleep:
            break;
        }
        ASSERT_TRUE(eventually([&] { return ended(worker); }));
        EXPECT_EQ(rc.load(), NO_ERROR);
        if (kind == Sleep) {
            EXPECT_GE(elapsedMs.load(), sleepMs) << "the sleep went on for the rest of its time";
        }
        // The target still uses `release` and its own function, both of which go at the end of
        // this round.
        if (targetTid) {
            ASSERT_TRUE(eventually([&] { return ended(targetTid); }));
        }
        EXPECT_EQ(DosCloseEventSem(release), NO_ERROR);
    }
    EXPECT_EQ(DosCloseEventSem(never), NO_ERROR);
}

// An alert that comes while the thread is busy is kept for its next wait, even
// one that need not block; without a hook it stays pending until there is one.
TEST(DosWaitHook, EarlyAlertsAreKeptForTheNextWait) {
    hookCalls = 0;
    HEV posted = 0;
    // Created already posted, so neither wait on it has a reason to block.
    ASSERT_EQ(DosCreateEventSem(nullptr, &posted, 0, TRUE), NO_ERROR);
    std::atomic<int> phase{0};
    std::atomic<int> callsAfterNoHookWait{-1}, callsAfterHookWait{-1};
    std::function<void()> work = [&] {
        phase = 1;
        // Spins without any Dos call, so the alert surely arrives while the worker is in no wait.
        while (phase != 2) {
        }
        (void)DosWaitEventSem(posted, SEM_IMMEDIATE_RETURN);
        callsAfterNoHookWait = hookCalls.load();
        // The first wait ran with no hook and left the count at 0. The same wait now raises it to
        // 1, so the alert outlived a wait that could not serve it.
        DosSetThreadWaitHook(recordHook);
        (void)DosWaitEventSem(posted, SEM_IMMEDIATE_RETURN);
        callsAfterHookWait = hookCalls.load();
    };
    TID worker = start(work);
    ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
    DosAlertThread(worker);
    phase = 2;
    ASSERT_TRUE(eventually([&] { return ended(worker); }));
    EXPECT_EQ(callsAfterNoHookWait.load(), 0);
    EXPECT_EQ(callsAfterHookWait.load(), 1);
    EXPECT_EQ(DosCloseEventSem(posted), NO_ERROR);

    DosAlertThread(999999); // unknown ids are ignored
    DosWakeThread(999999);
}

TEST(DosWaitHook, OwnWaitTimesOutWhenNeverReady) {
    untilReady = false;
    EXPECT_EQ(DosWaitUntil(isUntilReady, nullptr, 20), ERROR_TIMEOUT);
    // The condition is tested once even with no time to wait: false gives a timeout at once, true
    // gives success.
    EXPECT_EQ(DosWaitUntil(isUntilReady, nullptr, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    untilReady = true;
    EXPECT_EQ(DosWaitUntil(isUntilReady, nullptr, SEM_IMMEDIATE_RETURN), NO_ERROR);
}
