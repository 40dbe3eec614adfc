// ringtrak-sim as scripts use it: its errors without a registered line, its
// argument checks, play files, the demo and waiting for a registration.

#include "tests/drivers/sim/SimDriverModule.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The module is one instance behind get(), so what a test registers stays registered until it
// releases it; the next test would meet a leftover application.
const SimDriverModule& capi() {
    return SimDriverModule::get();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// No application is registered here, so each command is well formed and still has to fail: exit
// code 1 and an error that names both the reason and the socket path it tried.
TEST(SimTool, EveryCommandFailsClearlyWithoutARegisteredLine) {
    SimSandbox sandbox;
    std::string script = sandbox.dir() + "/calls.txt";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // any command runs. Its one line is valid, which leaves the absent line as the reason for play
    // to fail.
    std::ofstream(script) << "ring 0815\n";
    const std::vector<std::string> commands[] = {
        {"ring"}, {"ring", "0815", "--eaz", "3"}, {"hangup"}, {"hangup", "0x0101"}, {"info"},
        {"lost"}, {"raw", "0800 0100 0202 0000"}, {"status"}, {"play", script},     {"demo", "0"},
    };
    for (const auto& args : commands) {
        SimRun run = sandbox.sim(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_TRUE(contains(run.err, "no simulated line is registered")) << run.err;
        EXPECT_TRUE(contains(run.err, sandbox.socketPath())) << run.err;
        // Standard output must hold no hexadecimal word such as the 0x0101 that hangup takes, so a
        // script that reads it cannot mistake a failed command's output for a call.
        EXPECT_EQ(run.out.find("0x"), std::string::npos) << run.out;
    }
    // Checked apart from the list because this command waits first, here 50 ms, and then fails
    // with words of its own that repeat the limit.
    SimRun wait = sandbox.sim({"wait-registered", "50"});
    EXPECT_EQ(wait.exitCode, 1);
    EXPECT_TRUE(contains(wait.err, "no program registered within 50 ms")) << wait.err;
}

// No line is registered in this test either, and both kinds of failure exit with 1. The usage text
// is therefore what shows that the arguments were refused before the line was looked for.
TEST(SimTool, MalformedArgumentsAreRefusedWithTheUsage) {
    SimSandbox sandbox;
    const std::vector<std::string> commands[] = {
        {},
        {"dial"},
        {"ring", "--eaz"},
        {"ring", "--eaz", "12"},
        {"ring", "--type", "zz"},
        {"ring", "--screening", "123"},
        {"ring", "0815", "0816"},
        {"ring", "08\x01"},
        {"ring", std::string(255, '1')},
        {"raw"},
        {"raw", "0g"},
        {"hangup", "1", "2"},
        {"status", "now"},
        {"play"},
        {"demo", "soon"},
        {"wait-registered", "5s"},
    };
    for (const auto& args : commands) {
        SimRun run = sandbox.sim(args);
        // back() on an empty vector is undefined, and the first row is empty, so the failure
        // message needs a substitute for it.
        EXPECT_EQ(run.exitCode, 1) << (args.empty() ? "(none)" : args.back());
        EXPECT_TRUE(contains(run.err, "usage: ringtrak-sim")) << run.err;
    }
    EXPECT_EQ(sandbox.sim({"--help"}).exitCode, 0);
}

// Starts each test with an application that is registered, listening and has an empty queue, so
// that drain() afterwards returns just what the tool caused. The sandbox is a member and so exists
// before SetUp registers and until after TearDown releases.
class SimToolWithLine : public ::testing::Test {
protected:
    void SetUp() override {
        applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
        ASSERT_NE(applId, 0);
        std::vector<uint8_t> req = listenRequest(applId, 0x03FF);
        ASSERT_EQ(capi().putMessage(applId, req.data()), 0);
        void* m;
        // Registering and listening leave two messages, and both must be taken here in this order;
        // one left behind would turn up as the first entry of the test's drain().
        ASSERT_EQ(capi().getMessage(applId, &m), 0); // the line state: connected
        ASSERT_EQ(wordAt(copyMessage(m), 4), 0x02FF);
        ASSERT_EQ(capi().getMessage(applId, &m), 0); // LISTEN_CONF
    }
    void TearDown() override { EXPECT_EQ(capi().release(applId), 0); }

    // Command word and, for a CONNECT_IND, the number's digits, for a
    // DISCONNECT_IND the info word in hexadecimal, for call details their
    // kind and text, of every message queued so far.
    std::vector<std::pair<uint16_t, std::string>> drain() {
        std::vector<std::pair<uint16_t, std::string>> out;
        void* m = nullptr;
        // A result other than 0 ends the loop, so an empty queue gives an empty list. Each message
        // is copied before the next getMessage call.
        while (capi().getMessage(applId, &m) == 0) {
            std::vector<uint8_t> msg = copyMessage(m);
            std::string digits;
            if (wordAt(msg, 4) == 0x0202) {
                // Byte 14 is the length of the number field, and the digits follow the first byte
                // from there on that has its high bit set. For a length of 5 and a type of 0x81 in
                // byte 15, i stops at 16. With a length of 0 and nothing after it, i reaches the
                // end and the digits stay empty.
                size_t i = 15;
                while (i < msg.size() && !(msg[i - 1] & 0x80)) {
                    ++i;
                }
                digits.assign(msg.begin() + static_cast<long>(i), msg.end());
            } else if (wordAt(msg, 4) == 0x0204 && msg.size() >= 12) {
                char info[8];
                std::snprintf(info, sizeof info, "%04x", wordAt(msg, 10));
                digits = info;
            } else if (wordAt(msg, 4) == 0x02FF && msg.size() >= 20) {
                digits = (msg[14] == 1 ? "answered " : "ended ") +
                         std::string(msg.begin() + 20, msg.end());
            }
            // Messages of kinds not decoded above are kept with an empty text, so an unexpected
            // one breaks the comparison instead of vanishing.
            out.emplace_back(wordAt(msg, 4), digits);
        }
        return out;
    }

    SimSandbox sandbox;
    uint16_t applId = 0;
};

// Each part drains the queue after its run, so the next part compares its own messages alone.
TEST_F(SimToolWithLine, PlayRunsEachLineAndStopsAtTheFirstFailure) {
    std::string good = sandbox.dir() + "/good.txt";
    // Besides the three commands that leave a message, the script holds a comment ended by CR LF,
    // an empty line and a sleep. None of these may fail or queue anything, hence exactly three
    // entries below.
    std::ofstream(good) << "# a caller\r\nring 0815 --eaz 2\n\nsleep 1\ninfo\nhangup\n";
    SimRun run = sandbox.sim({"play", good});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    using Seen = std::vector<std::pair<uint16_t, std::string>>;
    EXPECT_EQ(drain(), (Seen{{0x0202, "0815"}, {0x0207, ""}, {0x0204, "3490"}}));

    std::string bad = sandbox.dir() + "/bad.txt";
    std::ofstream(bad) << "ring 1\nhangup\nhangup\nring 2\n";
    run = sandbox.sim({"play", bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, bad + ":3")) << run.err;
    EXPECT_EQ(drain(), (Seen{{0x0202, "1"}, {0x0204, "3490"}}));

    run = sandbox.sim({"play", "-"}, "ring 3\nsleep forever\nring 4\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "standard input:2")) << run.err;
    EXPECT_EQ(drain(), (Seen{{0x0202, "3"}}));

    run = sandbox.sim({"play", sandbox.dir() + "/missing.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "cannot read")) << run.err;
}

// The whole sequence is compared in order: the call details of the first call stand between its
// ring and its end, and the anonymous caller is a ring with no digits.
TEST_F(SimToolWithLine, DemoRingsAKnownAnUnknownAndAnAnonymousCallerWithEachEnding) {
    SimRun run = sandbox.sim({"demo", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "301234567")) << run.out;
    using Seen = std::vector<std::pair<uint16_t, std::string>>;
    // Answered on an extension, missed, answered by another phone.
    EXPECT_EQ(drain(), (Seen{{0x0202, "301234567"},
                             {0x02FF, "answered 21"},
                             {0x02FF, "ended "},
                             {0x0204, "349a"},
                             {0x0202, "6543210"},
                             {0x0204, "3490"},
                             {0x0202, ""},
                             {0x0204, "349a"}}));
}

TEST(SimTool, ASocketOfAnotherUserIsNotTalkedTo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    SimSandbox sandbox;
    // The child gives up root before it binds, so the directory must let another user create the
    // socket in it.
    ASSERT_EQ(chmod(sandbox.dir().c_str(), 0777), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child leaves through _exit on each path, so it runs neither the sandbox's destructor nor
    // the rest of the test program.
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first: after setuid the process no longer has the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sandbox.socketPath().c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
            _exit(3);
        }
        // Opens the socket to everyone, so that permission bits play no part and the refusal has
        // to come from who owns it.
        chmod(sandbox.socketPath().c_str(), 0666);
        if (write(ready[1], "x", 1) != 1) {
            _exit(4);
        }
        // Keeps the socket listening until the parent kills this process.
        pause();
        _exit(0);
    }
    // Without this the parent would hold a write end itself, and the read below would block for
    // good if the child died early. Closed, it returns 0 and the assertion reports it.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    close(ready[0]);
    SimRun run = sandbox.sim({"status"});
    // The child is killed and reaped before the checks, so a failing check leaves no process
    // behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "belongs to another user")) << run.err;
}

// The tool may start before or after the line is registered, since the thread and registerApp run
// side by side; both orders must end with exit code 0. The 60000 ms are an upper bound, not a time
// the test takes.
TEST(SimTool, WaitRegisteredReturnsOnceALineIsRegistered) {
    SimSandbox sandbox;
    SimRun run;
    std::thread waiter([&] { run = sandbox.sim({"wait-registered", "60000"}); });
    uint16_t applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    // Joined before any assertion: a return with the thread still joinable would terminate the
    // program. The join also makes it sound to read run, which the thread writes.
    waiter.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(applId, 0);
    SimJson status =
        sandbox.waitForStatus([](const SimJson& s) { return s["registered"].asBool(); });
    EXPECT_EQ(status["applId"].asInt(), applId);
    // With the line already registered, even a limit of 0 ms must succeed.
    EXPECT_EQ(sandbox.sim({"wait-registered", "0"}).exitCode, 0);
    EXPECT_EQ(capi().release(applId), 0);
}

} // namespace
