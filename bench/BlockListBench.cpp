// The block list: load, the lookup the monitor makes for every call, and the
// lookups it makes while the list is being changed, at sizes up to the
// list's bound.
//
//   bench_blocklist [ENTRIES ...]     (default 1000 10000 100000)
//
// Half the entries are exact numbers, a quarter prefixes of the numbers as
// delivered, a quarter '+' prefixes. Printed per size:
//   load            BlockList::load of the file, ms (the start-up thread,
//                   and the main thread when another program changed it)
//   lookup          one blocked() of a call, a hit or a miss, median and
//                   99th percentile, in microseconds
//   block           block() of a new number, which rewrites the file, ms
//   during change   lookups from another thread while the file is being
//                   rewritten, as the monitor makes them: the longest, in
//                   microseconds
// with the targets beside them; exit status 1 when one is missed. Run it on
// a quiet machine; it is not a test.

#include "blocklist/BlockList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double LOAD_MS = 500;
constexpr double LOOKUP_MEDIAN_US = 2;
constexpr double LOOKUP_P99_US = 20;
constexpr double BLOCK_MS = 1000;
constexpr double DURING_CHANGE_US = 1000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string entryOf(long i) {
    char text[64];
    switch (i % 4) {
    case 0:
    case 1:
        std::snprintf(text, sizeof text, "0301%07ld;exact %ld", i, i);
        break;
    case 2:
        std::snprintf(text, sizeof text, "0190%05ld*;prefix", i);
        break;
    default:
        std::snprintf(text, sizeof text, "+4990%05ld*;prefix", i);
        break;
    }
    return text;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p))];
}

bool run(long entries, const std::string& dir) {
    const std::string file = dir + "/RINGTRAK.BLK";
    {
        std::ofstream out(file, std::ios::binary);
        for (long i = 0; i < entries; ++i) {
            out << entryOf(i) << '\n';
        }
    }
    BlockList list(file);
    auto start = Clock::now();
    list.load();
    const double load = msSince(start);

    // Calls of each kind of entry, a random one of the list's, which blocks
    // the call when it is of that kind; and calls no entry blocks.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> calls;
    for (int i = 0; i < 100000; ++i) {
        const long n = static_cast<long>(random() % static_cast<unsigned long>(entries));
        char number[64], e164[64];
        switch (i % 4) {
        case 0:
            std::snprintf(number, sizeof number, "0301%07ld", n);
            std::snprintf(e164, sizeof e164, "+49301%07ld", n);
            break;
        case 1:
            std::snprintf(number, sizeof number, "0190%05ld12", n);
            std::snprintf(e164, sizeof e164, "+49190%05ld12", n);
            break;
        case 2:
            std::snprintf(number, sizeof number, "090%05ld34", n);
            std::snprintf(e164, sizeof e164, "+4990%05ld34", n);
            break;
        default:
            std::snprintf(number, sizeof number, "0401%07ld", n);
            std::snprintf(e164, sizeof e164, "+49401%07ld", n);
            break;
        }
        calls.emplace_back(number, e164);
    }
    std::vector<double> lookups;
    lookups.reserve(calls.size());
    long hits = 0;
    for (const auto& [number, e164] : calls) {
        const auto t = Clock::now();
        hits += list.blocked(number, e164);
        lookups.push_back(msSince(t) * 1000);
    }

    std::atomic<bool> changing{true};
    std::atomic<long> slowestNs{0};
    std::thread monitor([&] {
        size_t i = 0;
        while (changing) {
            const auto& call = calls[i++ % calls.size()];
            const auto t = Clock::now();
            static_cast<void>(list.blocked(call.first, call.second));
            const long ns = static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
            slowestNs = std::max(slowestNs.load(), ns);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    start = Clock::now();
    const APIRET rc = list.block("0309999999", "bench");
    const double block = msSince(start);
    changing = false;
    monitor.join();

    const double median = percentile(lookups, 0.5), p99 = percentile(lookups, 0.99);
    const double during = static_cast<double>(slowestNs.load()) / 1000;
    std::printf("%8ld entries (%zu in use, %ld of %zu calls blocked)\n", entries, list.size(), hits,
                calls.size());
    std::printf("  load           %9.2f ms   (target < %.0f)\n", load, LOAD_MS);
    std::printf("  lookup median  %9.3f us   (target < %.0f)\n", median, LOOKUP_MEDIAN_US);
    std::printf("  lookup p99     %9.3f us   (target < %.0f)\n", p99, LOOKUP_P99_US);
    std::printf("  block          %9.2f ms   (target < %.0f)%s\n", block, BLOCK_MS,
                rc == NO_ERROR ? "" : "  FAILED");
    std::printf("  during change  %9.3f us   (target < %.0f)\n", during, DURING_CHANGE_US);
    return rc == NO_ERROR && load < LOAD_MS && median < LOOKUP_MEDIAN_US && p99 < LOOKUP_P99_US &&
           block < BLOCK_MS && during < DURING_CHANGE_US;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atol(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1000, 10000, 100000};
    }
    char pattern[] = "/tmp/ringtrak-bench-blocklist-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 2;
    }
    bool met = true;
    for (long size : sizes) {
        met = run(std::max(1L, size), pattern) && met;
    }
    std::filesystem::remove_all(pattern);
    if (!met) {
        std::printf("A target was missed.\n");
    }
    return met ? 0 : 1;
}
