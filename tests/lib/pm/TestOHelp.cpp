// Help: creating and associating an instance, its failures, and the panels
// each command shows.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/pm/OHelp.h"
#include "lib/pm/OPMException.h"

#include <fstream>
#include <string>

using namespace libpm;

namespace {

// Gives a window its help and checks which panel a command brings up. The tables are registered
// from memory and the help file is written for each test, so `initialize` finds both as in a
// program. An `OHelp` can show nothing until `initialize` has succeeded, keeps its instance while
// the window stays the same, and changes it for another window. What is shown is read back from
// the help instance itself.
constexpr USHORT tableId = 11900;
// The row says that window 1 uses subtable 11901 and has panel 10000 as its extended help. A row
// of zeros ends the table, and the subtable ends the same way.
const HELPTABLE helpTable[] = {{1, 11901, 10000}, {0, 0, 0}};
const HELPSUBTABLE helpSubTable[] = {{1002, 10000}, {0, 0}};

class HelpTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        static const ResourceEntry entries[] = {helpTableResource(tableId, helpTable),
                                                helpSubTableResource(11901, helpSubTable)};
        ASSERT_EQ(PmRegisterResources(0, entries, 2), NO_ERROR);
        helpFile = dir.file("TEST.HLP");
        std::ofstream out(helpFile);
        out << ".title Test Help\n";
        for (int panel : {10000, 10001, 10006})
            out << ".panel " << panel << " Panel " << panel << "\nText of " << panel << ".\n";
        // Closed here so that the text has left the stream's buffer before a test opens the file.
        out.close();
        frame.create("LibPmHelped");
    }

    // Gives the exception's text, or a fixed text if nothing was thrown. `code` is written only
    // when there was an exception, so callers set it to a known value first.
    static std::string failure(const std::function<void()>& call, LONG* code = nullptr) {
        try {
            call();
        } catch (const OPMException& e) {
            if (code)
                *code = e.errorCode;
            return e.text.getText();
        }
        return "no exception";
    }

    std::string helpFile;
    // The 1 is the window id that the help table's row is keyed by.
    RecordingFrame frame{0, 1};
};

TEST_F(HelpTest, ShowHelpBeforeInitializeIsRefusedEveryTime) {
    OHelp help(tableId);
    EXPECT_EQ(failure([&] { help.showHelp(10006); }), "L182");
    // Asked a second time with another command, because the first refusal must not change the
    // state and let the next call through.
    EXPECT_EQ(failure([&] { help.showHelp(0); }), "L182");
}

TEST_F(HelpTest, AMissingHelpFile) {
    OHelp help(tableId);
    LONG code = 0;
    EXPECT_EQ(failure(
                  [&] {
                      help.initialize(dir.file("NONE.HLP").c_str(), "Test Help",
                                      frame.frameWindow());
                  },
                  &code),
              "L180");
    EXPECT_EQ(code, static_cast<LONG>(HMERR_OPEN_LIB_FILE));
    EXPECT_FALSE(help.isAssociated());
    // The failed attempt leaves the object as if it had not been initialised, so showing is still
    // refused. It isn't spoilt either: the same object succeeds below with a file that exists.
    EXPECT_EQ(failure([&] { help.showHelp(10006); }), "L182");
    // Once the file is there, the same window can have its help.
    help.initialize(helpFile.c_str(), "Test Help", frame.frameWindow());
    EXPECT_TRUE(help.isAssociated());
}

TEST_F(HelpTest, InitializeOncePerWindow) {
    OHelp help(tableId);
    help.initialize(helpFile.c_str(), "Test Help", frame.frameWindow());
    HWND first = help.helpInstance();
    ASSERT_NE(first, 0u);
    // Repeating the call for the same window is harmless: the instance is kept and remains the one
    // associated with the frame.
    help.initialize(helpFile.c_str(), "Test Help", frame.frameWindow());
    EXPECT_EQ(help.helpInstance(), first) << "one instance for the same window";
    EXPECT_EQ(WinQueryHelpInstance(frame.frameWindow()), first);

    // A different window gets a new instance and the old one is destroyed, so handles taken from
    // `helpInstance()` don't outlive a change of window.
    RecordingFrame other(0, 2);
    other.create("LibPmHelpedToo");
    help.initialize(helpFile.c_str(), "Test Help", other.frameWindow());
    EXPECT_NE(help.helpInstance(), first);
    EXPECT_FALSE(WinIsWindow(app->hab(), first)) << "the earlier instance is not left behind";
    EXPECT_EQ(WinQueryHelpInstance(other.frameWindow()), help.helpInstance());
}

TEST_F(HelpTest, CommandsShowTheirPanels) {
    OHelp help(tableId);
    help.initialize(helpFile.c_str(), "Test Help", frame.frameWindow());
    EXPECT_EQ(PmSeamHelpWindowTitle(help.helpInstance()), "Test Help");
    // 65536 + 10001 is 75537, whose low 16 bits are 10001 again, so that panel is shown. The named
    // commands lead to the system's own panels, except extended help, which takes its panel from
    // the help table.
    struct Case {
        ULONG command;
        ULONG panel;
    } cases[] = {
        {10006, 10006},
        {65536 + 10001, 10001}, // only the low 16 bits name the panel
        {OHelp::usingHelp, PM_HELP_PANEL_USING},
        {OHelp::helpContents, PM_HELP_PANEL_CONTENTS},
        {OHelp::helpIndex, PM_HELP_PANEL_INDEX},
        {OHelp::extendedHelp, 10000}, // the extended help of window 1
    };
    for (const Case& c : cases) {
        help.showHelp(c.command);
        EXPECT_EQ(PmSeamHelpPanel(help.helpInstance()), c.panel) << c.command;
    }
}

} // namespace
