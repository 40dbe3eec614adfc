#pragma once
// The history's writer: a thread of its own that stores calls in the order
// they were handed over, in batches when they come faster than one
// transaction each, so that call handling never waits for the disk.
//
// Any thread may call record and ended; they take a short lock and never
// wait for the database. What goes wrong (a damaged file moved aside, a
// locked or unwritable file, calls that could not be stored) is said through
// `say`, from the writer's thread, once per occurrence.

#include "history/CallHistory.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class HistoryWriter {
public:
    using Say = std::function<void(const std::string&)>;
    // The E.164 form of a number as delivered with its type-of-number
    // octet; empty when it cannot be worked out. Called on the writer's
    // thread.
    using E164 = std::function<std::optional<std::string>(const std::string& number,
                                                          std::optional<int> type)>;

    static constexpr std::size_t MAX_BATCH = 2000;

    // logFile: read into a history that this start creates (empty: none),
    // its first logLength bytes only (see LogImport::importFile).
    HistoryWriter(std::string fileName, std::string logFile, Say say, E164 e164 = {},
                  std::uint64_t logLength = UINT64_MAX);
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;
    // Stores what is queued, then ends the thread.
    ~HistoryWriter();

    void record(CallRecord call);
    void ended(int callId, std::int64_t endedUtc);
    // Waits until everything handed over so far was stored or given up.
    void flush();
    // Calls that could not be stored since the start.
    std::int64_t notStored() const { return lost.load(); }

private:
    struct Job {
        CallRecord call;
        // A hang-up of call.callId at call.endedUtc rather than a call.
        bool hangUp = false;
    };

    void run();
    bool ensureOpen();
    void storeBatch(std::deque<Job>& jobs);
    void storeCalls(std::vector<CallRecord>& calls);

    CallHistory history;
    std::string logFile;
    std::uint64_t logLength;
    Say say;
    E164 e164;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> queue;
    std::uint64_t handedOver = 0;
    std::uint64_t handled = 0;
    bool stopping = false;

    std::atomic<std::int64_t> lost{0};
    bool failing = false;
    std::int64_t lostInStreak = 0;
    bool openTried = false;
    std::thread thread;
};
