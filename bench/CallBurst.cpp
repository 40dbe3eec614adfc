// A burst of calls: CALLS calls (default 10,000) rung one after another by
// one feeder through the simulated line's control socket, each from another
// entry of a phone book of 10,000, from the first ring until every call line
// is in the log. Checks that none was lost and that they came in the order
// rung.
//
//   bench_call_burst [--polling] [--calls N] [--runs N]
//
// --polling makes the line report an NCP driver, which the program polls
// instead of being signalled. --runs repeats the whole and adds the medians.
// Everything is the program's own: its main window, start-up, monitor thread
// and call handling, with the simulated line's CAPI.so loaded into this
// process. Run it on a quiet machine; it is not a test.

#include "bench/BenchSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace bench;

namespace {

int entryOf(int call) {
    return int(long(call) * 7919 % PHONEBOOK_ENTRIES);
}

char eazOf(int call) {
    return char('0' + call % 10);
}

} // namespace

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    bool polling = false;
    int calls = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--polling") == 0) {
            polling = true;
        } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            ++i;
        } else {
            calls = 0;
        }
    }
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [--polling] [--calls N] [--runs N]\n", argv[0]);
        return 2;
    }

    auto prepare = [polling] {
        if (polling) {
            // The program polls a driver whose manufacturer text starts so.
            setenv("RINGTRAK_SIM_MANUFACTURER", "NCP simulated", 1);
        }
    };
    return runWithProgram(argc, argv, prepare, [&](BenchWindow&) {
        LogWatch watch("RINGTRAK.LOG");
        const size_t first = logLines().size();
        std::atomic<bool> feedFailed = false;
        long full = 0;
        Clock::time_point start = Clock::now();
        std::thread feeder([&] {
            for (int i = 0; i < calls; ++i) {
                std::string reply = ringPatiently(ringRequest(entryOf(i), eazOf(i)), &full);
                if (reply.rfind("OK", 0) != 0) {
                    std::fprintf(stderr, "bench: call %d was not taken: %s\n", i, reply.c_str());
                    feedFailed = true;
                    return;
                }
            }
        });
        bool complete = watch.waitForLines(first + size_t(calls), std::chrono::seconds(300));
        Clock::time_point end = Clock::now();
        feeder.join();

        std::vector<std::string> lines = logLines();
        int inOrder = 0;
        int lost = 0;
        for (size_t at = first; at < lines.size(); ++at) {
            int call = int(at - first);
            if (unstamped(lines[at]) == "<Message lost>") {
                ++lost;
            } else if (call < calls &&
                       unstamped(lines[at]) == expectedLine(entryOf(call), eazOf(call))) {
                ++inOrder;
            }
        }
        double seconds = std::chrono::duration<double>(end - start).count();
        std::printf("%s mode, %d calls, phone book of %d entries\n", polling ? "polling" : "signal",
                    calls, PHONEBOOK_ENTRIES);
        std::printf("call lines in the log: %zu, in the order rung: %d, losses reported: %d\n",
                    lines.size() - first, inOrder, lost);
        // Many: the program was the slower side; few: the feeder and the line were.
        std::printf("rings that found the line's queue full: %ld\n", full);
        // The targets are for 10,000 calls: another number of calls has its share.
        const double most = (polling ? 2.0 : 1.0) * calls / 10000;
        reportAtMost("first ring to last call line", seconds, "s",
                     polling ? "at most 2 s for 10,000 calls" : "at most 1 s for 10,000 calls",
                     most);
        reportAtLeast("calls a second", calls / seconds, "",
                      polling ? "at least 5,000" : "at least 10,000", polling ? 5000 : 10000);
        return complete && !feedFailed && inOrder == calls && lost == 0;
    });
}
