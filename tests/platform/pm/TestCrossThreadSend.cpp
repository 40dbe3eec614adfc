// The threads rules of the windowing layer: sends from workers run on the
// owner's thread and return its result, posts never wait, a thread blocked in
// a wait of the base services still serves sends, a destroyed queue fails its
// waiting senders, an exception from inside Qt reaches the message loop, and
// a thread ended inside a window procedure unwinds through the layer.

#include "PmTestFixture.h"
#include "platform/dos/Dos.h"

#include <QEvent>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <stdexcept>
#include <thread>

using namespace pmtest;

namespace {

struct ListFixture : ::testing::Test {
    FrameWithClient window{"PmTestListOwner"};
    HWND list = 0;
    void SetUp() override {
        list = WinCreateWindow(window.client, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 100, 40,
                               window.client, HWND_TOP, 401, nullptr, nullptr);
        ASSERT_NE(list, 0u);
    }
};

struct Insert {
    HWND list;
    const char* text;
    std::atomic<MRESULT> result{0};
    std::atomic<bool> finished{false};
    HEV done = 0;
};

void insertFromWorker(void* arg) {
    auto* in = static_cast<Insert*>(arg);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 200);
    in->result = WinSendMsg(in->list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                            MPFROMP(in->text));
    in->finished = true;
    if (in->done)
        DosPostEventSem(in->done);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

std::string itemText(HWND list, SHORT index) {
    char buf[64];
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(index), sizeof buf),
               MPFROMP(buf));
    return buf;
}

} // namespace

TEST_F(ListFixture, WorkerSendReturnsTheControlsResult) {
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP("first"));
    Insert in{list, "from the worker"};
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, insertFromWorker, &in, 0, 65536), NO_ERROR);
    ASSERT_TRUE(pump([&] { return in.finished.load(); }));
    EXPECT_EQ(in.result.load(), 1u);
    EXPECT_EQ(itemText(list, 1), "from the worker");
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << "ended already: " << rc;
}

// The GUI thread does not touch its queue while the worker posts and
// invalidates; neither call may wait for it.
TEST_F(ListFixture, PostAndInvalidateFromWorkerNeverWait) {
    std::mutex m;
    std::condition_variable cv;
    bool workerDone = false;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            WinPostMsg(window.client, WM_USER + 1, i, 0);
            WinInvalidateRect(window.client, nullptr, TRUE);
        }
        std::lock_guard lock(m);
        workerDone = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return workerDone; }));
    }
    worker.join();
    int seen = 0;
    ASSERT_TRUE(pump([&] {
        for (auto& s : Recorder::get().take({WM_USER + 1}))
            seen += s.posted ? 1 : 0;
        return seen == 50;
    }));
}

// A worker that invalidates a window again and again while the GUI thread
// is busy leaves one update waiting for it, not one for each call; the
// window is painted once the GUI thread is back.
TEST_F(ListFixture, InvalidationsFromAWorkerWaitAsOneForTheWindow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps accounts of its own";
#endif
    struct Paints : QObject {
        std::atomic<int> seen = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            seen += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    pump([] { return false; }, 200);
    PmSeamWidget(window.client)->installEventFilter(&paints);
    const auto inUse = [] { return static_cast<long>(mallinfo2().uordblks); };
    const long before = inUse();
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i) {
            RECTL area{i % 50, 0, i % 50 + 10, 10};
            WinInvalidateRect(window.client, &area, TRUE);
        }
    });
    worker.join();
    EXPECT_LT(inUse() - before, 64 * 1024) << "bytes waiting for the GUI thread";
    EXPECT_TRUE(pump([&] { return paints.seen > 0; }));
    PmSeamWidget(window.client)->removeEventFilter(&paints);
}

struct Waiter {
    const char* name;
    bool semaphore; // else the thread itself is waited for
    friend void PrintTo(const Waiter& w, std::ostream* os) { *os << w.name; }
};

class GuiBlockedInWait : public ListFixture, public ::testing::WithParamInterface<Waiter> {};

// Shutdown waits for a worker in the middle of a send to a window of the
// waiting thread: the wait serves the send, so both complete.
TEST_P(GuiBlockedInWait, StillServesTheWorkersSend) {
    Insert in{list, "served while waiting"};
    if (GetParam().semaphore) {
        ASSERT_EQ(DosCreateEventSem(nullptr, &in.done, 0, FALSE), NO_ERROR);
    }
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, insertFromWorker, &in, 0, 65536), NO_ERROR);
    if (GetParam().semaphore) {
        EXPECT_EQ(DosWaitEventSem(in.done, 20000), NO_ERROR);
        DosCloseEventSem(in.done);
    }
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << "ended already: " << rc;
    EXPECT_TRUE(in.finished);
    EXPECT_EQ(in.result.load(), 0u);
    EXPECT_EQ(itemText(list, 0), "served while waiting");
}

INSTANTIATE_TEST_SUITE_P(Waits, GuiBlockedInWait,
                         ::testing::Values(Waiter{"semaphore", true}, Waiter{"thread", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
std::atomic<int> objectCalls{0};
MRESULT countingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER)
        return ++objectCalls;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
} // namespace

TEST(QueueDestroyed, WaitingSenderGetsFailureAtOnce) {
    gui();
    std::mutex m;
    std::condition_variable cv;
    HWND object = 0;
    bool destroyNow = false, destroyed = false;
    std::thread owner([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "PmTestObject", countingProc, 0, 4);
        HWND h = WinCreateWindow(HWND_OBJECT, "PmTestObject", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                 nullptr, nullptr);
        std::unique_lock lock(m);
        object = h;
        cv.notify_all();
        // Not a wait of the base services: this thread serves nothing meanwhile.
        cv.wait(lock, [&] { return destroyNow; });
        lock.unlock();
        WinDestroyMsgQueue(hmq);
        lock.lock();
        destroyed = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return object != 0; }));
    }
    std::atomic<bool> sent{false};
    std::atomic<MRESULT> result{99};
    std::thread sender([&] {
        result = WinSendMsg(object, WM_USER, 0, 0);
        sent = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PmSeamPendingSends(object) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(PmSeamPendingSends(object), 1u);
    {
        std::lock_guard lock(m);
        destroyNow = true;
        cv.notify_all();
    }
    sender.join();
    owner.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(objectCalls.load(), 0);
    EXPECT_FALSE(WinIsWindow(gui(), object));
    EXPECT_EQ(WinSendMsg(object, WM_USER, 0, 0), 0u);
}

namespace {
int paintsToFail = 1;
MRESULT throwingPaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT && paintsToFail > 0) {
        --paintsToFail;
        throw std::runtime_error("paint failed");
    }
    return recordingProc(hwnd, msg, mp1, mp2);
}
} // namespace

TEST(QtBoundary, ExceptionFromPaintReachesTheLoopWhichGoesOn) {
    FrameWithClient window("PmTestThrowingPaint", throwingPaintProc);
    WinUpdateWindow(window.client);
    QMSG qmsg;
    EXPECT_THROW(WinGetMsg(gui(), &qmsg, 0, 0, 0), std::runtime_error);
    WinPostMsg(window.client, WM_USER + 7, 0, 0);
    ASSERT_TRUE(WinGetMsg(gui(), &qmsg, 0, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_USER + 7u);
    EXPECT_EQ(paintsToFail, 0);
}

namespace {
struct WorkerLog {
    std::mutex m;
    std::vector<ULONG> posted;
    std::vector<ULONG> timers;
    bool quitSeen = false;
};
WorkerLog workerLog;
MRESULT workerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 2)
        return static_cast<MRESULT>(mp1) * 2;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
} // namespace

// A worker with a queue of its own runs a message loop like the GUI thread's:
// it gets posted messages, timer messages and sends, and a WM_QUIT posted
// without a window to its own queue ends its loop.
TEST(WorkerQueue, ReceivesPostedSentAndTimerMessages) {
    gui();
    std::atomic<HWND> object{0};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 200);
        WinRegisterClass(hab, "PmTestWorker", workerProc, 0, 4);
        HWND h = WinCreateWindow(HWND_OBJECT, "PmTestWorker", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                 nullptr, nullptr);
        WinStartTimer(hab, h, 5, 5);
        object = h;
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0)) {
            std::lock_guard lock(workerLog.m);
            if (q.msg == WM_TIMER) {
                workerLog.timers.push_back(SHORT1FROMMP(q.mp1));
                if (workerLog.timers.size() == 2)
                    WinStopTimer(hab, h, 5);
            } else if (q.msg == WM_USER + 1) {
                workerLog.posted.push_back(static_cast<ULONG>(q.mp1));
                if (q.mp1 == 3)
                    WinPostMsg(0, WM_QUIT, 0, 0);
            }
            WinDispatchMsg(hab, &q);
        }
        std::lock_guard lock(workerLog.m);
        workerLog.quitSeen = q.msg == WM_QUIT && q.hwnd == 0;
        WinDestroyMsgQueue(hmq);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!object && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(object.load(), 0u);
    EXPECT_EQ(WinSendMsg(object, WM_USER + 2, 21, 0), 42u) << "the worker's procedure answered";
    for (ULONG i = 1; i <= 3; ++i) {
        // The timer messages first, so that the loop ends after all three.
        if (i == 3)
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard lock(workerLog.m);
                    if (workerLog.timers.size() >= 2)
                        break;
                }
                std::this_thread::yield();
            }
        WinPostMsg(object, WM_USER + 1, i, 0);
    }
    worker.join();
    EXPECT_EQ(workerLog.posted, (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(workerLog.timers, (std::vector<ULONG>{5, 5}));
    EXPECT_TRUE(workerLog.quitSeen);
}

namespace {
HEV procEntered = 0;
HEV neverPosted = 0;
MRESULT blockingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER || msg == WM_DESTROY) {
        DosPostEventSem(procEntered);
        DosWaitEventSem(neverPosted, SEM_INDEFINITE_WAIT);
        return 1;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Owner {
    bool destroys; // else it waits for messages and serves a send
    std::atomic<HWND> object{0};
    HEV ready = 0;
};

void ownObjectWindow(void* arg) {
    auto* owner = static_cast<Owner*>(arg);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "PmTestBlocking", blockingProc, 0, 4);
    owner->object = WinCreateWindow(HWND_OBJECT, "PmTestBlocking", "", 0, 0, 0, 0, 0, 0, HWND_TOP,
                                    0, nullptr, nullptr);
    DosPostEventSem(owner->ready);
    if (owner->destroys)
        WinDestroyWindow(owner->object);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyMsgQueue(hmq);
}

struct Blocked {
    const char* name;
    bool destroys;
    friend void PrintTo(const Blocked& b, std::ostream* os) { *os << b.name; }
};
} // namespace

class KilledOwner : public ::testing::TestWithParam<Blocked> {};

// A thread that is ended while the layer calls its window procedure unwinds
// through the layer (a swallowed unwinding ends the process); a sender
// waiting for it gets failure.
TEST_P(KilledOwner, UnwindsThroughTheLayer) {
    gui();
    ASSERT_EQ(DosCreateEventSem(nullptr, &procEntered, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &neverPosted, 0, FALSE), NO_ERROR);
    Owner owner{GetParam().destroys};
    ASSERT_EQ(DosCreateEventSem(nullptr, &owner.ready, 0, FALSE), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, ownObjectWindow, &owner, 0, 65536), NO_ERROR);
    ASSERT_EQ(DosWaitEventSem(owner.ready, 20000), NO_ERROR);
    ASSERT_NE(owner.object.load(), 0u);
    std::thread killer([&] {
        if (DosWaitEventSem(procEntered, 20000) == NO_ERROR)
            DosKillThread(tid);
    });
    if (!owner.destroys) {
        EXPECT_EQ(WinSendMsg(owner.object, WM_USER, 0, 0), 0u);
    }
    killer.join();
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << "ended already: " << rc;
    // The thread's queue, and with it its window, goes as the thread leaves,
    // which may be just after the wait saw it end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (WinIsWindow(gui(), owner.object) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(WinIsWindow(gui(), owner.object));
    for (HEV h : {procEntered, neverPosted, owner.ready})
        DosCloseEventSem(h);
}

INSTANTIATE_TEST_SUITE_P(Blocked, KilledOwner,
                         ::testing::Values(Blocked{"servingASend", false},
                                           Blocked{"destroyingItsWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });
