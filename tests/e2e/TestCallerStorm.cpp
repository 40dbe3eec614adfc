// A storm of unknown calls through the real program: one identification
// dialog per number, no more than the bound open at once, and every call
// still logged and listed among the last calls.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long IDENTIFY_NUMBER = 101;
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long LAST_LIST = 401;
// The most identification dialogs open at once, as the README gives it.
constexpr size_t DIALOG_BOUND = 10;
constexpr const char* KNOWN = "0301234567";

class CallerStorm : public ::testing::Test {
protected:
    void SetUp() override {
        program.writeFile("RINGTRAK.PBK", std::string(KNOWN) + ";Office Berlin\r\n");
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    void TearDown() override {
        program.menu(CMD_CLOSE);
        EXPECT_EQ(program.waitForExit(), 0);
    }

    // Rings each number in turn, then a known caller, who raises the main
    // window once the window has handled every request for a dialog queued
    // before: then the storm is over. `lines` holds the log.
    void storm(const std::vector<std::string>& numbers) {
        const long before = raised();
        std::string script;
        for (const std::string& number : numbers) {
            script += "ring " + number + "\n";
        }
        script += std::string("ring ") + KNOWN + "\n";
        SimRun run = program.sim().sim({"play", "-"}, script);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.out.find("lost"), std::string::npos) << "the queue overflowed";
        // The started line, the line's state, the calls and the known caller.
        lines = program.waitForLogLines(numbers.size() + 3);
        ASSERT_EQ(lines.size(), numbers.size() + 3);
        ASSERT_TRUE(E2eProgram::waitUntil([&] { return raised() > before; }));
    }

    long raised() {
        return std::stol("0" + program.control("raised " + std::to_string(program.mainWindow())));
    }

    // The numbers that the open identification dialogs offer to name.
    std::multiset<std::string> offered() {
        std::multiset<std::string> numbers;
        for (unsigned long dialog : program.windows(IDENTIFY_TITLE)) {
            numbers.insert(program
                               .controlJson("text " + std::to_string(dialog) + " " +
                                            std::to_string(IDENTIFY_NUMBER))
                               .asString());
        }
        return numbers;
    }

    E2eProgram program;
    std::vector<std::string> lines;
};

TEST_F(CallerStorm, ManyCallsFromFewNumbersGiveOneDialogPerNumber) {
    std::vector<std::string> numbers;
    for (int i = 0; i < 300; ++i) {
        numbers.push_back(std::to_string(4711 + i % 3));
    }
    storm(numbers);
    EXPECT_EQ(offered(), (std::multiset<std::string>{"4711", "4712", "4713"}));
}

TEST_F(CallerStorm, DistinctNumbersStopAtTheBoundWhileEveryCallIsLoggedAndListed) {
    std::vector<std::string> numbers;
    for (int i = 0; i < 100; ++i) {
        numbers.push_back(std::to_string(5550000 + i));
    }
    storm(numbers);
    EXPECT_EQ(offered(),
              std::multiset<std::string>(numbers.begin(), numbers.begin() + DIALOG_BOUND));
    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_EQ(e2eUnstamped(lines[i + 2]), numbers[i] + " calling EAZ/MSN 0")
            << "line " << i + 2;
    }

    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> lastCalls = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(lastCalls.size(), 1u);
    SimJson items = program.controlJson("items " + std::to_string(lastCalls[0]) + " " +
                                        std::to_string(LAST_LIST));
    ASSERT_EQ(items.size(), numbers.size() + 1);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].asString(), lines[i + 2]) << "list line " << i;
    }
}

} // namespace
