#include "calls/CommandLauncher.h"

#include "calls/CommandWire.h"
#include "platform/dos/DosProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The runner ends its runs within their grace after the program lets it
// go; one that takes longer is killed.
constexpr auto RUNNER_END = 5s;
// How long a run waits for a runner that has just ended to be noticed.
constexpr auto NOTICED = 1s;
constexpr auto SAY_AGAIN = 10s;

std::string programOf(const CommandLauncher::Run& run) {
    return run.words.empty() ? std::string() : run.words[0];
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

CommandLauncher::CommandLauncher(Say say, std::string runner)
    : say(std::move(say)), runner(std::move(runner)) {}

CommandLauncher::~CommandLauncher() {
    std::unique_lock guard(lock);
    if (const std::string text = takeUnsent(); !text.empty()) {
        guard.unlock();
        say(text);
        guard.lock();
    }
    stopping = true;
    if (socket >= 0) {
        shutdown(socket, SHUT_WR);
    }
    if (!changed.wait_for(guard, RUNNER_END, [&] { return !listening; })) {
        if (pid > 0) {
            kill(pid, SIGKILL);
        }
        changed.wait(guard, [&] { return !listening; });
    }
    guard.unlock();
    if (listener.joinable()) {
        listener.join();
    }
}

std::string CommandLauncher::runnerPath() const {
    return runner.empty() ? dosFindCompanion(RUNNER) : runner;
}

bool CommandLauncher::startRunner() {
    if (listener.joinable() && !listening) {
        listener.join();
    }
    const std::string path = runnerPath();
    if (path.empty() || access(path.c_str(), X_OK) != 0) {
        return false;
    }
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Out of the terminal's group: its ^C is the program's, which then
    // ends the runner in order.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t child = -1;
    const int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (failed != 0) {
        close(pair[0]);
        return false;
    }
    socket = pair[0];
    pid = child;
    listening = true;
    cannotStartSaid = false;
    listener = std::thread([this, fd = pair[0], child] { listen(fd, child); });
    return true;
}

void CommandLauncher::start() {
    std::unique_lock guard(lock);
    if (stopping || socket >= 0 || startRunner()) {
        return;
    }
    const std::string text = noRunner("commands cannot be run");
    guard.unlock();
    if (!text.empty()) {
        say(text);
    }
}

void CommandLauncher::run(Run run) {
    const std::string message = CommandWire::run(run);
    std::string text;
    {
        std::unique_lock guard(lock);
        for (int attempt = 0; !stopping && attempt < 2; ++attempt) {
            if (socket < 0 && !startRunner()) {
                text = noRunner("the command " + programOf(run) + " " + run.what + " was not run");
                break;
            }
            const int sent = socket;
            const int error = CommandWire::send(socket, message, false);
            // A flood may fill and empty the socket again and again: said at
            // most every SAY_AGAIN, with the count so far.
            const auto now = std::chrono::steady_clock::now();
            if (error == 0) {
                if (unsent && (behindSaid || now - lastBehind >= SAY_AGAIN)) {
                    text = takeUnsent();
                }
                break;
            }
            if (error == EAGAIN) {
                ++unsent;
                if (!behindSaid && now - lastBehind >= SAY_AGAIN) {
                    behindSaid = true;
                    lastBehind = now;
                    text = "the command runner is too far behind: the runs of more calls are "
                           "left out";
                }
                break;
            }
            if (error == EMSGSIZE) {
                text = "the command " + programOf(run) + " " + run.what +
                       " was not run: its call's fields are too large";
                break;
            }
            // The runner has gone: once its end is noticed, a new one takes the run.
            changed.wait_for(guard, NOTICED, [&] { return stopping || socket != sent; });
            if (socket == sent) {
                text = "the command " + programOf(run) + " " + run.what +
                       " was not run: its runner does not answer";
                break;
            }
        }
    }
    if (!text.empty()) {
        say(text);
    }
}

std::string CommandLauncher::noRunner(const std::string& what) {
    if (cannotStartSaid) {
        return {};
    }
    cannotStartSaid = true;
    return what + ": its runner " + RUNNER + " was not found or could not be started";
}

std::string CommandLauncher::takeUnsent() {
    if (!unsent) {
        return {};
    }
    const std::string text = "the command runner has caught up; the runs of " +
                             std::to_string(unsent) + (unsent == 1 ? " call was" : " calls were") +
                             " left out before it had them";
    unsent = 0;
    behindSaid = false;
    return text;
}

void CommandLauncher::settle() {
    std::unique_lock guard(lock);
    // What is left out late in a flood is said here at the latest.
    if (const std::string text = takeUnsent(); !text.empty()) {
        guard.unlock();
        say(text);
        guard.lock();
    }
    const int asked = socket;
    if (asked < 0) {
        return;
    }
    const std::uint64_t number = ++settleAsked;
    for (;;) {
        const int error = CommandWire::send(asked, CommandWire::settle(number), false);
        if (error == 0) {
            break;
        }
        if (error != EAGAIN) {
            return;
        }
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.lock();
        if (socket != asked) {
            return;
        }
    }
    changed.wait(guard, [&] { return settleDone >= number || socket != asked; });
}

int CommandLauncher::runnerProcess() {
    std::lock_guard guard(lock);
    return pid;
}

void CommandLauncher::listen(int fd, int child) {
    std::string message;
    while (CommandWire::receive(fd, message) > 0) {
        switch (CommandWire::kindOf(message)) {
        case CommandWire::SAY:
            if (auto text = CommandWire::readSay(message)) {
                say(*text);
            }
            break;
        case CommandWire::SETTLED:
            if (auto number = CommandWire::readNumber(message, CommandWire::SETTLED)) {
                std::lock_guard guard(lock);
                settleDone = std::max(settleDone, *number);
                changed.notify_all();
            }
            break;
        default:
            break;
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool expected;
    {
        std::lock_guard guard(lock);
        close(fd);
        if (socket == fd) {
            socket = -1;
        }
        pid = 0;
        settleDone = settleAsked;
        expected = stopping;
        listening = false;
        changed.notify_all();
    }
    if (!expected) {
        say(std::string("the command runner ") + RUNNER + " " + howItEnded(status) +
            "; it is started again for the next call");
    }
}
