// The guarded message loop: what is thrown while a message is handled is
// shown in a box, and the severity decides whether the loop goes on.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/base/OVioException.h"
#include "lib/pm/OPMException.h"

#include <string>

using namespace libpm;

namespace {

// Private messages, counted up from WM_USER to stay clear of the system's own numbers.
constexpr ULONG WM_THROW = WM_USER + 1;
constexpr ULONG WM_MARK = WM_USER + 2;
constexpr ULONG WM_REPAINT = WM_USER + 3;

// A library object that is no exception. Its class name is what the box is expected to show, as
// "L200:Stray".
class Stray : public PXTObject {
public:
    const char* className() const override { return "Stray"; }
};

// The digit in a name is the severity passed as the exception's last argument; noText has severity
// 1 and a null text.
enum class Thrown { vio0, vio1, pm1, noText, vio2, vio3, object, foreign };

void throwIt(Thrown what) {
    switch (what) {
    case Thrown::vio0:
        throw OVioException("boom", 0, 0);
    case Thrown::vio1:
        throw OVioException("boom", 5, 1);
    case Thrown::pm1:
        throw OPMException("window", 0, 1);
    case Thrown::noText:
        throw OVioException(nullptr, 0, 1);
    case Thrown::vio2:
        throw OVioException("boom", 0, 2);
    case Thrown::vio3:
        throw OVioException("boom", 0, 3);
    case Thrown::object:
        throw Stray();
    case Thrown::foreign:
        throw 42;
    }
}

struct Case {
    const char* name;
    Thrown thrown;
    const char* box; // null: no box
    bool goesOn;
};

// Built on AppTest, so each parameter gets its own application object and message file.
class GuardedLoop : public AppTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GuardedLoop, ShowsWhatWasThrownAndDecidesByItsSeverity) {
    const Case& c = GetParam();
    RecordingFrame frame;
    frame.create("LibPmThrower");
    // The exception leaves the client's handleMessage(), so it has to travel out through the
    // dispatch of the message to reach the loop.
    frame.reactions[WM_THROW] = [&](MPARAM, MPARAM) { throwIt(c.thrown); };
    // Queued before the loop starts, because the box opens inside run() and the test cannot answer
    // it from there.
    PmSeamAnswerMessageBoxes({MBID_OK});

    // The order matters: WM_MARK is handled if the loop survives the throw, and WM_QUIT then ends
    // it. If the loop stops at the throw, WM_MARK is never counted. run() returns 0 both ways.
    WinPostMsg(frame.clientWindow(), WM_THROW, 0, 0);
    WinPostMsg(frame.clientWindow(), WM_MARK, 0, 0);
    WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
    EXPECT_EQ(app->run(), 0);

    EXPECT_EQ(frame.count(WM_MARK), c.goesOn ? 1 : 0) << "the loop went on";
    std::vector<PmSeamMessageBox> boxes = PmSeamMessageBoxes();
    if (!c.box) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "L205");
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].style, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

// A box holds the thrown text, a line feed and message 200 with the class name put in. Severity 2
// adds L201 and L202; L202 appears in each box after which the loop ends. A foreign value has no
// class name, so L204 replaces both text and class. The case names become part of the test names
// and must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Thrown, GuardedLoop,
    ::testing::Values(Case{"Severity0", Thrown::vio0, "boom\nL200:OVioException", true},
                      Case{"Severity1", Thrown::vio1, "boom\nL200:OVioException", true},
                      Case{"WindowingFailure", Thrown::pm1, "window\nL200:OPMException", true},
                      Case{"WithoutText", Thrown::noText, "\nL200:OVioException", true},
                      Case{"Severity2", Thrown::vio2, "boom\nL200:OVioException\nL201L202", false},
                      Case{"Severity3", Thrown::vio3, nullptr, false},
                      Case{"LibraryObject", Thrown::object, "L203\nL200:StrayL202", false},
                      Case{"ForeignValue", Thrown::foreign, "L204L202", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A paint runs inside the toolkit; what it throws still reaches the loop.
TEST_F(AppTest, AThrowingPaintIsReportedAndTheLoopGoesOn) {
    RecordingFrame frame;
    frame.create("LibPmPainter");
    frame.place(120, 30, true);
    // Painted once on screen before the paints start to throw.
    ASSERT_TRUE(runUntil([&] { return frame.count(WM_PAINT) > 0; }));
    // Throws a single time. A later paint, for instance once the box has closed, goes on to the
    // normal handling, so exactly one box is expected.
    bool thrown = false;
    frame.reactions[WM_PAINT] = [&](MPARAM, MPARAM) {
        if (thrown)
            return;
        thrown = true;
        throw OVioException("paint", 0, 1);
    };
    // WinUpdateWindow() paints within the handling of this message, so the exception must pass
    // through both the paint and the posted message, and does so before WM_MARK is reached.
    frame.reactions[WM_REPAINT] = [&](MPARAM, MPARAM) { WinUpdateWindow(frame.clientWindow()); };
    PmSeamAnswerMessageBoxes({MBID_OK});

    WinPostMsg(frame.clientWindow(), WM_REPAINT, 0, 0);
    WinPostMsg(frame.clientWindow(), WM_MARK, 0, 0);
    WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
    EXPECT_EQ(app->run(), 0);

    EXPECT_TRUE(thrown);
    EXPECT_EQ(frame.count(WM_MARK), 1);
    std::vector<PmSeamMessageBox> boxes = PmSeamMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "paint\nL200:OVioException");
}

// Without its message file the loop still tells the user something.
TEST_F(AppTest, AMissingMessageFileStillGivesABox) {
    // Replaces the file name the fixture has set; the fixture's destructor puts back the one from
    // before the test.
    libraryMessageFile.setText(dir.file("MISSING.MSG").c_str());
    RecordingFrame frame;
    frame.create("LibPmNoMessages");
    frame.reactions[WM_THROW] = [](MPARAM, MPARAM) { throw OVioException("boom", 0, 1); };
    PmSeamAnswerMessageBoxes({MBID_OK});
    WinPostMsg(frame.clientWindow(), WM_THROW, 0, 0);
    WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
    EXPECT_EQ(app->run(), 0);
    std::vector<PmSeamMessageBox> boxes = PmSeamMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind() from position 0 tests for a beginning. The wording around the class name is left
    // open, because message 200 cannot be read from the file here.
    EXPECT_EQ(boxes[0].text.rfind("boom\n", 0), 0u);
    EXPECT_NE(boxes[0].text.find("OVioException"), std::string::npos);
    EXPECT_FALSE(boxes[0].title.empty());
}

} // namespace
