// Frames: creation and its failures, placing, dragging, and presentation
// parameters.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/pm/OListBox.h"
#include "lib/pm/OPMException.h"

#include <cstring>
#include <string>

using namespace libpm;

namespace {

// Follows a frame from `create` to `destroy` and compares the windows themselves with what the
// object keeps in `swp` and in its handles. `RecordingFrame` lists the messages its client
// receives, and the tests count them to see what was sent and how often. Dragging is scripted
// beforehand, so no pointer is needed. This helper turns the outcome of `create` into a text: the
// exception's own text names the step that failed, and "created" means that none did.
std::string createFailure(RecordingFrame& frame, const char* className) {
    try {
        frame.create(className);
    } catch (const OPMException& e) {
        return e.text.getText();
    }
    return "created";
}

TEST_F(AppTest, CreateMakesAHiddenFrameWithABoundClient) {
    RecordingFrame frame(FCF_TITLEBAR | FCF_BORDER);
    frame.create("LibPmFrame");
    HWND client = frame.clientWindow();
    ASSERT_NE(frame.frameWindow(), 0u);
    ASSERT_NE(client, 0u);
    // `hwnd` is the client, not the frame around it; the frame has its own accessor.
    EXPECT_EQ(HWND(frame.hwnd), client);
    EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame.frameWindow());
    // The window word is compared as a bare address. In a class with several bases the address of
    // a base part can differ from that of the whole object, so the cast to `OCommandHandler*` must
    // match the pointer type that was stored.
    EXPECT_EQ(WinQueryWindowPtr(client, QWL_USER), static_cast<OCommandHandler*>(&frame));
    // WM_CREATE is sent while the window is being made, so the object has to be bound by then to
    // receive it.
    EXPECT_EQ(frame.count(WM_CREATE), 1);
    EXPECT_FALSE(WinIsWindowVisible(frame.frameWindow()));
    char title[64] = {};
    WinQueryWindowText(frame.frameWindow(), sizeof title, title);
    EXPECT_STREQ(title, "LibPmFrame") << "no title: the class name";
    frame.setTitle("Ring Tracker");
    WinQueryWindowText(frame.frameWindow(), sizeof title, title);
    EXPECT_STREQ(title, "Ring Tracker");
}

TEST_F(AppTest, CreateFailuresNameTheirStep) {
    RecordingFrame noClass;
    EXPECT_EQ(createFailure(noClass, ""), "L132");
    RecordingFrame noParent;
    // No window has this handle. The class name is fine here, so the failure comes from a later
    // step than the one above, and no frame handle is left behind.
    noParent.setParent(0x7FFFFFF0);
    EXPECT_EQ(createFailure(noParent, "LibPmOrphan"), "L133");
    EXPECT_EQ(noParent.frameWindow(), 0u);
}

TEST_F(AppTest, FramesThatWereNeverCreatedIgnorePlacing) {
    RecordingFrame frame;
    // Without a window even the record stays as it was, so `swp.cx` is 0 and not 10.
    frame.setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE, 10, 10, 10, 10);
    frame.show();
    frame.close();
    frame.destroy();
    EXPECT_EQ(frame.swp.cx, 0);
    EXPECT_EQ(frame.frameWindow(), 0u);
}

TEST_F(AppTest, CenterUsesTheSizeInTheRecord) {
    RecordingFrame frame;
    frame.create("LibPmCentered");
    // The sizes come in the order height, width, y, x: 100 is the height and 200 the width, as the
    // checks below show. The record in `swp` has to be updated here, because `center()` works from
    // it.
    frame.setWindowPos(HWND_TOP, SWP_SIZE, 100, 200, 0, 0);
    EXPECT_EQ(frame.swp.cx, 200);
    frame.center();
    SWP swp{};
    WinQueryWindowPos(frame.frameWindow(), &swp);
    EXPECT_EQ(swp.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - 200) / 2);
    EXPECT_EQ(swp.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 100) / 2);
    EXPECT_EQ(swp.cx, 200);
    EXPECT_EQ(swp.cy, 100);
}

TEST_F(AppTest, TrackMoveMovesWhenAcceptedAndAlwaysShows) {
    // An accepted drag ends at x 200 + 30 = 230 and y 300 - 20 = 280. A refused one stays at 200,
    // 300, yet the frame, hidden since `create`, is visible afterwards in both cases.
    struct Case {
        LONG dx, dy;
        BOOL accept;
        LONG movedX, movedY;
    } cases[] = {{30, -20, TRUE, 30, -20}, {30, -20, FALSE, 0, 0}};
    for (const Case& c : cases) {
        RecordingFrame frame;
        frame.create("LibPmDragged");
        frame.setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE, 40, 160, 300, 200);
        // The outcome of the drag has to be set before `trackMove()`, which asks for it during the
        // call.
        PmSeamTrackRect(c.dx, c.dy, c.accept);
        frame.trackMove();
        SWP swp{};
        WinQueryWindowPos(frame.frameWindow(), &swp);
        EXPECT_EQ(swp.x, 200 + c.movedX);
        EXPECT_EQ(swp.y, 300 + c.movedY);
        EXPECT_EQ(swp.cx, 160);
        EXPECT_TRUE(WinIsWindowVisible(frame.frameWindow()));
    }
}

TEST_F(AppTest, PresentationParametersRoundTrip) {
    RecordingFrame frame;
    frame.create("LibPmColours");
    // "8." and 77 letters make 79 characters, the longest name here that comes back whole. The
    // other has 122 and is cut to its first 79, which leaves room for the terminator.
    std::string longest = "8." + std::string(77, 'H');
    std::string tooLong = "9." + std::string(120, 'W');
    struct Case {
        LONG foreground, background;
        std::string font, kept;
    } cases[] = {
        {0x00FF0000, 0x000000FF, "10.Helv", "10.Helv"},
        {0x00102030, 0x00C0C0C0, longest, longest},
        {0x00000008, 0x00FFFFFF, tooLong, tooLong.substr(0, 79)},
    };
    for (const Case& c : cases) {
        PresParams in{};
        in.foreground = c.foreground;
        in.background = c.background;
        // A record from a damaged settings file need not hold a terminator.
        std::memset(in.font, 'x', sizeof in.font);
        // The copy is limited to the field, and the zero is written only if it still fits. A name
        // that fills the field therefore goes in without an end, and `setPresParams` must not read
        // past the array to look for one.
        std::memcpy(in.font, c.font.data(), std::min(c.font.size(), sizeof in.font));
        if (c.font.size() < sizeof in.font)
            in.font[c.font.size()] = 0;
        frame.setPresParams(in);
        PresParams out{};
        frame.getPresParams(out);
        EXPECT_EQ(out.foreground, c.foreground);
        EXPECT_EQ(out.background, c.background);
        EXPECT_EQ(std::string(out.font), c.kept);
    }
}

// A font that someone else sets on a control, which tells its object
// nothing, is read whole, however short the font the object last knew.
TEST_F(AppTest, AFontSetFromOutsideIsReadWhole) {
    RecordingFrame holder;
    holder.create("LibPmFontHolder");
    OListBox list(1, holder.clientWindow(), 0, FALSE);
    list.create(0, 0, 200, 100);
    // Gives the object a short font first. If the later read were limited to the length of this
    // name, "12.DejaVu Sans Mono" would come back cut.
    list.setFont("8.Helv");
    char outside[] = "12.DejaVu Sans Mono";
    // Set on the window directly, past the object. `sizeof` counts the array with its terminator,
    // which belongs to the value.
    ASSERT_TRUE(WinSetPresParam(list.hwnd, PP_FONTNAMESIZE, sizeof outside, outside));
    PresParams out{};
    list.getPresParams(out);
    EXPECT_STREQ(out.font, outside);
}

// A new font tells the parent its own size again, so that it can lay out.
TEST_F(AppTest, ANewFontSendsTheParentItsSize) {
    RecordingFrame outer;
    outer.create("LibPmOuter");
    outer.place(300, 120, false);
    RecordingFrame inner;
    inner.setParent(outer.clientWindow());
    inner.create("LibPmInner");
    // Placing the outer frame has already produced size messages; they are dropped so that only
    // those caused by the font count.
    outer.received.clear();

    inner.setFont("12.Helv");
    ASSERT_EQ(outer.count(WM_SIZE), 1);
    // The count above makes sure that this loop checks a message at all; otherwise it could pass
    // without comparing anything. The new size is in the second parameter, width first.
    for (const Received& r : outer.received) {
        if (r.msg == WM_SIZE) {
            EXPECT_EQ(r.mp2, MPFROM2SHORT(300, 120));
        }
    }
    EXPECT_STREQ(inner.queryFont(), "12.Helv");

    // An attribute other than the font is accepted too, with result 1, but it must not make the
    // parent lay out again.
    outer.received.clear();
    EXPECT_EQ(inner.handleMessage(WM_PRESPARAMCHANGED, 99, 0), 1u) << "any attribute is handled";
    EXPECT_EQ(outer.count(WM_SIZE), 0);
}

TEST_F(AppTest, DestroyTakesTheWindowsAway) {
    RecordingFrame frame;
    frame.create("LibPmDestroyed");
    // Both handles are copied beforehand, as they are needed to ask about the windows once the
    // frame has let go of them.
    HWND frameWindow = frame.frameWindow();
    HWND client = frame.clientWindow();
    frame.destroy();
    EXPECT_FALSE(WinIsWindow(app->hab(), frameWindow));
    EXPECT_FALSE(WinIsWindow(app->hab(), client));
    EXPECT_EQ(frame.count(WM_DESTROY), 1);
}

} // namespace
