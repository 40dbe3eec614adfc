// Message boxes and the windowing exception's report.

#include "LibPmFixture.h"

#include "lib/pm/OMsgs.h"
#include "lib/pm/OPMException.h"

#include <string>

using namespace libpm;

namespace {

// Has each message box answered in advance and then compares what was recorded: title, text and
// style. The fixture registers two strings before each test and leaves `missingId` out of the
// table, so the same calls can be made with a lookup that works and one that fails. A case clears
// the recorded boxes, queues an answer, makes its call and reads the boxes back. The exception's
// report goes the same way, except that the windowing layer's pending errors are emptied first,
// because `display()` puts them into the text.
constexpr ULONG titleId = 9700;
constexpr ULONG textId = 9701;
constexpr ULONG missingId = 9702;

// `msgs` is constructed with the fixture, before `SetUp` has registered the strings. The tests
// still get the loaded texts, so ids are looked up at the time of each call and not when the
// object is built.
class BoxTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        static const StringEntry strings[] = {{titleId, "Loaded title"}, {textId, "Loaded text"}};
        ASSERT_EQ(PmRegisterStringTable(0, strings, 2), NO_ERROR);
    }
    // Nothing the windowing layer recorded before counts for the next report.
    void forgetErrors() {
        // The last error is asked for first, then the loop takes error blocks until none is left.
        // Each block is handed back with `WinFreeErrorInfo`, since the caller owns what
        // `WinGetErrorInfo` returns.
        WinGetLastError(app->hab());
        while (PERRINFO info = WinGetErrorInfo(app->hab()))
            WinFreeErrorInfo(info);
    }
    OMsgs msgs{0, HWND_DESKTOP, HWND_DESKTOP};
};

// Styles are compared whole, so an added or dropped flag fails the case. The yes/no boxes carry no
// `MB_MOVEABLE`, which is why their style is written out in the rows.
constexpr ULONG warningStyle = MB_OK | MB_WARNING | MB_MOVEABLE;
constexpr ULONG informationStyle = MB_OK | MB_INFORMATION | MB_MOVEABLE;

TEST_F(BoxTest, BoxesTheirTitlesAndAnswers) {
    // `answer` is what the box is told to return and `result` is what the method must make of it.
    // `warning` passes `MBID_OK` through, while `askYesNo` turns `MBID_YES` into TRUE and
    // `MBID_NO` into FALSE. The missing title row queues `MBID_YES` and still expects FALSE, so
    // the value can't have come from a box.
    struct Case {
        const char* name;
        std::function<ULONG(OMsgs&)> show;
        ULONG answer;
        ULONG result;
        const char* title; // null: no box
        const char* text;
        ULONG style;
    } cases[] = {
        {"warning", [](OMsgs& m) { return m.warning("T", "x"); }, MBID_OK, MBID_OK, "T", "x",
         warningStyle},
        {"warning, default title", [](OMsgs& m) { return m.warning("x"); }, MBID_OK, MBID_OK,
         "L101", "x", warningStyle},
        {"information, default title", [](OMsgs& m) { return m.information("x"); }, MBID_OK,
         MBID_OK, "L100", "x", informationStyle},
        {"a lookup's own text with the default title",
         [](OMsgs& m) { return m.warning(libraryMessage(205).getText()); }, MBID_OK, MBID_OK,
         "L101", "L205", warningStyle},
        {"warning from strings", [](OMsgs& m) { return m.warning(titleId, textId); }, MBID_OK,
         MBID_OK, "Loaded title", "Loaded text", warningStyle},
        {"information from a string", [](OMsgs& m) { return m.information(textId); }, MBID_OK,
         MBID_OK, "L100", "Loaded text", informationStyle},
        {"yes", [](OMsgs& m) { return m.askYesNo("Q", "sure?"); }, MBID_YES, TRUE, "Q", "sure?",
         MB_YESNO | MB_QUERY},
        {"no", [](OMsgs& m) { return m.askYesNo("Q", "sure?"); }, MBID_NO, FALSE, "Q", "sure?",
         MB_YESNO | MB_QUERY},
        {"yes from strings", [](OMsgs& m) { return m.askYesNo(titleId, textId); }, MBID_YES, TRUE,
         "Loaded title", "Loaded text", MB_YESNO | MB_QUERY},
        {"a missing title shows nothing", [](OMsgs& m) { return m.askYesNo(missingId, textId); },
         MBID_YES, FALSE, nullptr, "", 0},
        {"a missing text shows nothing", [](OMsgs& m) { return m.warning(missingId); }, MBID_OK, 0,
         nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes first so that the count below covers this case alone. The answer has to
        // be queued before the call, which doesn't return until its box is answered.
        PmSeamClearMessageBoxes();
        PmSeamAnswerMessageBoxes({c.answer});
        EXPECT_EQ(c.show(msgs), c.result);
        std::vector<PmSeamMessageBox> boxes = PmSeamMessageBoxes();
        // `continue` leaves before `boxes[0]` is read, as there is no element to read here.
        if (!c.title) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        // An ASSERT, because indexing an empty vector is undefined. It ends the whole test, so the
        // later rows don't run after a failure here.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].style, c.style);
    }
}

TEST_F(BoxTest, LoadStringNeedsAtLeastOneCharacter) {
    char buffer[OMsgs::textRoom];
    EXPECT_TRUE(msgs.loadString(textId, sizeof buffer, buffer));
    EXPECT_STREQ(buffer, "Loaded text");
    EXPECT_FALSE(msgs.loadString(missingId, sizeof buffer, buffer));
}

TEST_F(BoxTest, TheWindowingExceptionsReport) {
    // The part every report shares: the library's heading, an empty location with number 0, since
    // no row passes either, and the code -1 that all rows use.
    const std::string head = "L190\nlocation=;number=0;class=OPMException;code=-1;";
    // The code is printed in decimal and holds severity and error number together, so it is built
    // with `PMERRORID` and not from the error number alone.
    const std::string invalidWindow =
        "pmcode=" + std::to_string(PMERRORID(SEVERITY_ERROR, PMERR_INVALID_HWND)) +
        ";pmtexts=The window handle is not valid.;";
    // `make` is a function so that each exception is built inside the loop, ahead of the error
    // handling there. A null text and a missing string differ: null falls back to the heading
    // L190, while an id that isn't found leaves the text empty.
    struct Case {
        const char* name;
        std::function<OPMException()> make;
        bool pendingError;
        std::string report;
        const char* textAfter;
    } cases[] = {
        {"a text and a pending error", [] { return OPMException("it broke", -1); }, true,
         head + invalidWindow + "text:\nit broke", "it broke"},
        {"nothing pending", [] { return OPMException("it broke", -1); }, false,
         head + "pmcode=0;pmtexts=;text:\nit broke", "it broke"},
        {"no text", [] { return OPMException(nullptr, -1); }, false,
         head + "pmcode=0;pmtexts=;text:\nL190", "L190"},
        {"a loaded string", [] { return OPMException(textId, -1, 1, 0); }, false,
         head + "pmcode=0;pmtexts=;text:\nLoaded text", "Loaded text"},
        {"a missing string: the empty text", [] { return OPMException(missingId, -1, 1, 0); },
         false, head + "pmcode=0;pmtexts=;text:\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. Errors that a failed string lookup may leave are forgotten after the
        // exception exists, and the wanted one is raised only then. The report can therefore show
        // it only if `display()` collects pending errors itself, not the constructor.
        OPMException e = c.make();
        forgetErrors();
        // No window has this handle, so the call fails and leaves `PMERR_INVALID_HWND` pending.
        if (c.pendingError)
            WinDestroyWindow(0x7FFFFFF0);
        PmSeamClearMessageBoxes();
        PmSeamAnswerMessageBoxes({MBID_OK});
        e.display();
        std::vector<PmSeamMessageBox> boxes = PmSeamMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Note!");
        EXPECT_EQ(boxes[0].text, c.report);
        EXPECT_EQ(boxes[0].style, warningStyle);
        EXPECT_STREQ(e.text.getText(), c.textAfter);
    }
}

TEST_F(BoxTest, CopiesKeepEverything) {
    // The numbers 3, 2 and 9 differ from one another, so a copy that swaps code, severity and
    // location number is caught.
    OPMException original(textId, 3, 2, 0, "here", 9);
    OPMException copy(original);
    EXPECT_STREQ(copy.text.getText(), "Loaded text");
    EXPECT_EQ(copy.stringId, textId);
    EXPECT_EQ(copy.errorCode, 3);
    EXPECT_EQ(copy.severity, 2);
    EXPECT_STREQ(copy.location.getText(), "here");
    EXPECT_EQ(copy.locationNumber, 9);
    EXPECT_STREQ(copy.className(), "OPMException");
}

} // namespace
