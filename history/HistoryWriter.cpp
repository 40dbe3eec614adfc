#include "history/HistoryWriter.h"

#include "history/LogImport.h"

#include <utility>
#include <vector>

namespace {

std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

HistoryWriter::HistoryWriter(std::string fileName, std::string logFile, Say say, E164 e164,
                             std::uint64_t logLength, std::chrono::milliseconds checkEvery)
    : history(std::move(fileName)), logFile(std::move(logFile)), logLength(logLength),
      say(std::move(say)), e164(std::move(e164)), checkEvery(checkEvery),
      thread([this] { run(); }) {}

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
        if (queue.size() >= MAX_QUEUE) {
            ++overflowCalls;
            ++lost;
        } else {
            queue.push_back({std::move(call), false});
            ++handedOver;
        }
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
        if (queue.size() >= MAX_QUEUE) {
            ++overflowHangUps;
        } else {
            queue.push_back(std::move(job));
            ++handedOver;
        }
    }
    wake.notify_one();
}

void HistoryWriter::flush() {
    std::unique_lock guard(lock);
    const std::uint64_t target = handedOver;
    done.wait(guard, [&] { return handled >= target; });
}

void HistoryWriter::run() {
    ensureOpen();
    std::unique_lock guard(lock);
    for (;;) {
        const bool woken = wake.wait_for(guard, checkEvery, [&] {
            return stopping || !queue.empty() || overflowCalls > 0 || overflowHangUps > 0;
        });
        if (!woken) {
            // Nothing came: the file is looked at, one that could not be
            // used is tried again.
            guard.unlock();
            checkFile();
            if (!history.isOpen() && failing && history.open()) {
                say("Call history: " +
                    (lostInStreak > 0
                         ? counted(lostInStreak, "call", "calls") + " could not be stored; "
                         : std::string()) +
                    "storing again in " + history.fileName());
                failing = false;
                lostInStreak = 0;
            }
            guard.lock();
            continue;
        }
        if (queue.empty() && overflowCalls == 0 && overflowHangUps == 0) {
            break;
        }
        // Everything that came meanwhile goes in one transaction.
        std::deque<Job> jobs;
        while (!queue.empty() && jobs.size() < MAX_BATCH) {
            jobs.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        const bool overflowed = overflowCalls > 0 || overflowHangUps > 0;
        guard.unlock();
        if (overflowed) {
            sayOverflow();
        }
        const std::size_t count = jobs.size();
        if (count > 0) {
            checkFile();
            storeBatch(jobs);
        }
        guard.lock();
        handled += count;
        done.notify_all();
    }
    guard.unlock();
    if (lostInStreak > 0) {
        say("Call history: " + counted(lostInStreak, "call", "calls") + " could not be stored");
    }
}

void HistoryWriter::sayOverflow() {
    std::int64_t calls, hangUps;
    {
        std::lock_guard guard(lock);
        calls = std::exchange(overflowCalls, 0);
        hangUps = std::exchange(overflowHangUps, 0);
    }
    std::string text = "Call history: ";
    if (calls > 0) {
        text += counted(calls, "call", "calls");
    }
    if (hangUps > 0) {
        text += (calls > 0 ? " and " : "") + counted(hangUps, "hang-up", "hang-ups");
    }
    say(text + " came while " + std::to_string(MAX_QUEUE) +
        " were waiting to be stored, and were not stored");
}

bool HistoryWriter::ensureOpen() {
    if (history.isOpen()) {
        return true;
    }
    const bool first = !openTried;
    openTried = true;
    if (!history.open()) {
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

void HistoryWriter::checkFile() {
    const CallHistory::Trouble trouble = history.fileTrouble();
    if (trouble == CallHistory::Trouble::NONE) {
        return;
    }
    std::string text = "Call history: " + history.fileName() + " " +
                       CallHistory::troubleText(trouble) + " while RingTrak was running";
    // A truncated file lost calls from its middle: it is kept aside like a
    // damaged one. A deleted one was meant to go, a replaced one to be used.
    bool ok;
    if (trouble == CallHistory::Trouble::TRUNCATED) {
        ok = history.recover();
        if (ok) {
            text += "; it was moved to " + history.movedAside() + " and a new one started";
        }
    } else {
        history.close();
        ok = history.open();
        if (ok) {
            text += trouble == CallHistory::Trouble::DELETED ? "; a new one was started"
                                                             : "; the new file is used";
        }
    }
    if (!ok) {
        text += "; it cannot be used (" + history.error() + ")";
        failing = true;
    }
    say(text);
}

void HistoryWriter::storeBatch(std::deque<Job>& jobs) {
    std::int64_t calls = 0;
    for (Job& job : jobs) {
        if (!job.hangUp) {
            ++calls;
            if (e164 && !job.call.e164 && !job.call.number.empty()) {
                job.call.e164 = e164(job.call.number, job.call.numberType);
            }
        }
    }
    bool stored = ensureOpen() && storeAll(jobs);
    if (!stored && history.isOpen() && history.damaged() && history.recover()) {
        say("Call history: the damaged file was moved to " + history.movedAside());
        stored = storeAll(jobs);
    }
    if (stored) {
        if (failing && lostInStreak > 0) {
            say("Call history: " + counted(lostInStreak, "call", "calls") +
                " could not be stored; storing again");
        }
        failing = false;
        lostInStreak = 0;
        return;
    }
    const bool wasOpen = history.isOpen();
    // A connection that cannot write never will: the next batch, or the
    // next look at the file, opens it again.
    if (wasOpen && history.cannotWrite()) {
        history.close();
    }
    if (!failing && wasOpen) {
        say("Call history: calls cannot be stored (" + history.error() + ")");
    }
    failing = true;
    lostInStreak += calls;
    lost += calls;
}

bool HistoryWriter::storeAll(std::deque<Job>& jobs) {
    // The calls in order; a hang-up of a call in this batch is that call's
    // end, any other one is set in the file after the calls before it.
    std::vector<CallRecord> calls;
    struct Later {
        std::size_t after;
        int callId;
        std::int64_t endedUtc;
    };
    std::vector<Later> later;
    for (const Job& job : jobs) {
        if (!job.hangUp) {
            calls.push_back(job.call);
            continue;
        }
        auto it = calls.rbegin();
        while (it != calls.rend() && (it->callId != job.call.callId || it->endedUtc)) {
            ++it;
        }
        if (it != calls.rend()) {
            it->endedUtc = job.call.endedUtc;
        } else {
            later.push_back({calls.size(), *job.call.callId, *job.call.endedUtc});
        }
    }
    if (!history.begin()) {
        return false;
    }
    bool ok = true;
    std::size_t from = 0;
    for (const Later& l : later) {
        if (l.after > from) {
            std::vector<CallRecord> part(calls.begin() + std::ptrdiff_t(from),
                                         calls.begin() + std::ptrdiff_t(l.after));
            ok = history.store(part);
            from = l.after;
        }
        ok = ok && history.setEnded(l.callId, l.endedUtc);
        if (!ok) {
            break;
        }
    }
    if (ok && from < calls.size()) {
        if (from > 0) {
            calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(from));
        }
        ok = history.store(calls);
    }
    if (!ok) {
        history.rollback();
        return false;
    }
    return history.commit();
}
