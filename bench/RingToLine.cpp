// Ring to line: how long an incoming call takes from the driver queuing its
// CONNECT_IND to the call line standing in the log file and in the status
// line, against the bare wake-up of a thread waiting on an event semaphore.
//
// Everything is the program's own: the simulated line's CAPI.so loaded into
// this process by OCapi11, the real start-up, monitor thread and call
// handling of MainWindow, and a phone book of 10,000 entries. Calls are rung
// one at a time through the line's control socket; each is hung up and its
// answer awaited before the next one rings, so every call finds the monitor
// waiting.
//
//   bench_ring_to_line [CALLS] [--load] [--spaced] [--actions[=LIST] | --desktop]
//                      [--runs N]
//                                                         (CALLS: default 1000)
//
// --load keeps every processor the program runs on busy meanwhile, with a
// spinning process each, as a build on the same machine would. --actions
// switches on everything a ring sets off besides the line (media players
// paused on a private session bus with a real player, a sound, a command),
// which must leave the figure as it is; --actions=players,sound,command
// switches on only those named, to tell what each costs; --desktop starts
// the same bus and player with every action off, the figure to hold it
// against. Calls follow each other as fast as the line takes them, so a
// call's end sets off its command while the next one rings; --spaced leaves
// 3 ms after each hang-up, so that each ring meets only what it sets off
// itself (and processors that have had time to doze).
//
// Prints the median and the 99th percentile of both times and the ratio of
// the medians, and beside them the same call from the ring request (which
// adds the line's control socket) and until the window has painted the line
// (which adds the GUI thread's repaint). The thread that measures watches
// the log from a processor of its own, which no other thread of the process
// may use, so it takes no processor from the threads it measures (on a
// machine with one processor it sleeps until the log changes instead); it
// sleeps until the window reports a paint. Run it on a quiet machine; it is
// not a test.

#include "bench/AlertActions.h"
#include "bench/BenchSupport.h"

#include "lib/base/ONSem.h"
#include "platform/dos/Dos.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr int WARM_UP_CALLS = 20;
// Room after a hang-up for what the call set off (its end's command, from
// the start of a program to its end) to be over before the next ring.
constexpr auto SPACE = std::chrono::milliseconds(3);

// Whether the latest message the program put is the answer to the hang-up
// of `plci`: messages are handled in order, so the call's handling is over.
bool hangupAnswered(unsigned plci) {
    std::string status = lineRequest("status");
    // The latest registration comes first, before the list of all.
    status = status.substr(0, status.find("\"applications\""));
    size_t at = status.rfind("{\"command\":");
    return at != std::string::npos &&
           status.find("\"name\":\"DISCONNECT_RESP\"", at) != std::string::npos &&
           status.find("\"plci\":" + std::to_string(plci) + ",", at) != std::string::npos;
}

// The post of an event semaphore to the return of a thread that waits on it.
std::vector<double> bareWakeUps(int samples) {
    ONSem signal;
    ONSem ready;
    std::atomic<Clock::time_point> woke{};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        for (;;) {
            ready.post();
            signal.wait(SEM_INDEFINITE_WAIT);
            woke = Clock::now();
            signal.reset();
            if (stop) {
                return;
            }
        }
    });
    std::vector<double> micros;
    for (int i = 0; i < samples; ++i) {
        ready.wait(SEM_INDEFINITE_WAIT);
        ready.reset();
        // Let the waiter reach its wait: a post that finds it running is no wake-up.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        Clock::time_point posted = Clock::now();
        signal.post();
        ready.wait(SEM_INDEFINITE_WAIT);
        micros.push_back(std::chrono::duration<double, std::micro>(woke.load() - posted).count());
    }
    stop = true;
    signal.post();
    waiter.join();
    return micros;
}

// One spinning process for each processor, until the returned ones are ended.
std::vector<pid_t> loadEveryProcessor() {
    std::vector<pid_t> spinners;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < processors; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long n = 0;
            for (;;) {
                n = n + 1;
            }
        }
        if (pid > 0) {
            spinners.push_back(pid);
        }
    }
    return spinners;
}

void endLoad(const std::vector<pid_t>& spinners) {
    for (pid_t pid : spinners) {
        kill(pid, SIGKILL);
    }
    for (pid_t pid : spinners) {
        waitpid(pid, nullptr, 0);
    }
}

// What the file holds from offset on.
std::string textFrom(const std::string& name, long long offset) {
    std::ifstream in(name, std::ios::binary);
    in.seekg(offset);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    const int measuringProcessor = keepProcessorForMeasuring();
    int calls = 1000;
    bool load = false;
    bool withActions = false;
    bool desktopOnly = false;
    bool players = true, sound = true, command = true;
    bool spaced = false;
    std::string chosen = "players, sound, command";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            ++i;
        } else if (std::string(argv[i]) == "--load") {
            load = true;
        } else if (argument == "--spaced") {
            spaced = true;
        } else if (argument == "--actions") {
            withActions = true;
        } else if (argument.starts_with("--actions=")) {
            withActions = true;
            chosen = argument.substr(10);
            const auto named = [&](const char* name) {
                return ("," + chosen + ",").find(std::string(",") + name + ",") !=
                       std::string::npos;
            };
            players = named("players");
            sound = named("sound");
            command = named("command");
            if (!players && !sound && !command) {
                calls = 0;
                break;
            }
        } else if (std::string(argv[i]) == "--desktop") {
            desktopOnly = true;
        } else {
            calls = std::atoi(argv[i]);
        }
    }
    if (calls <= 0 || (withActions && desktopOnly)) {
        std::fprintf(stderr,
                     "usage: %s [CALLS] [--load] [--spaced] [--actions[=players,sound,command] | "
                     "--desktop] [--runs N]\n",
                     argv[0]);
        return 2;
    }

    std::vector<double> ringToLine;
    std::vector<double> requestToLine;
    std::vector<double> painted;
    std::vector<double> wakeUps;
    int interrupted = 0;
    AlertActions actions;
    std::string noActions;
    auto prepare = [&] {
        if (withActions || desktopOnly) {
            noActions = withActions ? actions.start(players, sound, command) : actions.start(false);
        }
    };
    int rc = runWithProgram(argc, argv, prepare, [&](BenchWindow& window) {
        auto fail = [](const std::string& what) {
            std::fprintf(stderr, "bench: %s\n", what.c_str());
            return false;
        };
        if (!noActions.empty()) {
            return fail("the actions of a ring cannot be switched on: " + noActions);
        }
        LogWatch watch("RINGTRAK.LOG");
        // Started before this thread moves to its own processor: the
        // spinners share the processors the program's threads run on.
        const std::vector<pid_t> spinners = load ? loadEveryProcessor() : std::vector<pid_t>{};
        struct EndLoad {
            const std::vector<pid_t>& spinners;
            ~EndLoad() { endLoad(spinners); }
        } endLoadAtEnd{spinners};
        // Both threads of the bare wake-up run where the program's do.
        wakeUps = bareWakeUps(calls);
        if (measuringProcessor >= 0) {
            measureOn(measuringProcessor);
        }
        // The first calls of a run pay for first paints and cold caches;
        // they are rung but not counted.
        for (int i = -WARM_UP_CALLS; i < calls; ++i) {
            int entry = int((long(i + WARM_UP_CALLS) * 7919) % PHONEBOOK_ENTRIES);
            char eaz = char('0' + (i + WARM_UP_CALLS) % 10);
            std::string expected = expectedLine(entry, eaz) + " ";
            long long logBefore = fileSize("RINGTRAK.LOG");

            Clock::time_point rung = Clock::now();
            std::string reply = lineRequest(ringRequest(entry, eaz));
            // The line queues the message, answers, then signals: by the
            // reply the message is queued and the monitor not yet woken.
            Clock::time_point queued = Clock::now();
            // showLine writes the log and then sets the status line's text:
            // the line counts as there once the log has grown.
            bool logged = true;
            if (measuringProcessor < 0) {
                logged = watch.waitForSize(logBefore, std::chrono::seconds(10));
            }
            while (logged && fileSize("RINGTRAK.LOG") <= logBefore) {
                logged = Clock::now() - rung < std::chrono::seconds(10);
            }
            if (!logged) {
                return fail("no call line after " + reply);
            }
            Clock::time_point shown = Clock::now();
            // A message of the program's own may come between (a sound that
            // could not be played, commands left out at this pace): its line
            // in the log, its text on the status line. Such a call is not
            // measured, only counted.
            Clock::time_point paintedAt;
            bool paintedLine = window.waitForPaint(expected, std::chrono::seconds(10), paintedAt);
            // Read once the line is whole: a line that crosses a page of the
            // file may show its first part first.
            const std::string added = textFrom("RINGTRAK.LOG", logBefore);
            const bool grewByTheCall =
                added.substr(0, added.find('\n')).find(expectedLine(entry, eaz)) !=
                std::string::npos;
            if (!grewByTheCall || !paintedLine) {
                // Without a message of the program's own in the log, the
                // call was not shown.
                if (grewByTheCall &&
                    added.find_first_not_of("\r\n", added.find('\n')) == std::string::npos) {
                    return fail("the call line is logged but not shown");
                }
                interrupted += i >= 0;
            } else if (i >= 0) {
                ringToLine.push_back(micros(shown - queued));
                requestToLine.push_back(micros(shown - rung));
                painted.push_back(micros(paintedAt - queued));
            }

            unsigned plci =
                reply.size() > 3 ? unsigned(std::stoul(reply.substr(3, 6), nullptr, 16)) : 0;
            lineRequest("hangup " + reply.substr(3, 6));
            while (!hangupAnswered(plci)) {
                if (Clock::now() - rung > std::chrono::seconds(10)) {
                    return fail("the hang-up was not answered");
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (spaced) {
                std::this_thread::sleep_for(SPACE);
            }
        }
        return true;
    });
    if (rc != 0 || ringToLine.empty()) {
        return 1;
    }

    Figures line = figures(ringToLine);
    Figures request = figures(requestToLine);
    Figures paint = figures(painted);
    Figures wake = figures(wakeUps);
    std::printf("calls: %d, phone book entries: %d; the log watched %s%s%s%s\n", calls,
                PHONEBOOK_ENTRIES,
                measuringProcessor >= 0 ? "from a processor of its own" : "by a sleeping thread",
                load ? "; the program's processors kept busy by spinning processes" : "",
                spaced ? "; 3 ms between a hang-up and the next ring" : "",
                withActions ? ("; actions of a ring on: " + chosen).c_str() : "");
    report("ring to line, median", line.median, "us", "see the ratio below");
    reportAtMost("ring to line, 99th percentile", line.p99, "us",
                 load ? "at most 0.5 ms" : "at most 1 ms", load ? 500 : 1000);
    // With the line's control socket: what a caller's ring costs in all.
    report("ring request to line, median", request.median, "us", "for comparison");
    report("ring request to line, 99th percentile", request.p99, "us", "for comparison");
    report("until the window has painted it, median", paint.median, "us", "for comparison");
    report("until the window has painted it, 99th percentile", paint.p99, "us", "for comparison");
    report("bare wake-up, median", wake.median, "us", "for comparison");
    report("bare wake-up, 99th percentile", wake.p99, "us", "for comparison");
    reportAtMost("ratio of the medians", line.median / wake.median, "", "at most 10", 10);
    reportAtMost("calls not measured, a message of the program's own between", interrupted, "",
                 "at most 5 % of the calls", calls * 0.05);
    return targetsMet() ? 0 : 1;
}
