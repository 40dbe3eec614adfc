// A thread started with its own message queue can post to it and send to the
// windows of the main thread.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/base/OThread.h"
#include "platform/dos/Dos.h"

#include <atomic>

using namespace libpm;

namespace {

constexpr ULONG WM_ASK = WM_USER + 10;
constexpr ULONG WM_TELL = WM_USER + 11;

// Runs on the second thread and keeps its findings in fields. The plain ones are written before
// done is set and read by the test only after it has seen done, so the atomic flag orders the
// accesses.
class Worker {
public:
    explicit Worker(HWND target) : target(target) {}
    int work() {
        QMSG message{};
        // True only if the queue accepts the message and gives it back with mp2 still 2. The
        // thread without a queue must fail here.
        postedToSelf = WinPostMsg(NULLHANDLE, WM_USER, 1, 2) &&
                       WinPeekMsg(0, &message, NULLHANDLE, 0, 0, PM_REMOVE) &&
                       message.msg == WM_USER && message.mp2 == 2;
        WinSendMsg(target, WM_ASK, 0, 0);
        // The send returns once the window's thread has handled it.
        answeredOn = handledOn.load();
        told = WinPostMsg(target, WM_TELL, 0, 0);
        done = true;
        return 0;
    }

    HWND target;
    BOOL postedToSelf = FALSE;
    std::atomic<TID> handledOn{0};
    TID answeredOn = 0;
    BOOL told = FALSE;
    std::atomic<bool> done{false};
};

TEST_F(AppTest, AThreadWithItsOwnQueue) {
    RecordingFrame frame;
    frame.create("LibPmAsked");
    TID mainThread = DosQueryCurrentThreadId();
    // The reaction is installed once for both rounds and finds the worker through this pointer, so
    // it must be set before the thread starts.
    Worker* current = nullptr;
    frame.reactions[WM_ASK] = [&](MPARAM, MPARAM) {
        current->handledOn = DosQueryCurrentThreadId();
    };
    struct Case {
        BOOL pmQueue;
        BOOL postsToItself;
    } cases[] = {{TRUE, TRUE}, {FALSE, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pmQueue ? "with a queue" : "without a queue");
        frame.received.clear();
        Worker worker(frame.clientWindow());
        current = &worker;
        OThread<Worker> thread(&worker, &Worker::work, 65535, c.pmQueue);
        ASSERT_TRUE(thread.start());
        // The main thread has to handle messages here: the worker's send blocks until WM_ASK is
        // handled, so calling wait() first would leave both threads waiting for each other.
        ASSERT_TRUE(runUntil([&] { return worker.done && frame.count(WM_TELL) == 1; }));
        thread.wait();
        EXPECT_EQ(worker.postedToSelf, c.postsToItself);
        EXPECT_EQ(worker.answeredOn, mainThread) << "the send ran on the main thread";
        EXPECT_TRUE(worker.told);
    }
}

} // namespace
