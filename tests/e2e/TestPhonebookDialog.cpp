// The phone book as a user manages it in the running program: the Phone book
// dialog edits and deletes entries in the file, shows a caller named
// meanwhile, and the last calls name a caller and copy a number.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr const char* BOOK_TITLE = "Phone book";
// Menu command numbers go to program.menu; the item numbers from 101 on are put as decimal text
// into the control commands that act, text and items build.
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long CMD_PHONEBOOK = 1011;
constexpr unsigned long IDENTIFY_NUMBER = 101;
constexpr unsigned long IDENTIFY_DESCRIPTION = 102;
constexpr unsigned long LAST_LIST = 401;
constexpr unsigned long LAST_DETAILS = 405;
constexpr unsigned long LAST_NAME_CALLER = 406;
constexpr unsigned long LAST_COPY_NUMBER = 407;
constexpr unsigned long BOOK_SEARCH = 802;
constexpr unsigned long BOOK_LIST = 803;
constexpr unsigned long BOOK_NUMBER = 805;
constexpr unsigned long BOOK_DESCRIPTION = 807;
constexpr unsigned long BOOK_CHANGE = 810;
constexpr unsigned long BOOK_DELETE = 811;

// Drives the running program from outside. open turns a menu command into a window number held as
// text, act, text and items address an item of that window, and fileIs checks what reached the
// disk.
class PhonebookDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the start, so the program comes up with these two entries; the tests rely
        // on their order, Office Berlin as row 0 and Taxi as row 1.
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n4711;Taxi\r\n");
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }
    void TearDown() override {
        // Also ends the program when an ASSERT left the test early, and checks that it closes with
        // exit code 0.
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    void ring(const std::string& number) {
        SimRun run = program.sim().sim({"ring", number});
        // A failed ASSERT in a helper leaves only the helper: the test is marked failed but goes
        // on after the call.
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::string open(unsigned long command, const std::string& title) {
        program.menu(command);
        std::vector<unsigned long> found = program.waitForWindows(title, 1);
        // No window found gives "0", as found[0] on an empty vector would be undefined.
        return found.empty() ? "0" : std::to_string(found[0]);
    }
    std::string act(const std::string& what, const std::string& window, unsigned long item,
                    const std::string& more = "") {
        return program.control(what + " " + window + " " + std::to_string(item) +
                               (more.empty() ? "" : " " + more));
    }
    std::string text(const std::string& window, unsigned long item) {
        // The reply is parsed as JSON, so callers compare with the bare text, without quotes or
        // escapes.
        return program.controlJson("text " + window + " " + std::to_string(item)).asString();
    }
    std::vector<std::string> items(const std::string& window, unsigned long item) {
        SimJson list = program.controlJson("items " + window + " " + std::to_string(item));
        std::vector<std::string> out;
        for (size_t i = 0; i < list.size(); ++i)
            out.push_back(list[i].asString());
        return out;
    }
    bool fileIs(const std::string& content) {
        // Polls until the whole file matches, since the write may come after the click returns. A
        // file that cannot be read counts as empty.
        return E2eProgram::waitUntil(
            [&] { return program.readFile("RINGTRAK.PBK").value_or("") == content; });
    }
    // Types a description into the one identification dialog and presses Enter.
    void nameInDialog(const std::string& description) {
        std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
        // Exactly one: with two dialogs open the description could land in the wrong one.
        ASSERT_EQ(dialogs.size(), 1u);
        const std::string dialog = std::to_string(dialogs[0]);
        act("type", dialog, IDENTIFY_DESCRIPTION, description);
        act("key", dialog, IDENTIFY_DESCRIPTION, "Enter");
        ASSERT_EQ(program.waitForWindows(IDENTIFY_TITLE, 0).size(), 0u);
    }

    E2eProgram program;
};

TEST_F(PhonebookDialog, EditsAndDeletesReachTheFileAndNamesGivenMeanwhileAppear) {
    const std::string book = open(CMD_PHONEBOOK, BOOK_TITLE);
    EXPECT_EQ(items(book, BOOK_LIST),
              (std::vector<std::string>{"0301234567  Office Berlin", "4711  Taxi"}));

    // Rows count from 0, so this loads 4711. The number is checked before the change, so that a
    // wrong row is noticed first.
    act("dblclick", book, BOOK_LIST, "1");
    EXPECT_EQ(text(book, BOOK_NUMBER), "4711");
    act("clear", book, BOOK_DESCRIPTION);
    act("type", book, BOOK_DESCRIPTION, "Taxi Central");
    act("click", book, BOOK_CHANGE);
    EXPECT_TRUE(fileIs("0301234567;Office Berlin\r\n4711;Taxi Central\r\n"));

    act("dblclick", book, BOOK_LIST, "0");
    act("click", book, BOOK_DELETE);
    EXPECT_TRUE(fileIs("4711;Taxi Central\r\n"));

    // An unknown caller named while the dialog is open shows up in it,
    // narrowed by the search as the other lines.
    act("type", book, BOOK_SEARCH, "pi");
    // Neither the number nor the name of 4711 Taxi Central contains "pi". Pizza does, in another
    // case, so the search must ignore case.
    EXPECT_TRUE(items(book, BOOK_LIST).empty());
    ring("0815");
    nameInDialog("Pizza");
    EXPECT_TRUE(E2eProgram::waitUntil(
        [&] { return items(book, BOOK_LIST) == std::vector<std::string>{"0815  Pizza"}; }));
    // The new entry goes to the end, and the one hidden by the search stays in the file.
    EXPECT_TRUE(fileIs("4711;Taxi Central\r\n0815;Pizza\r\n"));

    // The changed entry names the next call.
    ring("4711");
    // After the started line, the line's state and the call from 0815.
    std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u);
    // rfind from position 0 that returns 0 means "starts with"; the rest of the line is left open.
    EXPECT_EQ(e2eUnstamped(lines[3]).rfind("Taxi Central calling ", 0), 0u) << lines[3];
}

TEST_F(PhonebookDialog, LastCallsNameTheCallerAndCopyItsNumber) {
    ring("0815");
    std::vector<unsigned long> offered = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(offered.size(), 1u);
    // Put away unanswered: the call is only in the last calls now.
    program.control("close " + std::to_string(offered[0]));
    ASSERT_EQ(program.waitForWindows(IDENTIFY_TITLE, 0).size(), 0u);

    const std::string last = open(CMD_LAST_CALLS, "Last calls");
    // The list may fill after the window appears, and row 0 must exist before it is
    // double-clicked.
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return items(last, LAST_LIST).size() == 1; }));
    act("dblclick", last, LAST_LIST, "0");
    act("click", last, LAST_COPY_NUMBER);
    EXPECT_EQ(program.controlJson("clipboard").asString(), "0815");
    // The confirmation takes the place of the call's details in the same item.
    EXPECT_EQ(text(last, LAST_DETAILS), "0815 is on the clipboard.");

    act("click", last, LAST_NAME_CALLER);
    std::vector<unsigned long> naming = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(naming.size(), 1u);
    // The number comes from the chosen call, so only the description needs typing.
    EXPECT_EQ(text(std::to_string(naming[0]), IDENTIFY_NUMBER), "0815");
    nameInDialog("Pizza");
    EXPECT_TRUE(fileIs("0301234567;Office Berlin\r\n4711;Taxi\r\n0815;Pizza\r\n"));

    ring("0815");
    // Four lines: the started line, the line's state, the unnamed first call from 0815 and this
    // one, which now carries the name.
    std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(e2eUnstamped(lines[3]).rfind("Pizza calling ", 0), 0u) << lines[3];
}

} // namespace
