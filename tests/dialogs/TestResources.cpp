// The program's resources as the windowing layer reads them: the pop-up menu,
// every dialog template with the items the dialog classes look up, and the
// help library with the panels and tables the program asks for.

#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>
#include <ostream>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ResourceIds;

namespace {

// The static is initialised by the first call only, so the anchor block and message queue are
// created once and every later test shares them. The queue handle is dropped because the tests
// need only the queue's existence: windows and their messages depend on it. Nothing tears either
// down between tests.
HAB gui() {
    static HAB hab = [] {
        HAB h = WinInitialize(0);
        static_cast<void>(WinCreateMsgQueue(h, 0));
        return h;
    }();
    return hab;
}

class ResourcesTest : public ::testing::Test {
protected:
    // The queue has to exist before a test creates windows. Registration runs again for every test
    // in the process, so a repeated call must also return NO_ERROR. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        gui();
        ASSERT_EQ(registerProgramResources(), NO_ERROR);
    }
};

// The buffer starts zeroed, so a query that writes nothing gives an empty string. Texts longer
// than 299 characters would be cut, which is ample for the titles and labels compared here.
std::string windowText(HWND hwnd) {
    char text[300] = {};
    WinQueryWindowText(hwnd, sizeof(text), text);
    return text;
}

TEST_F(ResourcesTest, PopupMenuHasEveryCommandWithItsMnemonic) {
    // The menu needs an owner window to be loaded for; this small frame serves only that purpose.
    // Module 0 in the load call means the program's own resources.
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
    HWND menu = WinLoadMenu(frame, 0, MENU_POPUP);
    ASSERT_NE(menu, 0u);
    // Options, Line, Logfile, Last Calls, Phone book, Call history, Network,
    // Hide Window, a separator, Help, a separator, Close.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0)), 12u);
    // The table has 14 rows although the menu counts 12 items: four rows (General Help, Using
    // Help, Contents, About) belong to the Help submenu, which leaves 10, and the two separators
    // make 12. The tilde stands before the mnemonic letter, so "L~ine" answers to I.
    struct Item {
        ULONG id;
        const char* text;
    } items[] = {
        {CMD_OPTIONS, "~Options"},
        {CMD_LINE, "L~ine"},
        {CMD_LOGFILE, "~Logfile"},
        {CMD_LAST_CALLS, "L~ast Calls"},
        {CMD_PHONEBOOK, "~Phone book"},
        {CMD_CALL_HISTORY, "Call hi~story"},
        {CMD_NETWORK, "~Network\u2026"},
        {CMD_HIDE_WINDOW, "Hide ~Window"},
        {MENU_HELP, "~Help"},
        {CMD_GENERAL_HELP, "~General Help"},
        {CMD_USING_HELP, "~Using Help"},
        {CMD_HELP_CONTENTS, "~Contents"},
        {CMD_ABOUT, "~About"},
        {CMD_CLOSE, "~Close"},
    };
    for (const Item& item : items) {
        char text[64] = {};
        // The first parameter packs the item id with the buffer size, the second carries the
        // buffer. The query must reach into submenus for the Help rows to match. As the buffer is
        // new and zeroed in each round, an item that is not found compares as empty instead of
        // repeating the text before it.
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(item.id, sizeof(text)), MPFROMP(text));
        EXPECT_STREQ(text, item.text) << "menu item " << item.id;
    }
    // The menu was loaded with the frame as its owner, so it is destroyed while that owner still
    // exists.
    WinDestroyWindow(menu);
    WinDestroyWindow(frame);
}

// What one template must contain. In items, a null text means the item must exist but its text is
// not compared, while "" means it must be empty. The title is compared unconditionally and so may
// not be null.
struct DialogCase {
    ULONG id;
    const char* title;
    std::vector<std::pair<ULONG, const char*>> items;
};

// Reports name a case, not its bytes.
void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << "dialog " << c.id;
}

// Joins the resource setup of ResourcesTest with a parameter. WithParamInterface is used instead
// of TestWithParam because the latter derives from testing::Test itself and would bring that base
// in twice.
class DialogTemplateTest : public ResourcesTest,
                           public ::testing::WithParamInterface<DialogCase> {};

// Each template loads hidden, titled, with every item the dialog classes
// reach by id, and every item lies inside the dialog.
TEST_P(DialogTemplateTest, LoadsWithItsItems) {
    const DialogCase& c = GetParam();
    // The default dialog procedure is passed instead of a dialog class's own, so no start-up code
    // fills or changes items: the texts compared are those of the template alone.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, c.id, nullptr);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(windowText(dlg), c.title);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    SWP dialog{};
    WinQueryWindowPos(dlg, &dialog);
    for (const auto& [id, text] : c.items) {
        HWND item = WinWindowFromID(dlg, id);
        // Stops this case at a missing item, since neither the text nor the position of a null
        // handle would mean anything.
        ASSERT_NE(item, 0u) << "item " << id;
        if (text) {
            EXPECT_EQ(windowText(item), text) << "item " << id;
        }
        // Item positions are relative to the dialog, with the origin at its lower left corner. An
        // item at x 200 that is 40 wide therefore needs a dialog at least 240 wide.
        SWP pos{};
        WinQueryWindowPos(item, &pos);
        EXPECT_GE(pos.x, 0) << "item " << id;
        EXPECT_GE(pos.y, 0) << "item " << id;
        EXPECT_LE(pos.x + pos.cx, dialog.cx) << "item " << id;
        EXPECT_LE(pos.y + pos.cy, dialog.cy) << "item " << id;
    }
    WinDestroyWindow(dlg);
}

// Starts with the 10 single items and adds two for each digit, 30 in all.
std::vector<std::pair<ULONG, const char*>> optionsItems() {
    std::vector<std::pair<ULONG, const char*>> items = {
        {CFG_MSN_GROUP, "MSN/EAZ Activation and Aliases"},
        {CFG_FILES_GROUP, "Files"},
        {CFG_PHONEBOOK_LABEL, "Phonebook"},
        {CFG_PHONEBOOK, ""},
        {CFG_LOGFILE_LABEL, "Logfile"},
        {CFG_LOGFILE, ""},
        {CFG_NUMBERS, "N~umbers..."},
        {BTN_OK, "~OK"},
        {BTN_CANCEL, "~Cancel"},
        {CFG_HELP, "~Help"}};
    // The pairs keep bare pointers, so the texts must outlive the returned vector. Literals do; a
    // string built inside the loop would not.
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (ULONG i = 0; i < 10; ++i) {
        // Relies on both id ranges being consecutive: for i = 3, CFG_ACTIVE_0 + 3 must read "3"
        // and CFG_ALIAS_0 + 3 must be empty.
        items.push_back({CFG_ACTIVE_0 + i, digits[i]});
        items.push_back({CFG_ALIAS_0 + i, ""});
    }
    return items;
}

// The same scheme as optionsItems: 13 single items plus a label and a field for each digit make
// 33. LINE_KIND has a null text, so only its presence and place are checked.
std::vector<std::pair<ULONG, const char*>> lineItems() {
    std::vector<std::pair<ULONG, const char*>> items = {
        {LINE_KIND, nullptr},
        {LINE_HOST, ""},
        {LINE_PORT, ""},
        {LINE_TEST, "~Test"},
        {LINE_FOUND, ""},
        {LINE_CONTROLLER, ""},
        {LINE_MODULE, ""},
        {LINE_SIP_USER, ""},
        {LINE_SIP_PASSWORD, ""},
        {BTN_OK, "~OK"},
        {BTN_CANCEL, "~Cancel"},
        {LINE_HELP, "~Help"},
        {LINE_MSN_GROUP, "Your numbers for EAZ/MSN 0-9"}};
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (ULONG i = 0; i < 10; ++i) {
        items.push_back({LINE_MSN_LABEL_0 + i, digits[i]});
        items.push_back({LINE_MSN_0 + i, ""});
    }
    return items;
}

// The values are built while the tests are being registered, before any SetUp has run, so the
// expressions here may use plain data but no window calls. A new item id that a dialog class looks
// up belongs in its dialog's list.
INSTANTIATE_TEST_SUITE_P(
    Program, DialogTemplateTest,
    ::testing::Values(
        DialogCase{DLG_IDENTIFY,
                   "Add Identification to Phonebook",
                   {{IDENTIFY_NUMBER_LABEL, "Number"},
                    {IDENTIFY_NUMBER, ""},
                    {IDENTIFY_DESCRIPTION_LABEL, "Description"},
                    {IDENTIFY_DESCRIPTION, ""},
                    {BTN_OK, "~Add"},
                    {BTN_CANCEL, "~Cancel"},
                    {IDENTIFY_HELP, "~Help"}}},
        DialogCase{DLG_OPTIONS, "Options", optionsItems()},
        DialogCase{DLG_LINE, "Line", lineItems()},
        DialogCase{
            DLG_LOG,
            "Logged actions and calls",
            {{LOG_VIEW, ""}, {LOG_CLEAR, "~Clear"}, {LOG_CLOSE, "C~lose"}, {LOG_HELP, "~Help"}}},
        DialogCase{DLG_LAST_CALLS,
                   "Last calls",
                   {{LAST_LIST, nullptr},
                    {LAST_DETAILS, "Double click on a message for caller details."},
                    {LAST_NAME_CALLER, "~Name this caller..."},
                    {LAST_COPY_NUMBER, "Copy n~umber"},
                    {LAST_CLEAR, "~Clear"},
                    {LAST_HIDE, "H~ide"},
                    {LAST_HELP, "~Help"}}},
        DialogCase{DLG_NUMBERS,
                   "Numbers",
                   {{NUM_COUNTRY_LABEL, nullptr},
                    {NUM_COUNTRY, ""},
                    {NUM_AREA_CODE_LABEL, nullptr},
                    {NUM_AREA_CODE, ""},
                    {NUM_PROBLEM, ""},
                    {BTN_OK, "~OK"},
                    {BTN_CANCEL, "~Cancel"},
                    {NUM_HELP, "~Help"}}},
        DialogCase{DLG_PHONEBOOK,
                   "Phone book",
                   {{BOOK_SEARCH_LABEL, "Search"},
                    {BOOK_SEARCH, ""},
                    {BOOK_LIST, nullptr},
                    {BOOK_NUMBER_LABEL, "Number"},
                    {BOOK_NUMBER, ""},
                    {BOOK_DESCRIPTION_LABEL, "Description"},
                    {BOOK_DESCRIPTION, ""},
                    {BOOK_STATUS, ""},
                    {BOOK_UNDO, "~Undo"},
                    {BOOK_ADD, "~Add"},
                    {BOOK_CHANGE, "Chan~ge"},
                    {BOOK_DELETE, "De~lete"},
                    {BOOK_CLOSE, "~Close"},
                    {BOOK_HELP, "~Help"}}},
        DialogCase{DLG_ABOUT,
                   "About",
                   {{ABOUT_FRAME, ""},
                    {ICON_PROGRAM, nullptr},
                    {ABOUT_TITLE, "RingTrak 1.0"},
                    {ABOUT_LINE_0, nullptr},
                    {ABOUT_LINE_1, nullptr},
                    {ABOUT_LINE_1 + 1, nullptr},
                    {ABOUT_LINE_1 + 2, nullptr},
                    {ABOUT_LINE_1 + 3, nullptr},
                    {ABOUT_LINE_1 + 4, nullptr},
                    {ABOUT_LINE_6, nullptr},
                    {ABOUT_OK, "~OK"}}},
        DialogCase{DLG_CALL_HISTORY,
                   "Call history",
                   {{HIST_SEARCH_LABEL, "~Search"},
                    {HIST_SEARCH, ""},
                    {HIST_UNKNOWN, "~Unknown callers"},
                    {HIST_ANONYMOUS, "~Anonymous"},
                    {HIST_SLOT_LABEL, "Your ~number"},
                    {HIST_SLOT, ""},
                    {HIST_SINCE_LABEL, "~From"},
                    {HIST_SINCE, ""},
                    {HIST_UNTIL_LABEL, "~To"},
                    {HIST_UNTIL, ""},
                    {HIST_SHOW, "Sho~w"},
                    {HIST_HEADING, ""},
                    {HIST_LIST, nullptr},
                    {HIST_NEWER, "N~ewer"},
                    {HIST_OLDER, "Ol~der"},
                    {HIST_PLACE, ""},
                    {HIST_NAME, "Name this ~caller..."},
                    {HIST_COUNTS, nullptr},
                    {HIST_COUNT, "C~ounts"},
                    {HIST_COPY, "Cop~y number"},
                    {HIST_EXPORT, "E~xport CSV..."},
                    {HIST_HELP, "~Help"},
                    {HIST_CLOSE, "C~lose"}}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) {
        // Names each case by its dialog id. GoogleTest wants these names unique and made of
        // letters, digits or underscores, so one dialog id cannot appear in two cases.
        return "Dialog" + std::to_string(info.param.id);
    });

TEST_F(ResourcesTest, IconLoads) {
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, ICON_PROGRAM);
    EXPECT_NE(icon, 0u);
    WinDestroyPointer(icon);
}

// The help library that the build puts into the program directory, read with
// the program's help tables.
class HelpLibraryTest : public ResourcesTest {
protected:
    // The base setup comes first because the help table is found among the resources it registers.
    void SetUp() override {
        ResourcesTest::SetUp();
        const char* bin = std::getenv("RINGTRAK_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        file = std::string(bin) + "/ringtrak.HLP";
        // The frame carries the main window's id because help tables are keyed by window id;
        // extended help can find its panel only through that entry.
        frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 10, 10, 0, HWND_TOP,
                                MAIN_WINDOW_ID, nullptr, nullptr);
        HELPINIT init{};
        init.cb = sizeof(init);
        // Passes the table by resource id in a field that otherwise takes a pointer to a table in
        // memory.
        init.phtHelpTable = PMHELPTABLEFROMID(HELPTABLE_MAIN);
        init.pszHelpWindowTitle = "RingTrak Help";
        // The string is a member, so this pointer stays valid after SetUp returns, for as long as
        // the help instance is in use.
        init.pszHelpLibraryName = file.c_str();
        help = WinCreateHelpInstance(gui(), &init);
        ASSERT_NE(help, 0u) << file << ": return code " << init.ulReturnCode;
        ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    }
    // The help instance is associated with the frame, so it goes first.
    void TearDown() override {
        WinDestroyHelpInstance(help);
        WinDestroyWindow(frame);
    }
    std::string file;
    HWND frame = 0;
    HWND help = 0;
};

TEST_F(HelpLibraryTest, HasEveryPanelTheProgramShows) {
    // HM_RESOURCEID tells the help manager that the first parameter is a panel number and not a
    // panel name. A reply of 0 means success.
    for (ULONG panel :
         {PANEL_GENERAL, PANEL_OPTIONS, PANEL_LOG, PANEL_LAST_CALLS, PANEL_IDENTIFY,
          PANEL_CALL_HISTORY, PANEL_NUMBERS, PANEL_PHONEBOOK, PANEL_NETWORK, PANEL_ALERTS}) {
        EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(panel),
                                        MPFROMSHORT(HM_RESOURCEID))),
                  0u)
            << "panel " << panel;
        // The reply alone would not show which panel came up, so the seam is asked too. All panels
        // go through one help instance, and each must replace the one before.
        EXPECT_EQ(PmSeamHelpPanel(help), panel);
    }
}

TEST_F(HelpLibraryTest, ExtendedHelpOfTheMainWindowIsTheGeneralPanel) {
    // This message names no panel, so the choice must come from the help table. The fixture makes
    // a new help instance for each test, so the result cannot be left over from the panels shown
    // above.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_EXT_HELP, 0, 0)), 0u);
    EXPECT_EQ(PmSeamHelpPanel(help), PANEL_GENERAL);
}

} // namespace
