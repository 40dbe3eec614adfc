// The commands of the pop-up menu as a user gives them: Options, Logfile,
// Last Calls and help, from the menu and from the keyboard.

#include "tests/e2e/E2eRecords.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

namespace {

// Works the running program's menu commands and dialogs through text requests and checks the
// outcome in window texts, the settings, the log and the simulated line. A test opens a dialog
// with a menu command, handles its items by number, and often rings the line afterwards to see
// whether the change took effect. The program has to be started before a dialog is opened or a
// call is made. Log lines add up within a test: the start leaves two, so the first call is
// lines[2] until the log is cleared.
constexpr unsigned long CMD_GENERAL_HELP = 1002;
constexpr unsigned long CMD_ABOUT = 1005;
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_OPTIONS = 1007;
constexpr unsigned long CMD_LOGFILE = 1008;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long BUTTON_OK = 1;
constexpr unsigned long BUTTON_CANCEL = 2;
// First of a run of item numbers: the alias field of line n is CFG_ALIAS_0 + n and its check box
// CFG_ACTIVE_0 + n. For n = 7 the alias field is 208; the ten fields end at 210, just below the
// check boxes.
constexpr unsigned long CFG_ALIAS_0 = 201;
constexpr unsigned long CFG_ACTIVE_0 = 211;
constexpr unsigned long CFG_PHONEBOOK = 221;
constexpr unsigned long LOG_VIEW = 301;
constexpr unsigned long LOG_CLEAR = 302;
constexpr unsigned long LAST_LIST = 401;
constexpr unsigned long LAST_CLEAR = 402;
constexpr unsigned long LAST_DETAILS = 405;

// The fixture starts nothing by itself, so a test can write settings or choose options before the
// program reads them.
class Commands : public ::testing::Test {
protected:
    // Options and phone book must be in place before the program starts. The wait for registration
    // comes last, because a call rung earlier would find no application on the line. A failed
    // ASSERT here returns from this helper only, not from the test body.
    void start(E2eOptions options = {}) {
        program.options() = std::move(options);
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    // Ends the program by its own Close command, so a test that leaves it running also checks that
    // it exits with 0.
    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    // Puts "ring" in front of the arguments; without a number among them the caller is anonymous.
    // Exit code 0 tells only that the simulator did its part, so tests still wait for the log
    // line.
    void ring(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ring"};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    // Opens a dialog through the menu; its handle as a request argument.
    std::string open(unsigned long command, const std::string& title) {
        program.menu(command);
        std::vector<unsigned long> found = program.waitForWindows(title, 1);
        // "0" stands for a window that did not appear, which keeps found[0] from being read out of
        // an empty vector.
        return found.empty() ? "0" : std::to_string(found[0]);
    }

    // Joins the parts with single spaces, so act("dblclick", "77", 401, "1") sends "dblclick 77
    // 401 1". The reply to "text" comes in quotation marks, that to "checked" as 1 or 0.
    std::string act(const std::string& what, const std::string& window, unsigned long item,
                    const std::string& more = "") {
        return program.control(what + " " + window + " " + std::to_string(item) +
                               (more.empty() ? "" : " " + more));
    }

    E2eProgram program;
};

TEST_F(Commands, OptionsOkStoresTheFlagsTheAliasesAndTheFileNames) {
    program.writeSettings({{{"FILES", "PHONEBOOK"}, std::string("RINGTRAK.PBK") + '\0'}});
    start();
    std::string dialog = open(CMD_OPTIONS, "Options");
    EXPECT_EQ(act("checked", dialog, CFG_ACTIVE_0 + 3), "1");
    act("click", dialog, CFG_ACTIVE_0 + 3);
    EXPECT_EQ(act("checked", dialog, CFG_ACTIVE_0 + 3), "0");
    // The field takes 20 characters; the 21st is refused.
    act("clear", dialog, CFG_ALIAS_0 + 7);
    act("type", dialog, CFG_ALIAS_0 + 7, "Twenty characters!!!X");
    act("clear", dialog, CFG_PHONEBOOK);
    act("click", dialog, BUTTON_OK);
    // Waiting until no such window is left keeps the settings from being read while OK is still
    // being handled.
    program.waitForWindows("Options", 0);

    std::string flags = program.setting("SETUP", "fEAZ").value_or("");
    // The size is asserted before the loop reads words by index; a missing setting becomes an
    // empty string and stops the test here.
    ASSERT_EQ(flags.size(), records::FLAGS_SIZE);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(records::word(flags, i), i == 3 ? 0u : 1u) << "flag " << i;
    }
    std::string aliases = program.setting("SETUP", "EAZIDs").value_or("");
    ASSERT_EQ(aliases.size(), records::ALIASES_SIZE);
    EXPECT_EQ(records::alias(aliases, 7), "Twenty characters!!!");
    // A field nobody touched is stored under its default name: OK writes the table, not just the
    // edited entry.
    EXPECT_EQ(records::alias(aliases, 6), "EAZ/MSN 6");
    // Emptying the field removes the key. It was written before the start so that its absence now
    // proves the removal.
    EXPECT_FALSE(program.setting("FILES", "PHONEBOOK").has_value());

    // The alias applies at once.
    ring({"0301234567", "--eaz", "7"});
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office Berlin calling Twenty characters!!!");
}

// Before the start-up work has built the binding, the dialog shows the
// settings; what it stores then still reaches the binding's table.
TEST_F(Commands, OptionsWorkBeforeTheLineIsStarted) {
    program.writeSettings({{{"SETUP", "EAZIDs"}, [] {
                                std::string table(records::ALIASES_SIZE, '\0');
                                for (size_t i = 0; i < 10; ++i) {
                                    table.replace(i * 21, 6, "Line " + std::to_string(i));
                                }
                                return table;
                            }()}});
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    // The fixture's start() is not used, as it would wait for the line, and the dialog has to open
    // before that.
    ASSERT_TRUE(program.start());
    std::string dialog = open(CMD_OPTIONS, "Options");
    EXPECT_EQ(act("text", dialog, CFG_ALIAS_0 + 4), "\"Line 4\"");
    act("clear", dialog, CFG_ALIAS_0 + 5);
    act("type", dialog, CFG_ALIAS_0 + 5, "Early");
    act("click", dialog, BUTTON_OK);
    program.waitForWindows("Options", 0);
    EXPECT_EQ(records::alias(program.setting("SETUP", "EAZIDs").value_or(""), 5), "Early");

    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    ring({"0301234567", "--eaz", "5"});
    ring({"0301234567", "--eaz", "4"});
    std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office Berlin calling Early");
    EXPECT_EQ(e2eUnstamped(lines[3]), "Office Berlin calling Line 4");
}

TEST_F(Commands, OptionsCancelChangesNothing) {
    start();
    // Taken after the start, so that what the start itself writes is not mistaken for a change
    // made by the dialog.
    std::optional<std::string> before = program.readFile("ringtrak.INI");
    std::string dialog = open(CMD_OPTIONS, "Options");
    act("click", dialog, CFG_ACTIVE_0 + 3);
    act("clear", dialog, CFG_ALIAS_0 + 2);
    act("type", dialog, CFG_ALIAS_0 + 2, "Fax");
    act("click", dialog, BUTTON_CANCEL);
    program.waitForWindows("Options", 0);
    EXPECT_EQ(program.readFile("ringtrak.INI"), before);

    ring({"0301234567", "--eaz", "2"});
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office Berlin calling EAZ/MSN 2");
}

TEST_F(Commands, LogfileShowsTheLogAndClearDeletesIt) {
    start();
    ring({"0301234567", "--eaz", "1"});
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);

    std::string dialog = open(CMD_LOGFILE, "Logged actions and calls");
    std::string shown = act("text", dialog, LOG_VIEW);
    // Looking for each stamped line separately makes the check independent of how the reply quotes
    // and separates them.
    for (const std::string& line : lines) {
        EXPECT_NE(shown.find(line), std::string::npos) << shown;
    }

    act("click", dialog, LOG_CLEAR);
    EXPECT_EQ(act("text", dialog, LOG_VIEW), "\"\"");
    EXPECT_FALSE(program.readFile("RINGTRAK.LOG").has_value());

    ring({"--eaz", "2"});
    // The count begins again at one, since the cleared log no longer holds the two start lines.
    lines = program.waitForLogLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(e2eUnstamped(lines[0]), "Anonymous calling EAZ/MSN 2");
}

TEST_F(Commands, LastCallsListsEachCallAndShowsWhoCalled) {
    start();
    ring({"0301234567", "--eaz", "1"});
    ring({"--eaz", "2"});
    std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u);

    std::string dialog = open(CMD_LAST_CALLS, "Last calls");
    SimJson items = program.controlJson("items " + dialog + " " + std::to_string(LAST_LIST));
    ASSERT_EQ(items.size(), 2u) << "calls only, not the line's state";
    EXPECT_EQ(items[0].asString(), lines[2]);
    EXPECT_EQ(items[1].asString(), lines[3]);

    struct {
        int row;
        const char* details;
    } const rows[] = {{0, "Office Berlin called from 0301234567: ringing"},
                      {1, "Anonymous called from Unknown: ringing"}};
    for (const auto& row : rows) {
        act("dblclick", dialog, LAST_LIST, std::to_string(row.row));
        EXPECT_TRUE(E2eProgram::waitUntil([&] {
            return act("text", dialog, LAST_DETAILS) == "\"" + std::string(row.details) + "\"";
        })) << row.details;
    }
    // The details follow the call to its end.
    SimRun ended = program.sim().sim({"hangup", "--answered-elsewhere"});
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    // Only the beginning is compared, because a varying duration follows; hence no closing
    // quotation mark.
    const std::string answered = "\"Anonymous called from Unknown: answered elsewhere after ";
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        act("dblclick", dialog, LAST_LIST, "1");
        return act("text", dialog, LAST_DETAILS).rfind(answered, 0) == 0;
    })) << act("text", dialog, LAST_DETAILS);

    // A close request hides the dialog, as Escape does; Last Calls brings it
    // back with its list, working.
    program.control("close " + dialog);
    EXPECT_EQ(program.waitForWindows("Last calls", 0).size(), 0u);
    // The same handle shows that the dialog was kept while hidden, not built anew.
    EXPECT_EQ(open(CMD_LAST_CALLS, "Last calls"), dialog);
    act("dblclick", dialog, LAST_LIST, "0");
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        return act("text", dialog, LAST_DETAILS) ==
               "\"Office Berlin called from 0301234567: ringing\"";
    }));
    act("click", dialog, LAST_CLEAR);
    EXPECT_EQ(program.controlJson("items " + dialog + " " + std::to_string(LAST_LIST)).size(), 0u);
    ring({"0301234567", "--eaz", "4"});
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        return program.controlJson("items " + dialog + " " + std::to_string(LAST_LIST)).size() == 1;
    }));
}

TEST_F(Commands, HelpShowsTheGeneralPanel) {
    start();
    program.menu(CMD_GENERAL_HELP);
    EXPECT_EQ(program.waitForWindows("RingTrak Help", 1).size(), 1u);
    EXPECT_EQ(program.controlJson("boxes").size(), 0u);
}

// The keyboard reaches what the mouse does: F1 opens help, the Menu key and
// Shift+F10 the pop-up menu (here choosing About, then Last Calls).
TEST_F(Commands, KeysOpenHelpAndThePopupMenu) {
    start();
    const std::string frame = std::to_string(program.mainWindow());
    // Key requests name the frame and an item in it; to_string writes 0x8008 in decimal, as 32776.
    const std::string client = frame + " " + std::to_string(0x8008);
    program.control("key " + client + " F1");
    EXPECT_EQ(program.waitForWindows("RingTrak Help", 1).size(), 1u);

    // The choice is handed over before the key that opens the menu, and each opening gets its own.
    program.control("pick " + std::to_string(CMD_ABOUT));
    program.control("key " + client + " Menu");
    EXPECT_EQ(program.waitForWindows("About", 1).size(), 1u);
    program.control("pick " + std::to_string(CMD_LAST_CALLS));
    program.control("key " + client + " Shift+F10");
    EXPECT_EQ(program.waitForWindows("Last calls", 1).size(), 1u);
    EXPECT_EQ(program.controlJson("boxes").size(), 0u);
}

TEST_F(Commands, AMissingHelpFileIsReportedOnceAndEachHelpCommandFails) {
    start({.helpFile = false, .driver = true, .env = {}});
    SimJson boxes = program.controlJson("boxes");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"].asString(), "Ooops!");
    EXPECT_EQ(boxes[0]["text"].asString(), "Missing help file. Life is one of the hardest!");

    // Boxes add up: the one from the start counts as the first, so the two help commands bring the
    // number to 2 and then 3.
    for (size_t expected = 2; expected <= 3; ++expected) {
        program.menu(CMD_GENERAL_HELP);
        EXPECT_TRUE(
            E2eProgram::waitUntil([&] { return program.controlJson("boxes").size() == expected; }));
    }
    boxes = program.controlJson("boxes");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[1]["title"].asString(), "Ooops!");
    EXPECT_EQ(boxes[1]["text"].asString(), boxes[2]["text"].asString());
    EXPECT_TRUE(program.windows("RingTrak Help").empty());
}

} // namespace
