#pragma once
// The program's side of its command runner: hands each run to run-command,
// a process of the runner's own (see RunCommand.cpp), which starts the
// programs, and says what it says back. The process is started at the
// first run (or by start), found where the modules are (LIBPATH, the
// program's folder, the installed module folder), and started again at the
// next run when it has ended; a runner that cannot be started is said once
// until it can. Runs the runner has no room for are left out and counted,
// said at most every ten seconds in a flood, and at the latest by settle
// or the end.
//
// Threads: run, settle and start from any thread, never waiting for a
// program; say is called on the launcher's own thread, which reads what the
// runner says, and on run's caller.

#include "calls/CommandRunner.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CommandLauncher {
public:
    using Run = CommandRunner::Run;
    using Say = CommandRunner::Say;
    static constexpr const char* RUNNER = "run-command";

    // runner: the runner program's path; empty: RUNNER where modules are.
    explicit CommandLauncher(Say say, std::string runner = {});
    CommandLauncher(const CommandLauncher&) = delete;
    CommandLauncher& operator=(const CommandLauncher&) = delete;
    // Ends the runner, which ends what still runs.
    ~CommandLauncher();

    // Starts the runner now, so that the first run does not wait for it.
    void start();
    void run(Run run);
    // Waits until every run handed so far has ended, or the runner has.
    void settle();
    // The runner's process id; 0 while none runs.
    int runnerProcess();

private:
    // With lock held; false when no runner could be started.
    bool startRunner();
    void listen(int socket, int pid);
    std::string runnerPath() const;
    // With lock held: that no runner starts, for what could not be done;
    // empty when that was said since a runner last started.
    std::string noRunner(const std::string& what);
    // With lock held: the message for the runs left out not yet said, if any.
    std::string takeUnsent();

    Say say;
    std::string runner;

    std::mutex lock;
    std::condition_variable changed;
    int socket = -1;
    int pid = 0;
    std::thread listener;
    bool listening = false;
    bool stopping = false;
    // Said once until the runner starts again.
    bool cannotStartSaid = false;
    // Runs the runner's socket had no room for, not yet said.
    std::uint64_t unsent = 0;
    bool behindSaid = false;
    std::chrono::steady_clock::time_point lastBehind{};
    std::uint64_t settleAsked = 0;
    std::uint64_t settleDone = 0;
};
