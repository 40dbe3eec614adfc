// The call history: the writer's insert rate, and what the Call history
// dialog asks of a full database (the first page, a search, a count, the
// counts) at sizes up to ten million calls, with the file's size per call.
//
//   bench_history [CALLS ...]     (default 10000 100000 1000000; try 10000000)
//
// Printed per size, in milliseconds unless marked otherwise:
//   burst        10,000 calls handed to the writer and committed
//                (target <= 1000 ms)
//   with ends    10,000 more, each ended five calls later with its outcome,
//                as rings and hang-ups come (target <= 1000 ms)
//   first page   the newest 50 calls, as the dialog opens (<= 100 ms)
//   search       the first page of a search for a caller's name (<= 100 ms)
//   rare search  a search that matches one call in the whole history
//   count        the number of calls (the dialog's "of N", <= 10 ms)
//   found        the number of calls the search finds (<= 10 ms)
//   per day      calls per day over the whole history (<= 10 ms)
//   missed       the first page of the missed calls (<= 100 ms), their count
//                (<= 10 ms)
//   size/call    bytes of the file per call
// The files live in a folder of their own under the temporary folder. Exits
// with 1 when a figure misses its target. Run it on a quiet machine; it is
// not a test.

#include "history/CallHistory.h"
#include "history/HistoryWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

CallRecord callNumber(std::int64_t n) {
    CallRecord c;
    c.rangUtc = 1700000000 + n * 37;
    c.utcOffset = 3600;
    c.number = "0301" + std::to_string(1000000 + n % 5000);
    c.e164 = "+49301" + std::to_string(1000000 + n % 5000);
    c.numberType = 0x21;
    const bool known = n % 4 == 0;
    c.caller = known ? "Customer " + std::to_string(n % 5000) : c.number;
    c.callerKind = known ? CallRecord::KNOWN : CallRecord::UNKNOWN;
    c.slot = int(n % 3);
    c.alias = "Office";
    c.line = "sim";
    c.callId = int(n % 60000);
    return c;
}

// A call of the history as filled: one in five missed, the others answered,
// one in a thousand blocked.
CallRecord filled(std::int64_t n) {
    CallRecord c = callNumber(n);
    CallRecord::Ending e;
    e.endedUtc = c.rangUtc + 30;
    e.outcome = n % 5 == 0 ? CallRecord::MISSED : CallRecord::ANSWERED;
    e.ringSeconds = 12;
    if (e.outcome == CallRecord::ANSWERED) {
        e.talkSeconds = 18;
        e.answeredBy = "21";
    }
    c.end(e);
    c.blocked = n % 1000 == 7;
    return c;
}

template <typename F> double median(F f) {
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// False when the history could not be made.
bool run(std::int64_t calls, const fs::path& dir, bool& missed) {
    const std::string file = (dir / ("h" + std::to_string(calls) + ".db")).string();
    {
        // Filled in big transactions: the size, not the fill, is measured here.
        CallHistory history(file);
        if (!history.open()) {
            std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), history.error().c_str());
            return false;
        }
        std::vector<CallRecord> batch;
        for (std::int64_t n = 0; n < calls; ++n) {
            batch.push_back(filled(n));
            if (batch.size() == 50000 || n + 1 == calls) {
                if (!history.store(batch)) {
                    std::fprintf(stderr, "cannot store: %s\n", history.error().c_str());
                    return false;
                }
                batch.clear();
            }
        }
    }
    double burst = 0;
    double burstEnds = 0;
    {
        HistoryWriter writer(
            file, "", [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        // Opened and checked before the burst, as at start-up.
        writer.record(callNumber(calls));
        writer.flush();
        const auto start = Clock::now();
        for (std::int64_t n = 1; n <= 10000; ++n) {
            writer.record(callNumber(calls + n));
        }
        writer.flush();
        burst = msSince(start);
        const auto startEnds = Clock::now();
        std::vector<HistoryWriter::Ticket> tickets;
        CallRecord::Ending ending;
        ending.outcome = CallRecord::MISSED;
        ending.ringSeconds = 25;
        for (std::int64_t n = 10001; n <= 20000; ++n) {
            tickets.push_back(writer.record(callNumber(calls + n)));
            if (tickets.size() > 5) {
                ending.endedUtc = 1700000000 + n * 37;
                writer.ended(tickets[tickets.size() - 6], ending);
            }
        }
        writer.flush();
        burstEnds = msSince(startEnds);
    }
    CallHistory reader(file);
    if (!reader.open(CallHistory::READ_ONLY)) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), reader.error().c_str());
        return false;
    }
    CallFilter search;
    search.search = "customer 42";
    CallFilter rare;
    rare.search = "Customer " + std::to_string((calls - 1) % 5000) + "x";
    const double first = median([&] { reader.page({}, 50); });
    const double found = median([&] { reader.page(search, 50); });
    const double rareSearch = median([&] { reader.page(rare, 50); });
    const double count = median([&] { reader.count({}); });
    const double foundCount = median([&] { reader.count(search); });
    CallFilter missedOnly;
    missedOnly.missedOnly = true;
    const double missedPage = median([&] { reader.page(missedOnly, 50); });
    const double missedCount = median([&] { reader.count(missedOnly); });
    const auto startDays = Clock::now();
    reader.perDay({});
    const double perDay = msSince(startDays);
    const bool failed = reader.failed();
    reader.close();
    std::error_code ec;
    fs::remove(file + "-wal", ec);
    const double size = double(fs::file_size(file, ec)) / double(calls + 20001);
    std::printf(
        "%9lld calls: burst %7.1f  with ends %7.1f  first page %6.2f  search %6.2f  rare search "
        "%7.1f"
        "  count %6.2f  found %6.2f  per day %7.2f  missed %6.2f %6.2f  size/call %5.0f B\n",
        static_cast<long long>(calls), burst, burstEnds, first, found, rareSearch, count,
        foundCount, perDay, missedPage, missedCount, size);
    std::fflush(stdout);
    missed = missed || failed || burst > 1000 || burstEnds > 1000 || missedPage > 100 ||
             missedCount > 10 || first > 100 || found > 100 || rareSearch > 100 || count > 10 ||
             foundCount > 10 || perDay > 10;
    fs::remove(file, ec);
    fs::remove(file + "-shm", ec);
    return !failed;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::int64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoll(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {10000, 100000, 1000000};
    }
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "ringtrak-history-bench-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    std::printf("targets: burst <= 1000 ms, first page and searches <= 100 ms, counts and per day"
                " <= 10 ms\n");
    bool missed = false;
    bool made = true;
    for (std::int64_t n : sizes) {
        made = made && n > 0 && run(n, dir, missed);
    }
    fs::remove_all(dir, ec);
    if (missed) {
        std::printf("a target was missed\n");
    }
    return made && !missed ? 0 : 1;
}
