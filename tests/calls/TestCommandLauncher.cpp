// The commands' runner in a process of its own: what the program hands it
// arrives whole or not at all, a runner that dies is replaced at the next
// call, one that cannot be found is said once, and the program's end ends
// what still runs.

#include "calls/CommandLauncher.h"
#include "calls/CommandWire.h"
#include "tests/support/SaidLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Tests `done` before it looks at the clock, so a condition that already holds passes whatever the
// limit, and one that never holds costs the limit plus at most about one 20 ms sleep and one test.
template <typename Done> bool within(std::chrono::seconds limit, Done done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's directories.
        dir = std::filesystem::temp_directory_path() /
              ("launcher-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The path is a word of its own, which the shell sees as `$0`, so it is never parsed as
    // script. `cat` copies standard input into that file: after touch("first") a file "first"
    // holding "first" shows that both the words and the input arrived.
    CommandRunner::Run touch(const std::string& name) {
        CommandRunner::Run run;
        run.words = {"/bin/sh", "-c", "cat > \"$0\"", (dir / name).string()};
        run.input = name;
        run.what = "at the ring of 0301234567";
        return run;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(dir / name); }
    // A file that does not exist reads as an empty string, so callers can poll for content without
    // asking first whether it is there.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path dir;
    // Belongs to the fixture and so outlives the launchers that the test bodies create on its
    // sink.
    SaidLines said;
};

TEST(CommandWire, ARunArrivesWholeAndADamagedMessageIsRefused) {
    CommandRunner::Run run;
    // The length 10 is given because a plain literal would end at its NUL: 3 bytes, the NUL, 6
    // bytes. With the empty last word it shows that words are carried by length and not by a
    // terminator.
    run.words = {"/usr/bin/hook", "two words", std::string("nul\0inside", 10), ""};
    run.environment = {"RINGTRAK_NUMBER=0301$(x)", "RINGTRAK_CALLER="};
    run.input = std::string(100000, 'j');
    run.timeout = 2500ms;
    run.what = "at the end of the call of 0301";
    const std::string message = CommandWire::run(run);

    const auto back = CommandWire::readRun(message);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->words, run.words);
    EXPECT_EQ(back->environment, run.environment);
    EXPECT_EQ(back->input, run.input);
    EXPECT_EQ(back->timeout, run.timeout);
    EXPECT_EQ(back->what, run.what);

    // Cut anywhere, or with a byte more, it is not a run.
    for (size_t length = 0; length < 200; ++length) {
        // The input alone is 100000 bytes, so each of these prefixes is truly short of the whole
        // message.
        EXPECT_FALSE(CommandWire::readRun(message.substr(0, length))) << length;
    }
    EXPECT_FALSE(CommandWire::readRun(message + "x"));
    // A count far beyond the bytes that follow is refused before anything is made.
    std::string huge(1, CommandWire::RUN);
    // Nothing follows the four count bytes, so a reader that trusted the count would reserve room
    // for words that cannot come.
    huge += std::string(8, '\0') + "\xff\xff\xff\x7f";
    EXPECT_FALSE(CommandWire::readRun(huge));
    // Whole and well formed, but of another kind: readRun must look at the kind too. The
    // readNumber pair below checks the same for SETTLED against SETTLE.
    EXPECT_FALSE(CommandWire::readRun(CommandWire::settle(1)));

    EXPECT_EQ(CommandWire::readNumber(CommandWire::settled(42), CommandWire::SETTLED), 42u);
    EXPECT_FALSE(CommandWire::readNumber(CommandWire::settled(42), CommandWire::SETTLE));
    EXPECT_EQ(CommandWire::readSay(CommandWire::say("it failed")), "it failed");
    EXPECT_FALSE(CommandWire::readSay(CommandWire::say("it failed").substr(0, 6)));
}

TEST_F(LauncherTest, ARunnerThatDiesIsSaidAndReplacedAtTheNextCall) {
    CommandLauncher launcher(said.sink(), RINGTRAK_TEST_COMMAND_RUNNER);
    launcher.run(touch("first"));
    // The run goes on in another process; only after settle may its file be read.
    launcher.settle();
    EXPECT_EQ(read("first"), "first");
    const int runner = launcher.runnerProcess();
    ASSERT_GT(runner, 0);
    EXPECT_NE(runner, ::getpid()) << "the commands start in a process of their own";

    ASSERT_EQ(kill(runner, SIGKILL), 0);
    // The death is noticed some time after the kill, hence the wait. The number must already be
    // back to 0 once the line is heard, as the next check does not wait.
    ASSERT_TRUE(within(10s, [&] { return said.has("was ended by signal 9"); }))
        << (said.all().empty() ? "" : said.all()[0]);
    EXPECT_EQ(launcher.runnerProcess(), 0);

    launcher.run(touch("second"));
    launcher.settle();
    EXPECT_EQ(read("second"), "second");
    EXPECT_GT(launcher.runnerProcess(), 0);
    EXPECT_NE(launcher.runnerProcess(), runner);
    // Starting the replacement adds no line: the one about signal 9 stays the only one.
    EXPECT_EQ(said.all().size(), 1u);
}

TEST_F(LauncherTest, ARunnerThatCannotBeFoundIsSaidOnce) {
    CommandLauncher launcher(said.sink(), (dir / "no-such-runner").string());
    launcher.start();
    launcher.run(touch("first"));
    launcher.run(touch("second"));
    // Must return although no runner exists that could answer. Together with start and both runs
    // that makes four calls, and still one line.
    launcher.settle();
    ASSERT_EQ(said.all().size(), 1u);
    EXPECT_NE(said.all()[0].find("run-command was not found"), std::string::npos) << said.all()[0];
    EXPECT_FALSE(exists("first"));
    EXPECT_EQ(launcher.runnerProcess(), 0);
}

TEST_F(LauncherTest, AFloodIsSaidInAFewLinesAndEveryRunIsRunOrCounted) {
    const size_t runs = 3000;
    {
        CommandLauncher launcher(said.sink(), RINGTRAK_TEST_COMMAND_RUNNER);
        CommandRunner::Run run;
        run.words = {"/bin/sh", "-c", "echo x >> \"$0\"", (dir / "ran").string()};
        run.what = "at the ring of 0301234567";
        // Queues far faster than shells can start, so part of the runs is dropped. `>>` appends,
        // so shells running at once do not overwrite each other's line.
        for (size_t i = 0; i < runs; ++i) {
            launcher.run(run);
        }
        launcher.settle();
    }
    const std::string ran = read("ran");
    size_t counted = std::count(ran.begin(), ran.end(), '\n');
    for (const std::string& line : said.all()) {
        const size_t at = line.find("the runs of ");
        // "the runs of " is 12 characters long, so `at + 12` is where a count would stand: "the
        // runs of 3 calls" adds 3. Lines with no digit there report no count and are passed over.
        if (at != std::string::npos && std::isdigit(static_cast<unsigned char>(line[at + 12]))) {
            counted += std::stoul(line.substr(at + 12));
        }
    }
    // Lines written plus runs reported as left out must give 3000, so no run vanishes unsaid and
    // none is counted twice.
    EXPECT_EQ(counted, runs);
    EXPECT_LE(said.all().size(), 6u) << said.all()[0];
}

TEST_F(LauncherTest, TheProgramsEndEndsWhatStillRuns) {
    pid_t sleeper = 0;
    int runner = 0;
    {
        CommandLauncher launcher(said.sink(), RINGTRAK_TEST_COMMAND_RUNNER);
        CommandRunner::Run run;
        run.words = {"/bin/sh", "-c", "echo $$ > \"$0\"; exec sleep 300", (dir / "pid").string()};
        // Longer than the sleep, and both far longer than the waits below, so only the launcher's
        // end can explain that the command is gone. `exec` keeps the shell's process id, so the
        // number written is that of the sleep.
        run.timeout = 600s;
        launcher.run(run);
        // Waits for content, not for the file: the shell creates it before `echo` has written the
        // number.
        ASSERT_TRUE(within(10s, [&] { return !read("pid").empty(); }));
        sleeper = std::stoi(read("pid"));
        runner = launcher.runnerProcess();
    }
    // A zombie counts as gone: it has ended and only waits to be reaped. In the stat file the
    // state follows the name in parentheses, hence ") Z".
    const auto gone = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        return all.empty() || all.find(") Z") != std::string::npos;
    };
    EXPECT_TRUE(within(10s, [&] { return gone(sleeper); })) << "the command is ended";
    // Has no wait of its own, since the launcher's destructor is expected to see the runner out.
    EXPECT_TRUE(gone(runner)) << "the runner is gone";
    EXPECT_TRUE(said.all().empty()) << said.all()[0];
}

} // namespace
