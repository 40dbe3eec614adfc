// Event semaphores: post counts and their answers, waits and time-outs, a
// wait released by another thread's post, names, references, stale handles.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using dostest::eventually;

namespace {

// The thread entry point takes one untyped pointer, so the callable travels as the address of the
// caller's std::function and is cast back here. Nothing is copied: the object must stay alive
// until the thread has finished calling it.
void runFunction(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
}

// Takes a non-const reference so that a temporary cannot be passed: the new thread uses fn through
// its address after this call has returned. Callers keep fn in their own scope and wait for
// ended() before leaving it.
TID start(std::function<void()>& fn) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, runFunction, &fn, CREATE_READY, 65536), NO_ERROR);
    return tid;
}

// Asks without blocking, so eventually() can poll it. The thread counts as ended once its id is no
// longer known; any other answer gives false.
bool ended(TID tid) {
    return DosWaitThread(&tid, DCWW_NOWAIT) == ERROR_INVALID_THREADID;
}

// The hook runs only inside a wait of its thread: once it has run, that
// thread is registered as a waiter.
std::atomic<bool> hookRan{false};
// A plain function without arguments, so the flag it sets has to live at namespace scope. Waiters
// share that one flag and must therefore be started one after another.
void noteHook() {
    hookRan = true;
}

// Starts a thread that waits on hev without limit and returns once it is
// known to be inside the wait.
TID startWaiter(std::function<void()>& fn, HEV hev, std::atomic<APIRET>& rc) {
    // Cleared before the thread exists. Left over from an earlier waiter, a true value would let
    // the check below pass before the new thread has reached its wait.
    hookRan = false;
    // The callable is stored in the caller's fn and holds rc by reference, so both must outlive
    // the thread. hev is copied because the parameter is gone once this function returns.
    fn = [hev, &rc] {
        DosSetThreadWaitHook(noteHook);
        rc = DosWaitEventSem(hev, SEM_INDEFINITE_WAIT);
    };
    TID tid = start(fn);
    // The alert is there to get the hook run. It needs the id that start() returns, and as the
    // thread may still be on its way to the wait, the result is polled for rather than expected at
    // once.
    DosAlertThread(tid);
    EXPECT_TRUE(eventually([] { return hookRan.load(); }));
    return tid;
}

} // namespace

TEST(DosEventSem, PostCountsAndTheirAnswers) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    // A start value that no call here should return, so the zero below proves that the reset wrote
    // the count even though its answer was not NO_ERROR.
    ULONG count = 99;
    EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0u);

    // Only the first post answers NO_ERROR. The next two report that the semaphore is already
    // posted but still count, which makes 3.
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 3u) << "a wait does not reset";
    // The reset hands back the count from before it took effect, so it gives 3 here, and the waits
    // that follow time out.
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR) << "the first post after a reset";

    // The post just above was number one, so the loop starts at 1 and brings the count exactly to
    // DOS_SEM_MAX_POSTS. The next post is refused and must leave the count at that limit.
    for (ULONG i = 1; i < DOS_SEM_MAX_POSTS; ++i)
        (void)DosPostEventSem(hev);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, DOS_SEM_MAX_POSTS);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);

    // Creating the semaphore in the posted state counts as one post, as the query shows.
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, TRUE), NO_ERROR);
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 0x100, FALSE), ERROR_INVALID_PARAMETER);
}

TEST(DosEventSem, PostFromAnotherThreadReleasesTheWait) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::function<void()> poster = [hev] {
        // The delay makes it likely that the main thread is already waiting when the post comes.
        // The result does not depend on it: a post that came first would leave the semaphore
        // posted and the wait would return at once.
        DosSleep(20);
        (void)DosPostEventSem(hev);
    };
    TID tid = start(poster);
    // A finite limit turns a lost wake-up into ERROR_TIMEOUT instead of a test that never ends.
    EXPECT_EQ(DosWaitEventSem(hev, 20000), NO_ERROR);
    // poster is a local object that the thread is using, so the thread has to be gone before this
    // scope ends.
    ASSERT_TRUE(eventually([&] { return ended(tid); }));
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

// Every thread waiting at the moment of a post is released, even when the
// semaphore is reset again before it runs; and the last close is refused
// while a thread still waits.
TEST(DosEventSem, PostThenResetStillReleasesEveryWaiter) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::function<void()> fa, fb;
    // 99 marks a result not yet written; it differs from NO_ERROR, so a waiter that never returned
    // cannot pass.
    std::atomic<APIRET> ra{99}, rb{99};
    TID a = startWaiter(fa, hev, ra);
    TID b = startWaiter(fb, hev, rb);

    // This handle has a single reference, so this would be the last close. The refusal must leave
    // the semaphore usable, because the post below needs it.
    EXPECT_EQ(DosCloseEventSem(hev), ERROR_SEM_BUSY);
    ASSERT_EQ(DosPostEventSem(hev), NO_ERROR);
    ULONG count = 0;
    // This may run before either waiter has woken. A wait that only looked at the count again
    // would find it cleared and go back to sleep.
    ASSERT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_TRUE(eventually([&] { return ended(a) && ended(b); }));
    EXPECT_EQ(ra.load(), NO_ERROR);
    EXPECT_EQ(rb.load(), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(DosEventSem, NamedSemaphoresAndReferences) {
    HEV hev = 0, again = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\DOSTEST\\ONE", &hev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem("\\sem32\\dostest\\one", &again, 0, FALSE), ERROR_DUPLICATE_NAME);
    ASSERT_EQ(DosOpenEventSem("\\sem32\\DosTest\\One", &again), NO_ERROR);
    EXPECT_EQ(again, hev) << "names are not case-sensitive";

    // With a null name the handle variable is input: it selects the semaphore, and the open adds a
    // reference to it.
    HEV byHandle = hev;
    ASSERT_EQ(DosOpenEventSem(nullptr, &byHandle), NO_ERROR);
    EXPECT_EQ(byHandle, hev);

    // A well-formed name that nobody created is not found, while a name without the prefix, or
    // with nothing after it, is invalid.
    struct Case {
        const char* name;
        APIRET rc;
    } bad[] = {
        {"\\SEM32\\DOSTEST\\NONE", ERROR_SEM_NOT_FOUND},
        {"DOSTEST", ERROR_INVALID_NAME},
        {"\\SEM32\\", ERROR_INVALID_NAME},
    };
    for (const Case& c : bad) {
        HEV h = 0;
        EXPECT_EQ(DosOpenEventSem(c.name, &h), c.rc) << c.name;
    }
    HEV h = 0;
    EXPECT_EQ(DosCreateEventSem("NOPREFIX", &h, 0, FALSE), ERROR_INVALID_NAME);

    // Three references: create and two opens. The semaphore lives until the
    // third close, then its name is free.
    ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\DOSTEST\\ONE", &h), ERROR_SEM_NOT_FOUND);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\DOSTEST\\ONE", &h, 0, FALSE), NO_ERROR);
    EXPECT_NE(h, hev) << "handles are not reused";
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

TEST(DosEventSem, StaleAndForeignHandlesFailCleanly) {
    HEV closed = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &closed, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(closed), NO_ERROR);
    // A handle that was valid once, zero, and a number this test was never given must get the same
    // answer from each service.
    for (HEV hev : {closed, HEV(0), HEV(0xDEADBEEF)}) {
        ULONG count = 0;
        HEV open = hev;
        EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosQueryEventSem(hev, &count), ERROR_INVALID_HANDLE);
        // The handle has to be checked before the wait begins, otherwise this call would block for
        // good.
        EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosOpenEventSem(nullptr, &open), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
    }
}
