// The phone book: load, lookup, add + save, and the lookups that call
// handling makes at the moments the book changes, at sizes from a thousand to
// a million entries.
//
//   bench_phonebook [ENTRIES ...]     (default 1000 10000 100000 1000000)
//
// Printed per size, in milliseconds unless marked otherwise:
//   load            Phonebook::load of the file (the start-up thread)
//   lookup          one lookUp of a known or an unknown number, median and
//                   99th percentile
//   first/load      the first lookUp after a load (the first call after start)
//   add+save        add of a new entry and save (the identification dialog)
//   first/add       the first lookUp after that add (the first call after
//                   naming a caller)
//   during save     lookUps from another thread while the book is being
//                   saved, as the monitor makes them: the longest one
// with the targets beside them. A second table reads the same book in a
// number plan (Germany, area 30), as a program with a country set does:
//   load            Phonebook::load, which also indexes the E.164 forms
//   by E.164        a call the line delivers in national form ("301..."),
//                   which only the E.164 index knows: its conversion and
//                   lookUp, median and 99th percentile Run it on a quiet machine; it is not a test.

#include "phonebook/Phonebook.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string numberOf(long entry) {
    char text[24];
    std::snprintf(text, sizeof text, "0301%07ld", entry);
    return text;
}

void writeBook(const std::string& name, long entries) {
    std::string text;
    text.reserve(static_cast<size_t>(entries) * 32);
    char line[96];
    for (long i = 0; i < entries; ++i) {
        const int n =
            std::snprintf(line, sizeof line, "%s;Caller number %ld\r\n", numberOf(i).c_str(), i);
        text.append(line, static_cast<size_t>(n));
    }
    std::ofstream(name, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

struct Figures {
    double load, lookup, lookup99, firstAfterLoad, addSave, firstAfterAdd, duringSave;
    long overlapping;
};

Figures measure(const std::string& file, long entries) {
    Figures f{};
    const int rounds = entries >= 1000000 ? 3 : entries >= 100000 ? 5 : 11;
    std::mt19937 random(4711);
    std::uniform_int_distribution<long> pick(0, entries - 1);

    // Load and the first lookup after it, each on a fresh book.
    std::vector<double> loads, firsts;
    for (int i = 0; i < rounds; ++i) {
        Phonebook book(file.c_str());
        Clock::time_point start = Clock::now();
        book.load();
        loads.push_back(msSince(start));
        const std::string number = numberOf(pick(random));
        OString found;
        start = Clock::now();
        if (!book.lookUp(number.c_str(), found)) {
            std::fprintf(stderr, "%s not found\n", number.c_str());
            std::exit(1);
        }
        firsts.push_back(msSince(start));
    }
    f.load = median(loads);
    f.firstAfterLoad = median(firsts);

    Phonebook book(file.c_str());
    book.load();
    std::vector<double> lookups;
    for (int i = 0; i < 20000; ++i) {
        // Every other number is unknown, as a first call from it is.
        const std::string number = i % 2 ? numberOf(pick(random)) : "0800" + std::to_string(i);
        OString found;
        const Clock::time_point start = Clock::now();
        book.lookUp(number.c_str(), found);
        lookups.push_back(msSince(start));
    }
    f.lookup = median(lookups);
    f.lookup99 = percentile99(lookups);

    // Add + save, then the first lookup.
    std::vector<double> saves, afterAdd;
    for (int i = 0; i < rounds; ++i) {
        const std::string added = "0900" + std::to_string(i);
        Clock::time_point start = Clock::now();
        book.add(added.c_str(), "Named just now");
        if (!book.save()) {
            std::fprintf(stderr, "the book cannot be saved\n");
            std::exit(1);
        }
        saves.push_back(msSince(start));
        const std::string number = numberOf(pick(random));
        OString found;
        start = Clock::now();
        book.lookUp(number.c_str(), found);
        afterAdd.push_back(msSince(start));
    }
    f.addSave = median(saves);
    f.firstAfterAdd = median(afterAdd);

    // Lookups from another thread while the main thread adds and saves.
    std::atomic<bool> saving{false}, stop{false};
    std::atomic<long> overlapping{0};
    double longest = 0;
    std::thread monitor([&] {
        std::mt19937 own(815);
        while (!stop) {
            const bool during = saving;
            const std::string number =
                numberOf(std::uniform_int_distribution<long>(0, entries - 1)(own));
            OString found;
            const Clock::time_point start = Clock::now();
            book.lookUp(number.c_str(), found);
            const double ms = msSince(start);
            if (during || saving) {
                longest = std::max(longest, ms);
                ++overlapping;
            }
            // A call now and then, not a busy loop that starves the saver.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int i = 0; i < rounds; ++i) {
        const std::string added = "0910" + std::to_string(i);
        saving = true;
        book.add(added.c_str(), "Named while calls come in");
        static_cast<void>(book.save());
        saving = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    monitor.join();
    f.duringSave = longest;
    f.overlapping = overlapping;
    return f;
}

struct PlanFigures {
    double load, lookup, lookup99;
};

PlanFigures measureInPlan(const std::string& file, long entries) {
    PlanFigures f{};
    const int rounds = entries >= 1000000 ? 3 : entries >= 100000 ? 5 : 11;
    const auto plan = std::make_shared<const NumberPlan>("DE", "30");
    std::vector<double> loads;
    for (int i = 0; i < rounds; ++i) {
        Phonebook book(file.c_str());
        book.setNumberPlan(plan);
        const Clock::time_point start = Clock::now();
        book.load();
        loads.push_back(msSince(start));
    }
    f.load = median(loads);

    Phonebook book(file.c_str());
    book.setNumberPlan(plan);
    book.load();
    std::mt19937 random(4712);
    std::uniform_int_distribution<long> pick(0, entries - 1);
    std::vector<double> lookups;
    for (int i = 0; i < 20000; ++i) {
        // The book's "0301..." as a national number: without the trunk prefix.
        const std::string number = numberOf(pick(random)).substr(1);
        OString found;
        const Clock::time_point start = Clock::now();
        const std::string e164 = plan->toE164(number, 0xA1);
        const BOOL hit = book.lookUp(number.c_str(), e164.c_str(), found);
        lookups.push_back(msSince(start));
        if (!hit) {
            std::fprintf(stderr, "%s (%s) not found\n", number.c_str(), e164.c_str());
            std::exit(1);
        }
    }
    f.lookup = median(lookups);
    f.lookup99 = percentile99(lookups);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        const long n = std::atol(argv[i]);
        if (n <= 0) {
            std::fprintf(stderr, "usage: %s [ENTRIES ...]\n", argv[0]);
            return 2;
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) {
        sizes = {1000, 10000, 100000, 1000000};
    }
    char pattern[] = "/tmp/ringtrak-bench-book-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string file = std::string(pattern) + "/RINGTRAK.PBK";

    std::printf("Phone book, times in ms (lookup: median / 99th percentile)\n");
    std::printf("%9s %9s %17s %11s %10s %10s %12s\n", "entries", "load", "lookup", "first/load",
                "add+save", "first/add", "during save");
    bool missed = false;
    for (long entries : sizes) {
        writeBook(file, entries);
        const Figures f = measure(file, entries);
        std::printf("%9ld %9.2f %8.4f/%8.4f %11.4f %10.2f %10.4f %12.4f  (%ld lookups)\n", entries,
                    f.load, f.lookup, f.lookup99, f.firstAfterLoad, f.addSave, f.firstAfterAdd,
                    f.duringSave, f.overlapping);
        const bool met = f.firstAfterLoad <= f.lookup + 1 && f.firstAfterAdd <= f.lookup + 1 &&
                         f.duringSave <= f.lookup + 1;
        missed = missed || !met;
        std::printf("%9s %9s %17s %11.4f %10s %10.4f %12.4f  <- target: lookup + 1 ms%s\n",
                    "target", "-", "-", f.lookup + 1, "-", f.lookup + 1, f.lookup + 1,
                    met ? "" : "  MISSED");
        std::fflush(stdout);
    }
    std::printf("\nIn a number plan, times in ms (by E.164: median / 99th percentile)\n");
    std::printf("%9s %9s %17s\n", "entries", "load", "by E.164");
    for (long entries : sizes) {
        writeBook(file, entries);
        const PlanFigures f = measureInPlan(file, entries);
        std::printf("%9ld %9.2f %8.4f/%8.4f\n", entries, f.load, f.lookup, f.lookup99);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(pattern);
    return missed ? 1 : 0;
}
