/*
 * Runs queued programs and watches them all from one thread. run puts a Run in waiting and writes
 * to an eventfd; loop wakes from its poll, takes runs while fewer than RUNNING children exist, and
 * has start spawn each and append a Child with its pipes, deadline and state. Each pass then feeds
 * input, reads standard error, signals what is past its deadline, and reaps what has ended, saying
 * why a run failed. The lock covers the queue and the counts shared with run and settle; the list
 * of children belongs to loop's thread alone.
 */
#include "calls/CommandRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* OWN_PREFIX = "RINGTRAK_";
// From SIGTERM to SIGKILL: room for a program to tidy up, not to linger.
constexpr std::chrono::seconds GRACE{1};
constexpr std::size_t READ_CHUNK = 65536;

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

std::string nameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

// A SIGPIPE of the runner's own write to a program that has gone, taken
// away: it is blocked on this thread, and would stay pending.
void dropPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}

} // namespace

// One program being run. Nothing here closes the descriptors by itself, so finish must be called
// before a Child is erased from the list.
struct CommandRunner::Child {
    pid_t pid = -1;
    int pidFd = -1;
    int errFd = -1;
    int inFd = -1;
    std::string input;
    std::size_t written = 0;
    std::string firstLine;
    // Set at a newline or once FIRST_LINE characters are kept. Later output is still read, so that
    // the program does not block on a full pipe, but it is thrown away.
    bool lineDone = false;
    // When the next step towards its end is due: the run's timeout at first, GRACE after SIGTERM,
    // and no time at all after SIGKILL.
    Clock::time_point deadline;
    // 0 running, 1 asked to end, 2 killed.
    int stage = 0;
    bool timedOut = false;
    std::chrono::milliseconds timeout{0};
    std::string program;
    std::string what;
};

CommandRunner::CommandRunner(Say say) : say(std::move(say)) {
    // Copied once, so a later change of the environment does not reach the programs. With our own
    // names left out, a program sees one only when its run sets it.
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, OWN_PREFIX, std::strlen(OWN_PREFIX)) != 0) {
            inherited.emplace_back(*e);
        }
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread([this] { loop(); });
}

CommandRunner::~CommandRunner() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    // The order matters: loop must find stopping set when it wakes, and it polls wakeFd until it
    // returns, so the descriptor is closed only after the join.
    wakeUp();
    thread.join();
    closeFd(wakeFd);
}

void CommandRunner::wakeUp() {
    // An eventfd adds up what is written, so several wakes may become one. That loses no run, as
    // loop looks at the whole queue each time.
    const uint64_t one = 1;
    if (wakeFd >= 0) {
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    }
}

void CommandRunner::run(Run run) {
    std::unique_lock guard(lock);
    if (stopping) {
        return;
    }
    // Those taken but not yet started count as running.
    if (waiting.size() + running >= RUNNING + WAITING) {
        // With 4 running and 16 waiting, the next run is left out. Only the first is said here;
        // the others are counted until loop has nothing left to do. The lock is let go first, as
        // say is the caller's code.
        if (leftOut++ == 0) {
            guard.unlock();
            say("the command " + (run.words.empty() ? std::string() : run.words[0]) +
                " is too far behind: " + std::to_string(RUNNING) + " run and " +
                std::to_string(WAITING) + " wait, so the runs of more calls are left out");
        }
        return;
    }
    waiting.push_back(std::move(run));
    guard.unlock();
    wakeUp();
}

void CommandRunner::settle() {
    std::unique_lock guard(lock);
    // A run just taken from the queue already counts in running, so there is no gap in which all
    // looks done.
    idle.wait(guard, [&] { return stopping || (waiting.empty() && running == 0); });
}

void CommandRunner::start(Run run, std::vector<Child>& children) {
    Child child;
    child.program = run.words.empty() ? std::string() : run.words[0];
    child.what = run.what;
    child.timeout = run.timeout;
    if (run.words.empty()) {
        return;
    }
    int in[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // Kept before the closes, which may change errno.
        const std::string why = std::strerror(errno);
        closeFd(in[0]);
        closeFd(in[1]);
        say("the command " + child.program + " " + child.what + " could not be started: " + why);
        return;
    }

    std::vector<std::string> env;
    // Names are compared, not values: with LANG=C inherited and LANG=de in the run, only LANG=de
    // is passed.
    for (const std::string& variable : inherited) {
        const std::string name = nameOf(variable);
        if (std::none_of(run.environment.begin(), run.environment.end(),
                         [&](const std::string& own) { return nameOf(own) == name; })) {
            env.push_back(variable);
        }
    }
    env.insert(env.end(), run.environment.begin(), run.environment.end());
    std::vector<char*> argv, envp;
    // argv and envp point into run.words and env, so neither may change until the spawn is done.
    for (std::string& word : run.words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    for (std::string& variable : env) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Nothing of the program's own (the line's socket, the history) reaches it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that its time's end reaches what it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    // A new program inherits the signal mask, and loop has blocked SIGPIPE on this thread; the
    // empty mask undoes that. Signals ignored here would stay ignored too, so the usual ones go
    // back to their default.
    sigset_t none, usual;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&usual);
    for (int signal :
         {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&usual, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &usual);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    const int failed =
        posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The program has its own copies. Held open here, err[1] would keep the end of standard error
    // from showing, and in[0] would keep a write to a program that has gone from failing.
    closeFd(in[0]);
    closeFd(err[1]);
    if (failed != 0) {
        closeFd(in[1]);
        closeFd(err[0]);
        say("the command " + child.program + " " + child.what +
            " could not be started: " + std::strerror(failed));
        return;
    }
    child.inFd = in[1];
    child.errFd = err[0];
    fcntl(child.inFd, F_SETFL, O_NONBLOCK);
    fcntl(child.errFd, F_SETFL, O_NONBLOCK);
    // Turns readable when the program ends. The child has not been waited for, so its number is
    // still its own even if it has already ended. On failure this is -1, and loop looks at short
    // intervals instead.
    child.pidFd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    child.input = std::move(run.input);
    if (child.input.empty()) {
        closeFd(child.inFd);
    }
    child.deadline = Clock::now() + run.timeout;
    children.push_back(std::move(child));
}

void CommandRunner::finish(Child& child) {
    closeFd(child.inFd);
    closeFd(child.pidFd);
    closeFd(child.errFd);
}

void CommandRunner::loop() {
    // Writes to a program that has gone answer EPIPE instead of ending us.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<Child> children;
    char buffer[READ_CHUNK];
    // A pass reads a bounded amount, so that a program that writes without
    // end cannot keep the others waiting.
    auto readError = [&](Child& child) {
        // At most 16 reads of 65536 bytes, 1 MiB in all; what is left shows again at the next
        // poll.
        for (int chunks = 0; chunks < 16; ++chunks) {
            const ssize_t n = read(child.errFd, buffer, sizeof buffer);
            if (n > 0) {
                for (ssize_t i = 0; i < n && !child.lineDone; ++i) {
                    if (buffer[i] == '\n' || child.firstLine.size() >= FIRST_LINE) {
                        child.lineDone = true;
                    } else {
                        child.firstLine += buffer[i];
                    }
                }
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeFd(child.errFd);
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
    };

    for (;;) {
        {
            std::unique_lock guard(lock);
            if (stopping) {
                waiting.clear();
                // What still runs is made due now, so that this pass asks it to end. Those already
                // asked keep their deadline, or their grace would be cut short.
                for (Child& child : children) {
                    if (child.stage == 0) {
                        child.deadline = Clock::now();
                    }
                }
            }
            while (children.size() < RUNNING && !waiting.empty()) {
                Run next = std::move(waiting.front());
                waiting.pop_front();
                // Counted before the lock goes, so that run and settle see this one while it is
                // being started. Afterwards the list is the measure, as a failed start adds
                // nothing to it.
                ++running;
                guard.unlock();
                start(std::move(next), children);
                guard.lock();
                running = children.size();
            }
            running = children.size();
            if (children.empty()) {
                if (stopping) {
                    idle.notify_all();
                    return;
                }
                if (waiting.empty()) {
                    if (const std::size_t lost = leftOut) {
                        leftOut = 0;
                        // A run may be queued while say works without the lock, hence the second
                        // look at waiting before idle is told. That run's wake ends the poll
                        // below.
                        guard.unlock();
                        say("the command has caught up; the runs of " + std::to_string(lost) +
                            (lost == 1 ? " call was" : " calls were") + " left out");
                        guard.lock();
                    }
                    if (waiting.empty() && children.empty()) {
                        idle.notify_all();
                    }
                }
            }
        }

        // Entry 0 is the wake, then come three for each child in list order, so child i begins at
        // 1 + 3 * i. poll ignores negative descriptors and leaves their revents 0, so closed ones
        // may stay in.
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        auto next = Clock::time_point::max();
        bool unwatched = false;
        for (const Child& child : children) {
            fds.push_back({child.pidFd, POLLIN, 0});
            fds.push_back({child.errFd, POLLIN, 0});
            fds.push_back({child.inFd, POLLOUT, 0});
            next = std::min(next, child.deadline);
            unwatched = unwatched || child.pidFd < 0;
        }
        int timeoutMs = -1;
        if (next != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // The cast cuts off part of a millisecond; without the one added, the loop would wake
            // just short of the deadline and spin. 1.4 ms left gives 2. A deadline long past gives
            // 0, a far one a minute, after which it is worked out again.
            timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
        }
        // Without a process descriptor the end of a program is looked for now and then.
        if (unwatched && (timeoutMs < 0 || timeoutMs > 50)) {
            timeoutMs = 50;
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            timeoutMs = 50;
        }
        if (fds[0].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
        }

        const auto now = Clock::now();
        // The list must not change between the poll and the end of this loop, or the places in fds
        // would no longer match; ended children are erased in the loop after it.
        for (std::size_t i = 0; i < children.size(); ++i) {
            Child& child = children[i];
            const pollfd* mine = &fds[1 + 3 * i];
            if (child.inFd >= 0 && mine[2].revents) {
                const ssize_t n = write(child.inFd, child.input.data() + child.written,
                                        child.input.size() - child.written);
                if (n > 0) {
                    child.written += static_cast<std::size_t>(n);
                }
                if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                    child.written == child.input.size()) {
                    if (n < 0 && errno == EPIPE) {
                        dropPipeSignal();
                    }
                    closeFd(child.inFd);
                }
            }
            if (child.errFd >= 0 && mine[1].revents) {
                readError(child);
            }
            if (now >= child.deadline) {
                if (child.stage == 0) {
                    child.timedOut = !stopping;
                    // The minus sign addresses the whole group. The child is waited for only
                    // further down, so its number cannot have passed to another process.
                    kill(-child.pid, SIGTERM);
                    child.stage = 1;
                    child.deadline = now + GRACE;
                } else if (child.stage == 1) {
                    kill(-child.pid, SIGKILL);
                    child.stage = 2;
                    child.deadline = Clock::time_point::max();
                }
            }
        }

        for (auto it = children.begin(); it != children.end();) {
            Child& child = *it;
            int status = 0;
            const pid_t gone = waitpid(child.pid, &status, WNOHANG);
            if (gone == 0 || (gone < 0 && errno == EINTR)) {
                ++it;
                continue;
            }
            // What it wrote before its end, as far as it is there now: a
            // child it left behind may hold the pipe open.
            if (child.errFd >= 0) {
                readError(child);
            }
            finish(child);
            std::string why;
            // The time limit is asked first, as a program ended by it also shows a signal or an
            // exit status. A limit of 10000 is said as 10 s, 1500 as 1500 ms.
            if (child.timedOut) {
                const long long ms = child.timeout.count();
                why = "was ended after " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                                           : std::to_string(ms) + " ms");
            } else if (gone > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
                why = "failed with exit status " + std::to_string(WEXITSTATUS(status));
            } else if (gone > 0 && WIFSIGNALED(status) && !stopping) {
                why = "was ended by signal " + std::to_string(WTERMSIG(status));
            }
            if (!why.empty()) {
                say("the command " + child.program + " " + child.what + " " + why +
                    (child.firstLine.empty() ? "" : ": " + child.firstLine));
            }
            it = children.erase(it);
        }
    }
}
