// Timers deliver WM_TIMER with their id to their window.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/base/OVioException.h"
#include "lib/pm/OTimer.h"

using namespace libpm;

namespace {

TEST_F(AppTest, TimerDeliversItsIdUntilStopped) {
    RecordingFrame frame;
    frame.create("LibPmTimed");
    // The timer has id 7 and period 10 for the first window. The id has to come back in every
    // tick.
    OTimer timer(frame, 7, 10);
    ASSERT_TRUE(timer.start());
    // Two ticks are awaited, since a single one would not show that the timer repeats.
    ASSERT_TRUE(runUntil([&] { return frame.count(WM_TIMER) >= 2; }));
    for (const Received& r : frame.received) {
        if (r.msg == WM_TIMER) {
            // WM_TIMER carries the timer's id in the low half of mp1.
            EXPECT_EQ(SHORT1FROMMP(r.mp1), 7);
        }
    }
    timer.stop();
    EXPECT_FALSE(timer.isRunning());

    // Started again for another window, with a new period.
    RecordingFrame other;
    other.create("LibPmTimedToo");
    timer.setWindow(other);
    // The period given here replaces the 10 from the constructor.
    ASSERT_TRUE(timer.start(5));
    ASSERT_TRUE(runUntil([&] { return other.count(WM_TIMER) >= 1; }));
}

TEST(OTimer, NeedsTheApplication) {
    TempDir dir;
    LibraryMessages messages(dir);
    // This is a plain TEST without the application fixture, so start() has to throw and must leave
    // the timer stopped.
    OTimer timer(HWND(0), 1, 10);
    EXPECT_THROW(timer.start(), OVioException);
    EXPECT_FALSE(timer.isRunning());
}

} // namespace
