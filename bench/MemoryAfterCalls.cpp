// Memory of a long run: CALLS calls (default 100,000), each rung and hung
// up, one after another by one feeder, with a phone book of 10,000 entries;
// the resident set is sampled every tenth of the run once that many call
// lines are in the log. Prints the peak, and the growth per call after the
// first fifth of the run (the warm-up), which should be none. Exits with 1
// when a figure misses its target.
//
//   bench_memory_after_calls [--calls N] [--runs N]
//
// Everything is the program's own, with the simulated line's CAPI.so in this
// process, so the line's own bookkeeping counts too. Not a test.

#include "bench/BenchSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace bench;

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    int calls = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            ++i;
        } else {
            calls = 0;
        }
    }
    if (calls < 10) {
        std::fprintf(stderr, "usage: %s [--calls N (at least 10)] [--runs N]\n", argv[0]);
        return 2;
    }

    return runWithProgram(argc, argv, nullptr, [&](BenchWindow&) {
        LogWatch watch("RINGTRAK.LOG");
        const size_t first = logLines().size();
        std::atomic<bool> feedFailed = false;
        std::thread feeder([&] {
            for (int i = 0; i < calls; ++i) {
                int entry = int(long(i) * 7919 % PHONEBOOK_ENTRIES);
                std::string reply = ringPatiently(ringRequest(entry, char('0' + i % 10)));
                std::string plci = reply.size() > 3 ? reply.substr(3, 6) : "";
                if (reply.rfind("OK", 0) != 0 ||
                    ringPatiently("hangup " + plci).rfind("OK", 0) != 0) {
                    std::fprintf(stderr, "bench: call %d failed: %s\n", i, reply.c_str());
                    feedFailed = true;
                    return;
                }
            }
        });
        Memory start = memory();
        std::vector<Memory> samples;
        bool complete = true;
        for (int step = 1; step <= 10 && complete && !feedFailed; ++step) {
            size_t lines = first + size_t(long(calls) * step / 10);
            complete = watch.waitForLines(lines, std::chrono::seconds(300));
            samples.push_back(memory());
        }
        feeder.join();
        if (!complete || feedFailed || samples.size() != 10) {
            std::fprintf(stderr, "bench: the calls did not all reach the log\n");
            return false;
        }
        Memory end = memory();
        std::printf("%d calls, phone book of %d entries; resident set at the start %.1f MB\n",
                    calls, PHONEBOOK_ENTRIES, start.current / 1024.0);
        std::printf("resident set after each tenth (MB):");
        for (const Memory& m : samples) {
            std::printf(" %.1f", m.current / 1024.0);
        }
        std::printf("\n");
        // The first fifth warms up: caches, the list's growth to its bound.
        double grown = double(end.current - samples[1].current);
        double perCall = grown * 1024.0 / (calls - calls / 5);
        reportAtMost("peak resident set", end.peak / 1024.0, "MB", "at most 40 MB", 40);
        // Flat: what a page or two of the resident set more amounts to.
        reportAtMost("growth per call after the warm-up", perCall, "bytes",
                     "none (flat: at most 10 bytes)", 10);
        return true;
    });
}
