// Threads: start and end, the answers about ended threads, killing a thread
// blocked in each kind of wait, suspension, the stack floor, priorities.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using dostest::eventually;

namespace {

// Drives the thread calls on real threads: creation, waiting, killing, suspension, stack size,
// priority and the info blocks. A thread's body is a std::function passed by address through the
// untyped argument and called here, so the function and whatever it captures must stay alive while
// the thread uses them. A test learns of a thread's end through `join`, which blocks, or by
// polling `ended`. Atomics carry results and stop flags between the test and its threads, and
// `eventually` polls them so that progress does not hang on a fixed delay.
void runFunction(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
}

// The function must outlive the thread.
TID start(std::function<void()>& fn, ULONG flags = CREATE_READY, ULONG stack = 65536) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, runFunction, &fn, flags, stack), NO_ERROR);
    return tid;
}

// Ended threads are forgotten, so "unknown id" is the answer that means done. An id that never
// existed, such as 999999, gives the same answer, so this is only meaningful for an id that came
// from a successful start.
bool ended(TID tid) {
    return DosWaitThread(&tid, DCWW_NOWAIT) == ERROR_INVALID_THREADID;
}

// A thread may end before the wait for it starts; then it is already unknown.
void join(TID tid) {
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << rc;
}

// At namespace scope because the wait hook is a plain function without arguments and cannot
// capture anything.
std::atomic<bool> releaseWorker{false};
void releaseWorkerHook() {
    releaseWorker = true;
}

} // namespace

TEST(DosThread, RunsWaitsAndThenForgetsTheThread) {
    // The worker may end only once this thread is inside DosWaitThread: it
    // alerts us, and our hook, which runs inside the wait, releases it.
    const TID me = DosQueryCurrentThreadId();
    // Installed before the worker exists, because the worker alerts this thread as soon as it
    // runs.
    DosSetThreadWaitHook(releaseWorkerHook);
    std::atomic<TID> seenInside{0};
    TID tid = 0;
    std::function<void()> work = [&] {
        seenInside = DosQueryCurrentThreadId();
        DosAlertThread(me);
        while (!releaseWorker)
            DosSleep(1);
    };
    ASSERT_EQ(DosCreateThread(&tid, runFunction, &work, CREATE_READY, 65536), NO_ERROR);
    ASSERT_NE(tid, 0u);
    EXPECT_NE(tid, DosQueryCurrentThreadId());

    // DosWaitThread takes the id by address, so each call gets a fresh copy and `tid` stays intact
    // for the comparisons below.
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), NO_ERROR);
    EXPECT_TRUE(releaseWorker);
    // Taken out again so that later waits on this thread do not run it.
    DosSetThreadWaitHook(nullptr);
    EXPECT_EQ(seenInside.load(), tid);

    // An ended thread is unknown from now on, and its id is not handed out again.
    probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), ERROR_INVALID_THREADID);
    std::function<void()> nothing = [] {};
    TID second = start(nothing);
    // Ids grow, which is how a stale id is kept from naming a newer thread.
    EXPECT_GT(second, tid);
    ASSERT_TRUE(eventually([&] { return ended(second); }));
}

TEST(DosThread, RefusesBadArguments) {
    std::function<void()> nothing = [] {};
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(nullptr, runFunction, &nothing, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, nullptr, &nothing, 0, 0), ERROR_INVALID_PARAMETER);
    // An unknown flag bit is refused, not ignored.
    EXPECT_EQ(DosCreateThread(&tid, runFunction, &nothing, 0x100, 0), ERROR_INVALID_PARAMETER);

    // The second and last rows name the same thread, which cannot be waited for. With option 7 the
    // bad option is reported, so it takes precedence over the bad id.
    struct Case {
        TID tid;
        ULONG option;
        APIRET rc;
    } cases[] = {
        {0, DCWW_WAIT, ERROR_INVALID_THREADID},
        {DosQueryCurrentThreadId(), DCWW_WAIT, ERROR_INVALID_THREADID},
        {999999, DCWW_NOWAIT, ERROR_INVALID_THREADID},
        {DosQueryCurrentThreadId(), 7, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        TID t = c.tid;
        EXPECT_EQ(DosWaitThread(&t, c.option), c.rc) << c.tid << " " << c.option;
    }
    EXPECT_EQ(DosKillThread(DosQueryCurrentThreadId()), ERROR_INVALID_THREADID)
        << "the test's own thread was not made by DosCreateThread";
    EXPECT_EQ(DosKillThread(999999), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosSuspendThread(999999), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosResumeThread(999999), ERROR_INVALID_THREADID);
}

TEST(DosThread, KillingItselfIsRefused) {
    std::atomic<APIRET> rc{NO_ERROR};
    // This thread was made by DosCreateThread, so its id is known and the refusal is ERROR_BUSY,
    // unlike the ERROR_INVALID_THREADID that the test's own thread gets.
    std::function<void()> work = [&] { rc = DosKillThread(DosQueryCurrentThreadId()); };
    join(start(work));
    EXPECT_EQ(rc.load(), ERROR_BUSY);
}

// A thread blocked in any wait of the layer ends when killed, unwinding its
// stack, and leaves no trace in what it waited on.
TEST(DosThread, KillEndsAThreadBlockedInEachKindOfWait) {
    // Nobody posts this semaphore, so a thread waiting on it can leave only by being killed.
    HEV never = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &never, 0, FALSE), NO_ERROR);
    std::function<void()> blocker = [&] { (void)DosWaitEventSem(never, SEM_INDEFINITE_WAIT); };
    // Stays blocked through the whole loop, to give the "thread" case a target that does not end
    // by itself.
    TID blocked = start(blocker);

    struct Case {
        const char* name;
        std::function<void()> wait;
    } cases[] = {
        {"event semaphore", [&] { (void)DosWaitEventSem(never, SEM_INDEFINITE_WAIT); }},
        {"sleep", [] { DosSleep(3600 * 1000); }},
        {"thread",
         [&] {
             TID t = blocked;
             (void)DosWaitThread(&t, DCWW_WAIT);
         }},
        {"own wait", [] { (void)DosWaitUntil(nullptr, nullptr, SEM_INDEFINITE_WAIT); }},
    };
    for (Case& c : cases) {
        std::atomic<bool> started{false}, unwound{false}, passed{false};
        std::function<void()> work = [&] {
            // The destructor sets `unwound` when the stack is unwound, while `passed` is set only
            // if the wait returns. Seeing the first without the second proves that the kill ended
            // the thread inside the wait.
            struct Guard {
                std::atomic<bool>& flag;
                ~Guard() { flag = true; }
            } guard{unwound};
            // Set before the wait begins, so the kill may arrive just ahead of the wait or during
            // it; both must end the thread.
            started = true;
            c.wait();
            passed = true;
        };
        TID tid = start(work);
        ASSERT_TRUE(eventually([&] { return started.load(); })) << c.name;
        EXPECT_EQ(DosKillThread(tid), NO_ERROR) << c.name;
        // The thread must be gone before this round ends, since its function and flags are locals
        // of the loop body.
        ASSERT_TRUE(eventually([&] { return ended(tid); })) << c.name;
        EXPECT_TRUE(unwound) << c.name;
        EXPECT_FALSE(passed) << c.name;
    }

    // This thread still waits on `never`, so it has to go before the semaphore is closed.
    ASSERT_EQ(DosKillThread(blocked), NO_ERROR);
    ASSERT_TRUE(eventually([&] { return ended(blocked); }));
    // Nobody is registered as waiting any more, so the last close goes through.
    EXPECT_EQ(DosCloseEventSem(never), NO_ERROR);
}

TEST(DosThread, SuspendStopsTheThreadAndResumeLetsItGoOn) {
    std::atomic<unsigned long> counter{0};
    std::atomic<bool> stop{false};
    std::function<void()> work = [&] {
        // The loop makes no Dos call, so suspension has to stop running code and cannot rely on
        // the thread entering a wait.
        while (!stop)
            counter.fetch_add(1, std::memory_order_relaxed);
    };
    TID tid = start(work);
    ASSERT_TRUE(eventually([&] { return counter.load() > 0; }));

    ASSERT_EQ(DosSuspendThread(tid), NO_ERROR);
    EXPECT_EQ(DosSuspendThread(tid), NO_ERROR) << "suspension is not counted";
    // Read only after the suspend has returned; from here on a single further increment fails the
    // test.
    unsigned long frozen = counter.load();
    DosSleep(100);
    EXPECT_EQ(counter.load(), frozen);
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);

    ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
    EXPECT_TRUE(eventually([&] { return counter.load() > frozen; }));
    EXPECT_EQ(DosResumeThread(tid), NO_ERROR) << "resuming a running thread changes nothing";
    // Set after the resume, because a suspended thread would never see it and the join would hang.
    stop = true;
    join(tid);
}

TEST(DosThread, CreatedSuspendedRunsOnlyWhenResumed) {
    std::atomic<bool> ran{false};
    std::function<void()> work = [&] { ran = true; };
    TID tid = start(work, CREATE_SUSPENDED);
    // Gives a thread that wrongly started at once the time to show itself.
    DosSleep(100);
    EXPECT_FALSE(ran);
    ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
    EXPECT_TRUE(eventually([&] { return ran.load(); }));

    // Killed before it was ever resumed, it ends without running its work.
    std::atomic<bool> ranToo{false};
    std::function<void()> other = [&] { ranToo = true; };
    TID second = start(other, CREATE_SUSPENDED);
    ASSERT_EQ(DosKillThread(second), NO_ERROR);
    ASSERT_TRUE(eventually([&] { return ended(second); }));
    EXPECT_FALSE(ranToo);
}

TEST(DosThread, KillEndsASuspendedThread) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer runs signal handlers from inside its own
    // interceptors and cannot follow a cancellation out of one.
    GTEST_SKIP() << "not under the thread sanitizer";
#endif
    std::atomic<bool> running{false};
    std::function<void()> work = [&] {
        running = true;
        for (;;)
            DosSleep(1);
    };
    TID tid = start(work);
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    // No resume follows, so the kill alone must get a stopped thread to its end.
    ASSERT_EQ(DosSuspendThread(tid), NO_ERROR);
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_TRUE(eventually([&] { return ended(tid); }));
}

TEST(DosThread, SmallStacksAreRaisedToTheFloor) {
    std::atomic<size_t> stackSize{0};
    std::function<void()> work = [&] {
        // The block describes the calling thread, so the question has to be asked from inside the
        // worker.
        TIB* tib = nullptr;
        ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
        EXPECT_EQ(tib->tib_ordinal, DosQueryCurrentThreadId());
        stackSize = static_cast<char*>(tib->tib_pstacklimit) - static_cast<char*>(tib->tib_pstack);
        // Far more than the 4 KiB asked for.
        volatile char big[128 * 1024];
        // Touches all 131072 bytes; on a stack of only 4096 this would run off the end.
        std::memset(const_cast<char*>(big), 1, sizeof big);
    };
    join(start(work, CREATE_READY, 4096));
    EXPECT_GE(stackSize.load(), DOS_STACK_FLOOR);
}

TEST(DosThread, PriorityClassBecomesTheNiceValue) {
    // Each row spoils one argument and keeps the others valid, so the code returned must name that
    // argument. Deltas of 32 and -32 test the range on both sides.
    struct Case {
        ULONG scope, cls;
        LONG delta;
        ULONG id;
        APIRET rc;
    } cases[] = {
        {PRTYS_PROCESS, PRTYC_REGULAR, 0, 0, ERROR_INVALID_SCOPE},
        {PRTYS_THREAD, 9, 0, 0, ERROR_INVALID_PCLASS},
        {PRTYS_THREAD, PRTYC_REGULAR, 32, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_REGULAR, -32, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_REGULAR, 0, 999999, ERROR_INVALID_THREADID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosSetPriority(c.scope, c.cls, c.delta, c.id), c.rc);

    std::atomic<bool> set{false}, stop{false};
    std::function<void()> work = [&] {
        set = true;
        while (!stop)
            DosSleep(1);
    };
    TID tid = start(work);
    ASSERT_TRUE(eventually([&] { return set.load(); }));
    // Lowering a priority is always allowed, so the value must show.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid), NO_ERROR);
    // Nice values run from -20 to 19, so -100 shows that the probe never got as far as reading
    // one.
    std::atomic<int> nice{-100};
    // The probe lowers itself, with id 0 for the calling thread, and then reads its own value,
    // because gettid yields only the caller's kernel id. Linux keeps a nice value for each thread.
    std::function<void()> probe = [&] {
        ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0), NO_ERROR);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    };
    join(start(probe));
    EXPECT_GT(nice.load(), 0);
    stop = true;
    join(tid);
}

TEST(DosThread, InfoBlocksDescribeTheProcess) {
    PIB* pib = nullptr;
    TIB* tib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
    EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(getppid()));
    EXPECT_EQ(pib->pib_hmte, DOS_HMODULE_PROGRAM);
    EXPECT_EQ(tib->tib_ordinal, DosQueryCurrentThreadId());
    std::string program(pib->pib_pchcmd);
    EXPECT_NE(program.find("TestPlatformDos"), std::string::npos) << program;

    const char* path = std::getenv("PATH");
    // Without a PATH there is nothing to look for, so the check counts as met.
    bool found = !path;
    // The environment is a run of terminated strings closed by an empty one. For "A=1", "B=2" the
    // step is 3 + 1 = 4 bytes each, and the loop stops at the empty string.
    for (const char* e = pib->pib_pchenv; *e; e += std::strlen(e) + 1)
        found = found || std::string(e) == std::string("PATH=") + path;
    EXPECT_TRUE(found);
}

TEST(DosThread, BeepChecksItsFrequency) {
    // One frequency below the accepted range, one above it, then one inside.
    EXPECT_EQ(DosBeep(10, 1), ERROR_INVALID_FREQUENCY);
    EXPECT_EQ(DosBeep(40000, 1), ERROR_INVALID_FREQUENCY);
    EXPECT_EQ(DosBeep(100, 1), NO_ERROR);
}
