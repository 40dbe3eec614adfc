/*
 * Builds a private desktop for a test out of child processes: a D-Bus session bus and, on request,
 * an Xvfb display with dunst on it. The constructor starts them in that order, because dunst needs
 * both the address the bus prints and the display number Xvfb prints. A step that fails stores a
 * reason and returns, and ok() is then false. The other methods run short-lived tools against the
 * stored bus address and read their output, and the menu of actions is worked through small files
 * in the session's folder. The destructor ends the children in reverse order.
 */
#include "tests/support/DesktopSession.h"

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Applies to each wait by itself: the bus address, the display number and dunst's first answer.
constexpr int START_MS = 20000;

// Gives a full path because execve does not search PATH. The first folder that has the tool wins;
// an empty string means it is in none of them.
std::string found(const char* tool) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + tool;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// Runs a tool to its end and collects its standard output; its error output is dropped. The exit
// code is 127 when execve fails and -1 when a signal ended the tool.
SimRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    SimRun result;
    std::vector<char*> args, envp;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the tool. The copy that dup2 makes as descriptor 1
    // does not carry the flag, so it stays open there.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The read loop ends only when no writer is left, so the parent has to give up its own write
    // end first.
    close(out[1]);
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting for the child: a tool with more output than the pipe holds
    // would otherwise block and never exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            result.out.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

// After an early return the object is still fully constructed, so the destructor ends whatever had
// been started by then.
DesktopSession::DesktopSession(const std::string& dir, bool notificationServer) {
    const std::string daemon = found("dbus-daemon");
    const std::string xvfb = found("Xvfb");
    const std::string dunst = found("dunst");
    if (daemon.empty()) {
        reason = "dbus-daemon is not installed";
        return;
    }
    if (notificationServer && (xvfb.empty() || dunst.empty() || found("dunstctl").empty())) {
        reason = "dunst or Xvfb is not installed";
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The children get only these variables and nothing of the test's own environment, so the
    // user's display and bus are not passed on.
    const std::vector<std::string> base{"PATH=/usr/bin:/bin", "HOME=" + dir,
                                        "XDG_CONFIG_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir};
    // A bus of the session's kind without the system's service files: no
    // server installed on the machine is started behind the test's back.
    const std::string busConfig = dir + "/bus.conf";
    std::ofstream(busConfig) << "<busconfig>\n  <type>session</type>\n"
                                "  <listen>unix:tmpdir=/tmp</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n</busconfig>\n";
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        reason = "no pipe";
        return;
    }
    // The address is written to the pipe, which the child gets as fd 3.
    spawn({daemon, "--config-file=" + busConfig, "--nofork", "--nopidfile", "--print-address=3"},
          base, pipeFd[1]);
    // With this end closed, a daemon that dies without printing gives end of file at once, and
    // firstLine need not wait out its limit.
    close(pipeFd[1]);
    address = firstLine(pipeFd[0]);
    close(pipeFd[0]);
    if (address.empty()) {
        reason = "the private session bus did not start";
        return;
    }
    if (!notificationServer) {
        return;
    }
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        reason = "no pipe";
        return;
    }
    // With -displayfd Xvfb picks a free display number itself and writes it to descriptor 3, so
    // sessions running side by side do not clash.
    spawn({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, base,
          pipeFd[1]);
    close(pipeFd[1]);
    const std::string number = firstLine(pipeFd[0]);
    close(pipeFd[0]);
    if (number.empty()) {
        reason = "Xvfb did not start";
        return;
    }
    display = ":" + number;
    // Notifications stay until the test closes them, so that it can act on
    // one and then read them all back from the history.
    const std::string config = dir + "/dunstrc";
    // The menu of actions is a script that takes the action the test
    // asked for, as dmenu takes the user's choice.
    folder = dir;
    // The script writes the offered lines under a temporary name and then renames the file, so
    // chooseAction cannot see half a list. grep -F takes the label as plain text, and its first
    // matching line is the choice handed back to dunst.
    const std::string menu = dir + "/menu.sh";
    std::ofstream(menu) << "#!/bin/sh\ncat > '" << dir << "/menu-offered.tmp'\n"
                        << "mv '" << dir << "/menu-offered.tmp' '" << dir << "/menu-offered'\n"
                        << "grep -F -m1 -- \"$(cat '" << dir << "/menu-want')\" '" << dir
                        << "/menu-offered'\n";
    std::filesystem::permissions(menu, std::filesystem::perms::owner_all, error);
    std::ofstream(config) << "[global]\n    idle_threshold = 0\n    history_length = 100\n"
                             "    notification_limit = 0\n    dmenu = "
                          << menu
                          << "\n"
                             "[urgency_low]\n    timeout = 0\n"
                             "[urgency_normal]\n    timeout = 0\n"
                             "[urgency_critical]\n    timeout = 0\n";
    std::vector<std::string> env = base;
    env.push_back("DISPLAY=" + display);
    env.push_back(busVariable());
    // dunst gets no pipe; it counts as up once a dunstctl call on this bus succeeds.
    spawn({dunst, "-conf", config}, env, -1);
    if (!E2eProgram::waitUntil(
            [&] {
                return dunstctl({"count", "displayed"}).exitCode == 0;
            },
            START_MS)) {
        reason = "dunst did not come up on the private bus";
    }
}

DesktopSession::~DesktopSession() {
    // The server first, then its display and bus.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // Each child is waited for before the next is signalled, so dunst is gone before the
        // display and bus it uses.
        kill(*it, SIGTERM);
        int status = 0;
        while (waitpid(*it, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Starts a long-lived child without waiting for it. A given outFd becomes its descriptor 3, and -1
// means none; its standard streams go to /dev/null.
pid_t DesktopSession::spawn(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, int outFd) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 of 3 onto itself would do nothing and leave close-on-exec set, so here the flag is
        // cleared by hand.
        if (outFd == 3) {
            fcntl(3, F_SETFD, 0);
        } else if (outFd >= 0) {
            dup2(outFd, 3);
        }
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // A failed fork gives -1, and kill with -1 in the destructor would signal every process it may
    // reach.
    if (pid > 0) {
        children.push_back(pid);
    }
    return pid;
}

// Returns a line only once its newline has come: end of file, a read error or the time limit gives
// an empty string, even after some characters.
std::string DesktopSession::firstLine(int fd) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_MS);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short poll lets the loop look at the deadline again while the child is silent.
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return "";
}

SimRun DesktopSession::tool(const std::string& name, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{found(name.c_str())};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {"PATH=/usr/bin:/bin", busVariable()});
}

// -1 sets a failed call apart from a server that shows nothing.
int DesktopSession::displayed() const {
    SimRun r = dunstctl({"count", "displayed"});
    return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
}

// The old list is removed first, so a file that appears belongs to this call. The wanted label is
// written before the menu opens, because the script reads it while the menu runs.
std::string DesktopSession::chooseAction(const std::string& label) const {
    const std::string offered = folder + "/menu-offered";
    std::error_code error;
    std::filesystem::remove(offered, error);
    std::ofstream(folder + "/menu-want") << label << "\n";
    if (dunstctl({"context"}).exitCode != 0) {
        return "";
    }
    std::string lines;
    E2eProgram::waitUntil([&] {
        std::ifstream in(offered);
        if (!in) {
            return false;
        }
        lines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    });
    return lines;
}

std::vector<SimJson> DesktopSession::history() const {
    std::vector<SimJson> out;
    SimRun r = dunstctl({"history"});
    std::optional<SimJson> json = SimJson::parse(r.out);
    if (!json) {
        ADD_FAILURE() << "dunstctl history: " << r.out;
        return out;
    }
    // dunstctl nests the list: "data" is an array whose first element holds the notifications.
    const SimJson& list = (*json)["data"][0];
    for (size_t i = 0; i < list.size(); ++i) {
        out.push_back(list[i]);
    }
    return out;
}
