#pragma once
// Runs the user's own command for calls: a program and its arguments, never
// a shell, each run on its own with the call's fields in its environment and
// its JSON on standard input. It lives in the runner's own process,
// run-command (RunCommand.cpp); the program hands it runs through a
// CommandLauncher.
//
// One thread of the runner's own starts the programs (posix_spawn, each in a
// process group of its own) and watches them; run only queues. At most
// RUNNING run at once and WAITING more wait; a run beyond that is left out,
// counted and said. A run still going after its time is ended with its whole
// group (SIGTERM, then SIGKILL a second later). What a program writes to
// standard output is thrown away; of standard error only the first line is
// kept, for the message when the run fails: a program that prints megabytes
// costs no memory.
//
// Threads: run and settle from any thread; say is called on the runner's
// thread, and on run's caller for a run left out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CommandRunner {
public:
    static constexpr std::size_t RUNNING = 4;
    static constexpr std::size_t WAITING = 16;
    // The first line of standard error as said, at most this long.
    static constexpr std::size_t FIRST_LINE = 200;

    struct Run {
        // The program, found in PATH when it names no folder, and its arguments.
        std::vector<std::string> words;
        // "NAME=VALUE", added to the program's environment; an inherited
        // variable of the same name goes.
        std::vector<std::string> environment;
        std::string input;
        std::chrono::milliseconds timeout{10000};
        // What the run was for, in a message: "at the ring of 0301234567".
        std::string what;
    };

    using Say = std::function<void(const std::string&)>;

    explicit CommandRunner(Say say);
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;
    // Drops what waits and ends what runs, as if its time were up.
    ~CommandRunner();

    // Never waits for a program.
    void run(Run run);
    // Waits until nothing runs or waits.
    void settle();

private:
    struct Child;

    void loop();
    void start(Run run, std::vector<Child>& children);
    void finish(Child& child);
    void wakeUp();

    Say say;
    // The program's environment when the runner was made, less our own names.
    std::vector<std::string> inherited;

    std::mutex lock;
    std::condition_variable idle;
    std::deque<Run> waiting;
    std::size_t running = 0;
    std::size_t leftOut = 0;
    bool stopping = false;
    int wakeFd = -1;
    std::thread thread;
};
