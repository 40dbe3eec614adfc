// Call handling and the window never wait for each other: calls reach the
// log, in order, while the window's thread is busy, and the window paints
// while a line is stuck on its way into the log.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long LAST_LIST = 401;

// Keeps the program's GUI thread in a long handler (the agent's "hold")
// until release() or the end of the scope.
class BusyWindow {
public:
    explicit BusyWindow(E2eProgram& program) : mark(program.path("window-held")) {
        holder = std::thread([this, socket = program.path("control.sock")] {
            e2eRequest(socket, "hold " + mark, 300000);
        });
        held = E2eProgram::waitUntil([this] { return std::filesystem::exists(mark); });
    }
    ~BusyWindow() { release(); }
    void release() {
        std::error_code ignored;
        std::filesystem::remove(mark, ignored);
        if (holder.joinable()) {
            holder.join();
        }
    }
    bool held = false;

private:
    std::string mark;
    std::thread holder;
};

TEST(CallPath, CallsReachTheLogInOrderWhileTheWindowIsBusy) {
    // More calls than the line's queue holds, so the monitor must go on
    // taking them while the window is away.
    constexpr int calls = 60;
    E2eProgram program;
    std::string book, script;
    for (int i = 0; i < calls; ++i) {
        std::string number = std::to_string(200000 + i);
        book += number + ";Caller " + std::to_string(i) + "\r\n";
        script += "ring " + number + " --eaz " + std::to_string(i % 10) + "\n";
    }
    program.writeFile("RINGTRAK.PBK", book);
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    const std::string main = std::to_string(program.mainWindow());
    const long raisedBefore = std::stol("0" + program.control("raised " + main));

    std::vector<std::string> lines;
    {
        BusyWindow busy(program);
        ASSERT_TRUE(busy.held);
        SimRun run = program.sim().sim({"play", "-"}, script);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // After the started line and the line's state.
        lines = program.waitForLogLines(calls + 2);
        ASSERT_EQ(lines.size(), size_t(calls) + 2);
        for (int i = 0; i < calls; ++i) {
            ASSERT_EQ(e2eUnstamped(lines[size_t(i) + 2]),
                      "Caller " + std::to_string(i) + " calling EAZ/MSN " + std::to_string(i % 10))
                << "line " << i + 2;
        }
    }

    // Back from its handler, the window has every call in its list, in
    // order, and was brought forward once for all of them.
    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> dialogs = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(dialogs.size(), 1u);
    std::string request = "items " + std::to_string(dialogs[0]) + " " + std::to_string(LAST_LIST);
    ASSERT_TRUE(E2eProgram::waitUntil(
        [&] { return program.controlJson(request).size() == size_t(calls); }));
    SimJson items = program.controlJson(request);
    for (int i = 0; i < calls; ++i) {
        EXPECT_EQ(items[size_t(i)].asString(), lines[size_t(i) + 2]) << "list line " << i;
    }
    EXPECT_EQ(std::stol("0" + program.control("raised " + main)) - raisedBefore, 1);

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// A log the program cannot write on (a full pipe here; a stalled network
// share alike) holds the line being logged, not the window.
TEST(CallPath, TheWindowPaintsWhileALineIsStuckOnItsWayToTheLog) {
    E2eProgram program;
    const std::string log = program.path("stuck.LOG");
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int filler = open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    program.writeSettings({{{"FILES", "LOGFILE"}, log + '\0'}});
    ASSERT_TRUE(program.start());

    // The start-up's line is on its way once the program holds the log open;
    // the pipe being full, its write then waits.
    auto holdsLog = [&] {
        std::error_code ignored;
        std::filesystem::path fds = "/proc/" + std::to_string(program.processId()) + "/fd";
        for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
            if (std::filesystem::read_symlink(fd.path(), ignored) == log) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(E2eProgram::waitUntil(holdsLog));

    E2eReply shot = program.tryControl("shot " + std::to_string(program.mainWindow()));
    EXPECT_TRUE(shot.ok) << shot.text;

    // Emptied, the pipe takes the line, and the program goes on to its end.
    std::string taken;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(reader, buf, sizeof buf)) > 0) {
            taken.append(buf, size_t(n));
        }
        // The started line, then what the line says of itself: with both
        // taken nothing more is on its way before Close.
        return taken.find("ISDN-Interface started") != std::string::npos &&
               taken.find("Line: simulated line connected") != std::string::npos;
    }));
    close(reader);
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

} // namespace
