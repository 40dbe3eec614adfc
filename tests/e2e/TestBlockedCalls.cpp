// Numbers the user never wants to see, through the real program: a blocked
// caller is logged and listed but opens no dialog and sends no notification;
// the list is read anew when another program writes it; "Block this number"
// in Last Calls writes the file, and the number's next call raises nothing.

#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long BUTTON_CANCEL = 2;
constexpr unsigned long IDENTIFY_NUMBER = 101;
constexpr unsigned long LAST_LIST = 401;
constexpr unsigned long LAST_BLOCK = 408;
constexpr unsigned long BLOCK_NOTE = 2704;
constexpr unsigned long BLOCK_BLOCK = 2706;
constexpr unsigned long BLOCK_CLOSE = 2708;

class BlockedCalls : public ::testing::Test {
protected:
    // On a desktop with a notification server where one can be had; the
    // notification checks are left out without one.
    void start(const std::string& blockList) {
        session = std::make_unique<DesktopSession>(program.path("desktop"), true);
        if (session->ok()) {
            program.options().env = {session->busVariable()};
        }
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        if (!blockList.empty()) {
            program.writeFile("RINGTRAK.BLK", blockList);
        }
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    void ring(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ring"};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    // Rings an unknown caller that is not blocked and waits for its dialog,
    // which comes after whatever the calls before it brought.
    void ringAndDismissUnblocked(const std::string& number) {
        ring({number, "--eaz", "1"});
        std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
        ASSERT_EQ(dialogs.size(), 1u) << "one dialog, for " << number << " alone";
        EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                                  std::to_string(IDENTIFY_NUMBER)),
                  "\"" + number + "\"");
        program.control("click " + std::to_string(dialogs[0]) + " " +
                        std::to_string(BUTTON_CANCEL));
        ASSERT_TRUE(program.waitForWindows(IDENTIFY_TITLE, 0).empty());
    }

    // The summaries of the notifications shown so far, oldest first.
    std::vector<std::string> notified() {
        EXPECT_EQ(session->dunstctl({"close-all"}).exitCode, 0);
        std::vector<std::string> out;
        for (const SimJson& n : session->history()) {
            out.insert(out.begin(), n["summary"]["data"].asString());
        }
        return out;
    }

    std::string act(const std::string& what, unsigned long window, unsigned long item,
                    const std::string& more = "") {
        return program.control(what + " " + std::to_string(window) + " " + std::to_string(item) +
                               (more.empty() ? "" : " " + more));
    }

    E2eProgram program;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(BlockedCalls, ABlockedCallerIsLoggedButOpensNoDialogAndSendsNoNotification) {
    start("0309876543;Nuisance\n0900*\nnot a number\n");
    ring({"0309876543", "--eaz", "2"});
    ring({"09001234", "--eaz", "3"});
    ringAndDismissUnblocked("0305555555");

    // The line's state, what the list said of its damaged line, then the
    // calls, every one of them.
    std::vector<std::string> log = program.waitForLogLines(6);
    ASSERT_EQ(log.size(), 6u);
    std::vector<std::string> calls;
    for (const std::string& line : log) {
        if (line.find(" calling ") != std::string::npos) {
            calls.push_back(e2eUnstamped(line));
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"0309876543 calling EAZ/MSN 2",
                                               "09001234 calling EAZ/MSN 3",
                                               "0305555555 calling EAZ/MSN 1"}));
    const std::string said = program.readFile("RINGTRAK.LOG").value_or("");
    EXPECT_NE(said.find("RINGTRAK.BLK: line 3 is no number nor prefix and is skipped: "
                        "\"not a number\""),
              std::string::npos)
        << said;

    // Listed in Last Calls all the same.
    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> last = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(
        program.controlJson("items " + std::to_string(last[0]) + " " + std::to_string(LAST_LIST))
            .size(),
        3u);

    // Stored in the history, the blocked ones marked so.
    std::string blockedCalls;
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        blockedCalls = program.runAgain({"--history", "--blocked"}).standardOutput;
        return std::count(blockedCalls.begin(), blockedCalls.end(), '\n') == 2;
    })) << blockedCalls;
    EXPECT_NE(blockedCalls.find("0309876543"), std::string::npos) << blockedCalls;
    EXPECT_NE(blockedCalls.find("09001234"), std::string::npos) << blockedCalls;
    EXPECT_EQ(blockedCalls.find("0305555555"), std::string::npos) << blockedCalls;

    if (!session->ok()) {
        GTEST_SKIP() << "no notification server, so the notifications are not checked: "
                     << session->whyNot();
    }
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return session->displayed() >= 1; }));
    EXPECT_EQ(notified(), (std::vector<std::string>{"0305555555"}));
}

// Another program writes the list (an editor saves it anew): the running
// program reads it within a few seconds, and blocks by it.
TEST_F(BlockedCalls, AListWrittenByAnotherProgramIsReadAnew) {
    start("");
    ringAndDismissUnblocked("0309876543");

    const std::string other = program.path("other.tmp");
    std::ofstream(other, std::ios::binary) << "0309876543;now blocked\nlast line is damaged\n";
    std::filesystem::rename(other, program.path("RINGTRAK.BLK"));
    // What the new file says of itself shows that it has been read.
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return program.readFile("RINGTRAK.LOG").value_or("").find("last line is damaged") !=
               std::string::npos;
    }));
    ring({"0309876543", "--eaz", "2"});
    ringAndDismissUnblocked("0305555555");
}

TEST_F(BlockedCalls, BlockThisNumberInLastCallsWritesTheFile) {
    start("");
    ringAndDismissUnblocked("0309876543");

    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> last = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(last.size(), 1u);
    act("dblclick", last[0], LAST_LIST, "0");
    act("click", last[0], LAST_BLOCK);
    std::vector<unsigned long> block = program.waitForWindows("Block a number", 1);
    ASSERT_EQ(block.size(), 1u);
    act("type", block[0], BLOCK_NOTE, "Sales");
    act("click", block[0], BLOCK_BLOCK);
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return program.readFile("RINGTRAK.BLK").value_or("") == "0309876543;Sales\n";
    })) << program.readFile("RINGTRAK.BLK").value_or("(none)");
    act("click", block[0], BLOCK_CLOSE);
    ASSERT_TRUE(program.waitForWindows("Block a number", 0).empty());

    ring({"0309876543", "--eaz", "2"});
    ringAndDismissUnblocked("0305555555");
}

} // namespace
