// The program's command line as a user types it: the usage and the version
// come on standard output with or without a display, and a mistake is
// refused on standard error; none of them opens a window or calls a running
// RingTrak forward.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> args;
    int exitCode;
    // What standard output starts with; empty: nothing is printed there.
    std::string out;
    // What standard error holds; empty: nothing is printed there.
    std::string err;
};

const Case cases[] = {
    {{"--help"}, 0, "usage: ringtrak ", ""},
    {{"-h"}, 0, "usage: ringtrak ", ""},
    {{"--version"}, 0, "ringtrak " RINGTRAK_TEST_VERSION "\n", ""},
    {{"--bogus"}, 2, "", "ringtrak: unknown option --bogus"},
    {{"stray"}, 2, "", "ringtrak: stray argument stray"},
    {{"--version", "now"}, 2, "", "ringtrak: stray argument now after --version"},
    {{"--help", "--bogus"}, 2, "", "stray argument --bogus"},
    {{"--import"}, 2, "", "--import needs a file name"},
    {{"--import", "a.vcf", "b.vcf"}, 2, "", "stray argument b.vcf"},
    {{"-platform"}, 2, "", "-platform needs a value"},
};

std::string shown(const std::vector<std::string>& args) {
    std::string text = "ringtrak";
    for (const std::string& a : args) {
        text += " " + a;
    }
    return text;
}

void expectAnswered(E2eProgram& program, const char* when) {
    for (const Case& c : cases) {
        const E2eRun run = program.runAgain(c.args, 10000);
        const std::string what = shown(c.args) + " " + when;
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.standardError;
        if (c.out.empty()) {
            EXPECT_EQ(run.standardOutput, "") << what;
        } else {
            EXPECT_EQ(run.standardOutput.rfind(c.out, 0), 0u) << what << "\n" << run.standardOutput;
        }
        if (c.err.empty()) {
            EXPECT_EQ(run.standardError, "") << what;
        } else {
            EXPECT_NE(run.standardError.find(c.err), std::string::npos) << what << "\n"
                                                                        << run.standardError;
        }
        EXPECT_EQ(run.standardError.find("already running"), std::string::npos) << what;
    }
}

} // namespace

// Without a display (no DISPLAY, no Qt platform named) and without a running
// program; then beside a running one, which is neither called forward nor
// disturbed.
TEST(CommandLine, HelpVersionAndMistakesAreAnsweredWithoutAWindowOrTheRunningOne) {
    E2eProgram program;
    program.options().unset = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    expectAnswered(program, "without a display");

    program.options().unset.clear();
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    program.options().unset = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    expectAnswered(program, "while RingTrak runs");

    // A start without options still finds the running one.
    program.options().unset.clear();
    const E2eRun again = program.runAgain();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.standardError.find("already running"), std::string::npos)
        << again.standardError;

    // The usage names every option, the history's too.
    const std::string usage = program.runAgain({"--help"}).standardOutput;
    for (const char* option :
         {"--import FILE", "--history", "--since YYYY-MM-DD", "--until YYYY-MM-DD", "--search TEXT",
          "--missed", "--blocked", "--csv", "--version", "--help", "-h"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }

    ASSERT_EQ(program.sim().sim({"ring", "4711", "--eaz", "2"}).exitCode, 0);
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        for (const std::string& line : program.logLines()) {
            if (line.find("4711 calling EAZ/MSN 2") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(program.sim().status()["applications"].size(), 1u);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(CommandLine, TheSimulatorToolTellsItsVersion) {
    SimSandbox line;
    const SimRun run = line.sim({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ringtrak-sim " RINGTRAK_TEST_VERSION "\n");
    EXPECT_EQ(run.err, "");
}
