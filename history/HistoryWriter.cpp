/*
 * Hands calls and hang-ups from any thread to one writer thread through a queue. The lock guards
 * the queue, its two counters and the stop flag, and is released while the database works. The
 * history object and the failure state belong to the writer thread alone, so they need no lock.
 * Jobs keep their order, which lets a hang-up find the call queued before it.
 */
#include "history/HistoryWriter.h"

#include "history/LogImport.h"

#include <utility>
#include <vector>

namespace {

std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// The thread is the last member declared and so starts last, when everything run() uses is
// initialised.
HistoryWriter::HistoryWriter(std::string fileName, std::string logFile, Say say, E164 e164,
                             std::uint64_t logLength)
    : history(std::move(fileName)), logFile(std::move(logFile)), logLength(logLength),
      say(std::move(say)), e164(std::move(e164)), thread([this] { run(); }) {}

// run() leaves its loop only with the queue empty, so join waits for the remaining jobs too.
HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void HistoryWriter::record(CallRecord call) {
    {
        std::lock_guard guard(lock);
        queue.push_back({std::move(call), false});
        ++handedOver;
    }
    wake.notify_one();
}

void HistoryWriter::ended(int callId, std::int64_t endedUtc) {
    Job job;
    job.call.callId = callId;
    job.call.endedUtc = endedUtc;
    job.hangUp = true;
    {
        std::lock_guard guard(lock);
        queue.push_back(std::move(job));
        ++handedOver;
    }
    wake.notify_one();
}

// Waits for a count taken at entry, so later calls do not prolong it. It must not be called from
// say during a batch: that batch is counted only after it returns.
void HistoryWriter::flush() {
    std::unique_lock guard(lock);
    const std::uint64_t target = handedOver;
    done.wait(guard, [&] { return handled >= target; });
}

void HistoryWriter::run() {
    ensureOpen();
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) {
            break;
        }
        // Everything that came meanwhile goes in one transaction.
        std::deque<Job> jobs;
        // With 4500 jobs waiting, the batches are 2000, 2000 and 500; the wait returns at once
        // while jobs remain.
        while (!queue.empty() && jobs.size() < MAX_BATCH) {
            jobs.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        guard.unlock();
        const std::size_t count = jobs.size();
        storeBatch(jobs);
        guard.lock();
        handled += count;
        done.notify_all();
    }
    guard.unlock();
    // Reports the losses of a failure that lasted to the end; earlier ones were reported when
    // storing resumed.
    if (lostInStreak > 0) {
        say("Call history: " + counted(lostInStreak, "call", "calls") + " could not be stored");
    }
}

bool HistoryWriter::ensureOpen() {
    if (history.isOpen()) {
        return true;
    }
    const bool first = !openTried;
    openTried = true;
    if (!history.open()) {
        // One message per failure: failing stays set until storeCalls succeeds, though each later
        // attempt tries to open again.
        if (first || !failing) {
            say("Call history: " + history.fileName() + " cannot be used (" + history.error() +
                "); calls cannot be stored");
        }
        failing = true;
        return false;
    }
    if (!history.movedAside().empty()) {
        say("Call history: the damaged file was moved to " + history.movedAside());
    }
    // The log is imported only if the first attempt to open creates the file. When a later attempt
    // creates it, the import is left out.
    if (first && history.isNew() && !logFile.empty()) {
        const LogImport::Result r = LogImport::importFile(logFile, history, logLength);
        if (r.imported > 0 || r.unreadable > 0) {
            std::string text =
                "Call history: " + counted(r.imported, "call", "calls") + " imported from the log";
            if (r.unreadable > 0) {
                text += ", " + counted(r.unreadable, "line", "lines") + " could not be read";
            }
            say(text);
        }
    }
    return true;
}

void HistoryWriter::storeBatch(std::deque<Job>& jobs) {
    std::vector<CallRecord> calls;
    for (Job& job : jobs) {
        if (!job.hangUp) {
            if (e164 && !job.call.e164 && !job.call.number.empty()) {
                job.call.e164 = e164(job.call.number, job.call.numberType);
            }
            calls.push_back(std::move(job.call));
            continue;
        }
        // A hang-up refers to a call before it: those are stored first.
        storeCalls(calls);
        calls.clear();
        // ended() sets both optionals, so they can be dereferenced here.
        if (ensureOpen() && !history.setEnded(*job.call.callId, *job.call.endedUtc) &&
            history.damaged()) {
            history.recover();
        }
    }
    storeCalls(calls);
}

void HistoryWriter::storeCalls(std::vector<CallRecord>& calls) {
    if (calls.empty()) {
        return;
    }
    bool stored = ensureOpen() && history.store(calls);
    // One retry in a new file. A failed store keeps none of the calls, so storing the whole vector
    // again adds no duplicates.
    if (!stored && history.isOpen() && history.damaged() && history.recover()) {
        say("Call history: the damaged file was moved to " + history.movedAside());
        stored = history.store(calls);
    }
    if (stored) {
        // A failure to open at the start with no calls lost ends without a message.
        if (failing && lostInStreak > 0) {
            say("Call history: " + counted(lostInStreak, "call", "calls") +
                " could not be stored; storing again");
        }
        failing = false;
        lostInStreak = 0;
        return;
    }
    if (!failing && history.isOpen()) {
        say("Call history: calls cannot be stored (" + history.error() + ")");
    }
    failing = true;
    lostInStreak += std::int64_t(calls.size());
    // Atomic because notStored() reads it from other threads; unlike lostInStreak it is never
    // reset.
    lost += std::int64_t(calls.size());
}
