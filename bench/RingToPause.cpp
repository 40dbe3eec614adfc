// Ring to players paused: how long a ring takes from the driver queuing its
// CONNECT_IND to a media player that played being paused, through the
// program's own call path (the simulated line in this process, the real
// window, monitor and sinks), a private session bus and a real player
// (mpv with its MPRIS plugin). Each call is hung up and the player seen
// playing again before the next one rings.
//
//   bench_ring_to_pause [CALLS] [--runs N]        (CALLS: default 100)
//
// The player's state is asked over the bus in a loop, each ask a round trip
// of well under a millisecond, so the figure is good to that. Every action
// of a ring is on (a sound and a command besides). Run it on a quiet
// machine; it is not a test.

#include "bench/AlertActions.h"
#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

constexpr int WARM_UP_CALLS = 3;

// Waits until the player says `wanted`; false after the limit.
bool waitForStatus(AlertActions& actions, const std::string& wanted, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (actions.playerStatus() != wanted) {
        if (Clock::now() > end) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    int calls = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            ++i;
        } else {
            calls = std::atoi(argv[i]);
        }
    }
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [CALLS] [--runs N]\n", argv[0]);
        return 2;
    }

    AlertActions actions;
    std::string missing;
    std::vector<double> toPaused;
    std::vector<double> toPlaying;
    int rc = runWithProgram(
        argc, argv, [&] { missing = actions.start(); },
        [&](BenchWindow&) {
            if (!missing.empty()) {
                std::fprintf(stderr, "bench: %s\n", missing.c_str());
                return false;
            }
            for (int i = -WARM_UP_CALLS; i < calls; ++i) {
                const int entry = (i + WARM_UP_CALLS) * 31 % PHONEBOOK_ENTRIES;
                const std::string reply = lineRequest(ringRequest(entry, '1'));
                const Clock::time_point queued = Clock::now();
                if (!waitForStatus(actions, "Paused", std::chrono::seconds(10))) {
                    std::fprintf(stderr, "bench: the player was not paused after %s\n",
                                 reply.c_str());
                    return false;
                }
                const Clock::time_point paused = Clock::now();
                lineRequest("hangup " + reply.substr(3, 6));
                const Clock::time_point hungUp = Clock::now();
                if (!waitForStatus(actions, "Playing", std::chrono::seconds(10))) {
                    std::fprintf(stderr, "bench: the player did not play again\n");
                    return false;
                }
                if (i >= 0) {
                    toPaused.push_back(
                        std::chrono::duration<double, std::milli>(paused - queued).count());
                    toPlaying.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - hungUp).count());
                }
            }
            return true;
        });
    if (rc != 0 || toPaused.empty()) {
        return 1;
    }
    const Figures paused = figures(toPaused);
    const Figures playing = figures(toPlaying);
    std::printf("calls: %d, one player on a private session bus, every action of a ring on\n",
                calls);
    reportAtMost("ring to players paused, median", paused.median, "ms", "at most 50 ms", 50);
    report("ring to players paused, 99th percentile", paused.p99, "ms", "for comparison");
    report("hang-up to players playing again, median", playing.median, "ms", "for comparison");
    return targetsMet() ? 0 : 1;
}
