// The test agent's channel, with the agent loaded into this process as the
// program loads it: whom it answers, which path it takes, and that pictures
// come back to the client instead of being written by the agent.

#include "app/TestControl.h"
#include "tests/support/E2eControl.h"
#include "tests/support/SimSandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The eight bytes that begin every PNG file. None of them is zero, so the string keeps all eight.
const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// The test thread is the GUI thread; the agent answers from its event loop.
void gui() {
    // Initialised once per process: the first test creates the message queue and later tests go on
    // using it.
    static bool ready = [] {
        HAB hab = WinInitialize(0);
        return WinCreateMsgQueue(hab, 0) != 0;
    }();
    ASSERT_TRUE(ready);
}

TestControlStart agentEntry() {
    // The agent is loaded once and never unloaded, so all tests talk to the same instance.
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
    static void* module = dlopen(RINGTRAK_TEST_AGENT, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    return module ? reinterpret_cast<TestControlStart>(dlsym(module, TEST_CONTROL_ENTRY)) : nullptr;
}

bool startAgent(const std::string& socketPath) {
    // Static, so the address handed to the agent stays valid for as long as the process runs.
    static const TestControlSeam seam;
    TestControlStart start = agentEntry();
    return start && start(&seam, socketPath.c_str());
}

// Runs the event loop until `work` (on another thread) is done.
template <typename T> T whileServing(std::function<T()> work) {
    // The work blocks until the agent replies, and the agent replies only while this thread runs
    // its event loop, so the two need separate threads. The explicit async policy matters: a
    // deferred task would never report ready.
    std::future<T> result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(PmSeamRunUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        60000));
    return result.get();
}

E2eReply request(const std::string& socketPath, const std::string& line) {
    // Capturing by reference is sound because whileServing returns only after the work has
    // finished.
    return whileServing<E2eReply>([&] { return e2eRequest(socketPath, line, 30000); });
}

// Binds without listening, so connections are refused until the caller calls listen. Closing the
// descriptor leaves the socket file behind, which is what makes it stale. The caller owns the
// descriptor.
int bound(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    return fd;
}

// A file that cannot be opened gives an empty string, so comparisons with expected content fail
// instead of passing.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AgentChannel, TakesThePathOnlyFromAStaleSocketOfOurs) {
    gui();
    SimSandbox sandbox;
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> plant; // false: cannot be set up here
        bool taken;
    };
    // Kept open until the end of the test, since the socket must still be listening when the agent
    // tries its path.
    int live = -1;
    const Case cases[] = {
        {"nothing", [](const std::string&) { return true; }, true},
        {"a stale socket of ours", [](const std::string& p) { return close(bound(p)) == 0; }, true},
        {"a file",
         [](const std::string& p) {
             std::ofstream(p) << "keep me";
             return true;
         },
         false},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, false},
        {"a socket that answers",
         [&](const std::string& p) {
             live = bound(p);
             return listen(live, 4) == 0;
         },
         false},
        {"another user's stale socket",
         [](const std::string& p) {
             // Only root can give the file away. The user is checked first, so nothing is planted
             // when the case is skipped.
             return geteuid() == 0 && close(bound(p)) == 0 && chown(p.c_str(), 65534, 65534) == 0;
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter also advances for skipped cases, so the number is the case's index: "a file"
        // is the third case and becomes control2.sock, which is read again after the loop.
        std::string path = sandbox.dir() + "/control" + std::to_string(n++) + ".sock";
        if (!c.plant(path)) {
            std::printf("skipped (needs root): %s\n", c.name);
            continue;
        }
        struct stat before {};
        // Fails for the case that plants nothing and leaves the zeros, which is harmless because
        // before is compared only for paths that are refused.
        lstat(path.c_str(), &before);
        EXPECT_EQ(startAgent(path), c.taken);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        if (c.taken) {
            EXPECT_TRUE(S_ISSOCK(after.st_mode));
            EXPECT_EQ(after.st_mode & 0777, 0600u);
            // Asks on this case's own path, so a second start in the same process must really
            // serve the new socket.
            EXPECT_TRUE(request(path, "ping").ok);
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino) << "what was there must stay";
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }
    EXPECT_EQ(contentOf(sandbox.dir() + "/control2.sock"), "keep me");
    close(live);
}

TEST(AgentChannel, AnswersOnlyItsOwnUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    gui();
    SimSandbox sandbox;
    std::string path = sandbox.dir() + "/control.sock";
    ASSERT_TRUE(startAgent(path));
    // Past the file modes, only the peer check stands in the way.
    ASSERT_EQ(chmod(sandbox.dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // The child is forked and awaited on the worker thread, while this thread keeps the agent able
    // to answer. Otherwise silence would prove nothing.
    int status = whileServing<int>([&] {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(2);
            }
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strcpy(addr.sun_path, path.c_str());
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                _exit(3);
            }
            // If the agent has already closed the connection, MSG_NOSIGNAL turns the SIGPIPE that
            // would kill the child into an error, so it can still exit with 0.
            if (send(fd, "ping\n", 5, MSG_NOSIGNAL) != 5) {
                _exit(0); // refused before it could even ask
            }
            char reply[4];
            // Any byte counts as an answer, even an error text; end of file or a read error counts
            // as refusal.
            _exit(read(fd, reply, sizeof reply) > 0 ? 1 : 0);
        }
        int s = 0;
        waitpid(pid, &s, 0);
        return s;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: setuid failed, 3: could not connect";
    // Rules out that the agent passed above by refusing everyone or by having stopped.
    EXPECT_TRUE(request(path, "ping").ok) << "its own user is still answered";
}

TEST(AgentChannel, PicturesComeBackAndTheAgentWritesNoFile) {
    gui();
    SimSandbox sandbox;
    std::string path = sandbox.dir() + "/control.sock";
    ASSERT_TRUE(startAgent(path));
    FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_BORDER, 0, 1};
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Picture", 0, 10, 10, 200, 80, 0, HWND_TOP,
                                 1, &fcd, nullptr);
    ASSERT_NE(frame, 0u);
    WinShowWindow(frame, TRUE);
    const std::string hwnd = std::to_string(frame);

    // Without a file name the reply text itself carries the picture in Base64.
    for (const std::string& line : {"shot " + hwnd, std::string("screen")}) {
        SCOPED_TRACE(line);
        E2eReply reply = request(path, line);
        ASSERT_TRUE(reply.ok) << reply.text;
        std::string png;
        ASSERT_TRUE(e2eDecodeBase64(reply.text, png));
        EXPECT_EQ(png.substr(0, PNG_SIGNATURE.size()), PNG_SIGNATURE);
    }

    const std::string file = sandbox.dir() + "/asked.png";
    for (const std::string& line : {"shot " + hwnd + " " + file, "screen " + file}) {
        SCOPED_TRACE(line);
        E2eReply reply = request(path, line);
        // Answered but not ok tells a deliberate refusal from an agent that did not respond.
        EXPECT_TRUE(reply.answered);
        EXPECT_FALSE(reply.ok);
        struct stat st;
        EXPECT_NE(lstat(file.c_str(), &st), 0) << "the agent wrote a file";
    }

    // The client saves the picture with its own rights.
    const std::string saved = sandbox.dir() + "/saved.png";
    // The client is a separate process that waits for the agent in this one, so it too must run
    // while the event loop is served.
    SimRun run = whileServing<SimRun>([&] {
        std::string tool = std::string(RINGTRAK_TEST_AGENT);
        // The client is expected beside the agent: everything up to the last slash is kept, so
        // /b/agent.so leads to /b/ringtrak-test-ctl.
        tool = tool.substr(0, tool.rfind('/')) + "/ringtrak-test-ctl";
        // The variable points the client at this test's socket, and 2>&1 brings its error text
        // into the pipe, to be shown if the exit code is wrong.
        std::string command =
            "RINGTRAK_TEST_CONTROL=" + path + " " + tool + " shot " + hwnd + " " + saved + " 2>&1";
        SimRun r;
        FILE* p = popen(command.c_str(), "r");
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p)) {
            r.err += buf;
        }
        // If popen failed, the loop is skipped and -1 is carried through to the exit code, which
        // fails the check below.
        int status = p ? pclose(p) : -1;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(contentOf(saved).substr(0, PNG_SIGNATURE.size()), PNG_SIGNATURE);
    WinDestroyWindow(frame);
}

} // namespace
