#include "history/HistoryWriter.h"

#include "history/LogImport.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// A batch this big is part of a burst, whose next batch will want the same
// pages of the indexes.
constexpr std::size_t BURST_BATCH = 100;

std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

HistoryWriter::HistoryWriter(std::string fileName, std::string logFile, Say say, E164 e164,
                             std::uint64_t logLength, std::chrono::milliseconds checkEvery)
    : history(std::move(fileName)), logFile(std::move(logFile)), logLength(logLength),
      say(std::move(say)), e164(std::move(e164)), checkEvery(checkEvery),
      thread([this] { run(); }) {}

// run() leaves its loop only with the queue empty, so join waits for the remaining jobs too.
HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

HistoryWriter::Ticket HistoryWriter::record(CallRecord call) {
    Ticket ticket = NO_TICKET;
    {
        std::lock_guard guard(lock);
        if (calls.size() + hangUps.size() >= MAX_QUEUE) {
            ++overflowCalls;
            ++lost;
        } else {
            calls.push_back(std::move(call));
            ticket = ++callsQueued;
            ++handedOver;
        }
    }
    wake.notify_one();
    return ticket;
}

void HistoryWriter::ended(Ticket call, const CallRecord::Ending& ending) {
    {
        std::lock_guard guard(lock);
        if (call == NO_TICKET || call > callsQueued) {
            return;
        }
        if (calls.size() + hangUps.size() >= MAX_QUEUE) {
            ++overflowHangUps;
        } else {
            hangUps.push_back({callsQueued, call, ending});
            ++handedOver;
        }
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
        const bool woken = wake.wait_for(guard, checkEvery, [&] {
            return stopping || !calls.empty() || !hangUps.empty() || overflowCalls > 0 ||
                   overflowHangUps > 0;
        });
        if (!woken) {
            // Nothing came: the file is looked at, one that could not be
            // used is tried again.
            guard.unlock();
            checkFile();
            if (!history.isOpen() && failing && ensureOpen()) {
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
        if (calls.empty() && hangUps.empty() && overflowCalls == 0 && overflowHangUps == 0) {
            break;
        }
        // Everything that came meanwhile goes in one transaction.
        Batch batch;
        batch.firstCall = callsTaken;
        const std::size_t taken = std::min(calls.size(), MAX_BATCH);
        batch.calls.reserve(taken);
        for (std::size_t i = 0; i < taken; ++i) {
            batch.calls.push_back(std::move(calls.front()));
            calls.pop_front();
        }
        callsTaken += taken;
        while (!hangUps.empty() && hangUps.front().afterCalls <= callsTaken) {
            batch.hangUps.push_back(hangUps.front());
            hangUps.pop_front();
        }
        const bool overflowed = overflowCalls > 0 || overflowHangUps > 0;
        const std::size_t count = batch.calls.size() + batch.hangUps.size();
        guard.unlock();
        if (overflowed) {
            sayOverflow();
        }
        if (count > 0) {
            checkFile();
            storeBatch(batch);
        }
        burstCached = burstCached || count >= BURST_BATCH;
        batch = {};
        guard.lock();
        handled += count;
        done.notify_all();
        if ((calls.empty() && hangUps.empty()) || (count > 0 && count < BURST_BATCH)) {
            // The cache keeps a burst's pages at hand, batch after batch.
            // Kept across a steady stream of small batches, it would grow
            // with every page the stream touches, and the memory would stay
            // with this thread after it is given back; a page needed again
            // is read from the system's cache of the file.
            guard.unlock();
            history.releaseMemory();
            // Freed, the pages stay with this thread's heap. A stream of
            // small batches takes the same few again with its next batch;
            // a burst's whole cache would stay for good, so the system gets
            // it back (the few heap locks this takes cost nothing next to
            // a burst's batches).
            if (burstCached) {
                DosReleaseFreeMemory();
                burstCached = false;
            }
            guard.lock();
        }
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
        text += counted(calls, "call", "calls") + " came while " + std::to_string(MAX_QUEUE) +
                " were waiting to be stored, and were not stored";
    }
    if (hangUps > 0) {
        text += (calls > 0 ? "; " : "") + counted(hangUps, "hang-up", "hang-ups") +
                " not stored (the queue was full)";
    }
    say(text);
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
    opened();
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
    // damaged one. A deleted one was meant to go.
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
            text += "; a new one was started";
        }
    }
    if (!ok) {
        text += "; it cannot be used (" + history.error() + ")";
        failing = true;
    } else {
        opened();
    }
    say(text);
}

void HistoryWriter::opened() {
    if (history.isNew()) {
        open.clear();
    }
}

void HistoryWriter::storeBatch(Batch& batch) {
    for (CallRecord& call : batch.calls) {
        if (e164 && !call.e164 && !call.number.empty()) {
            call.e164 = e164(call.number, call.numberType);
        }
    }
    // An end of a call in this batch is stored with it; any other goes to
    // the call an earlier batch stored, by its key.
    std::vector<Later> later;
    for (const HangUp& h : batch.hangUps) {
        if (h.call > batch.firstCall && h.call <= batch.firstCall + batch.calls.size()) {
            CallRecord& call = batch.calls[std::size_t(h.call - batch.firstCall - 1)];
            if (call.outcome == CallRecord::NONE) {
                call.end(h.ending);
            }
        } else if (auto found = open.find(h.call); found != open.end()) {
            later.push_back({found->second, h.ending});
            // A second end of it in this batch finds nothing.
            open.erase(found);
        }
    }
    const auto calls = std::int64_t(batch.calls.size());
    bool stored = ensureOpen() && storeAll(batch, later);
    if (!stored && history.isOpen() && history.damaged() && history.recover()) {
        say("Call history: the damaged file was moved to " + history.movedAside());
        opened();
        later.clear();
        stored = storeAll(batch, later);
    }
    if (stored) {
        for (std::size_t i = 0; i < batch.calls.size(); ++i) {
            const CallRecord& call = batch.calls[i];
            // Only a call with an id on the line ever gets an end.
            if (call.callId && call.outcome == CallRecord::NONE) {
                open[batch.firstCall + i + 1] = {call.id, call.rangUtc};
            }
        }
        while (open.size() > MAX_OPEN) {
            open.erase(open.begin());
        }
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

bool HistoryWriter::storeAll(Batch& batch, const std::vector<Later>& later) {
    if (!history.begin()) {
        return false;
    }
    bool ok = history.store(batch.calls.data(), batch.calls.size());
    for (std::size_t i = 0; ok && i < later.size(); ++i) {
        ok = history.setEnded(later[i].call.id, later[i].call.rangUtc, later[i].ending);
    }
    if (!ok) {
        history.rollback();
        return false;
    }
    return history.commit();
}
