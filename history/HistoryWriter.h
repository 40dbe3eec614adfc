#pragma once
// The history's writer: a thread of its own that stores calls and their
// ends in the order they were handed over, everything that came meanwhile
// in one transaction, so that call handling never waits for the disk. An
// end names its call by the ticket record() gave it, never by the line's
// id, which the line gives to the next call as well: an end reaches its own
// call or none, and only its first end counts. An end of a call in the same
// batch is stored with the call.
//
// Any thread may call record and ended; they take a short lock and never
// wait for the database. The queue holds at most MAX_QUEUE calls and
// hang-ups: what comes while it is full is not stored, counted and said,
// never dropped in silence. What goes wrong (a damaged file moved aside, a
// locked or unwritable file, a file deleted or truncated under the running
// program, calls that could not be stored) is said through `say`, from the
// writer's thread, once per occurrence. A file that cannot be opened or
// written is tried again with the next call and every CHECK_EVERY while
// nothing comes; the file is looked at as often.

#include "history/CallHistory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

    static constexpr std::size_t MAX_BATCH = 5000;
    static constexpr std::size_t MAX_QUEUE = 20000;
    static constexpr std::chrono::milliseconds CHECK_EVERY{5000};

    // logFile: read into a history that this start creates (empty: none),
    // its first logLength bytes only (see LogImport::importFile).
    // checkEvery: how often the file is looked at while no call comes.
    HistoryWriter(std::string fileName, std::string logFile, Say say, E164 e164 = {},
                  std::uint64_t logLength = UINT64_MAX,
                  std::chrono::milliseconds checkEvery = CHECK_EVERY);
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;
    // Stores what is queued, then ends the thread.
    ~HistoryWriter();

    // Names a call handed over, for its end; NO_TICKET for a call that
    // found the queue full.
    using Ticket = std::uint64_t;
    static constexpr Ticket NO_TICKET = 0;
    // Calls stored without an end yet whose ticket is kept for it: the
    // oldest are forgotten beyond this many (their end is then not stored).
    static constexpr std::size_t MAX_OPEN = 100000;

    Ticket record(CallRecord call);
    // The end of the call with this ticket. An end for no call handed over,
    // or for one that was not stored, stores nothing; a second end for a
    // call changes nothing.
    void ended(Ticket call, const CallRecord::Ending& ending);
    // Waits until everything handed over so far was stored or given up.
    void flush();
    // Calls that could not be stored since the start, those that found the
    // queue full among them.
    std::int64_t notStored() const { return lost.load(); }

private:
    // A hang-up waits in the queue as what it is, not as a call: the call
    // it follows is counted, not copied.
    struct HangUp {
        // The calls handed over before it since the start.
        std::uint64_t afterCalls;
        Ticket call;
        CallRecord::Ending ending;
    };
    // What one transaction stores: calls in order, firstCall the count of
    // calls handed over before calls[0]; each hang-up after the calls
    // before it.
    struct Batch {
        std::vector<CallRecord> calls;
        std::uint64_t firstCall = 0;
        std::vector<HangUp> hangUps;
    };
    // A call stored without an end: where its end goes.
    struct Stored {
        std::int64_t id;
        std::int64_t rangUtc;
    };
    // An end of a call stored by an earlier batch.
    struct Later {
        Stored call;
        CallRecord::Ending ending;
    };

    void run();
    bool ensureOpen();
    // Looks at the file under its name; a deleted or truncated one is said
    // and given up for a new one.
    void checkFile();
    void sayOverflow();
    void storeBatch(Batch& batch);
    // The batch in one transaction; false stores none of it.
    bool storeAll(Batch& batch, const std::vector<Later>& later);
    // A new file holds none of the calls stored before.
    void opened();

    CallHistory history;
    std::string logFile;
    std::uint64_t logLength;
    Say say;
    E164 e164;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<CallRecord> calls;
    std::deque<HangUp> hangUps;
    std::uint64_t callsQueued = 0;
    std::uint64_t callsTaken = 0;
    // What found the queue full since the writer last said so.
    std::int64_t overflowCalls = 0;
    std::int64_t overflowHangUps = 0;
    std::uint64_t handedOver = 0;
    std::uint64_t handled = 0;
    bool stopping = false;

    std::atomic<std::int64_t> lost{0};
    // Writer's thread: the calls stored that may still get an end, by
    // ticket.
    std::map<Ticket, Stored> open;
    bool failing = false;
    std::int64_t lostInStreak = 0;
    bool openTried = false;
    std::chrono::milliseconds checkEvery;
    // Writer's thread: a batch of a burst was stored since the cache was
    // last released, which may have grown it far.
    bool burstCached = false;
    std::thread thread;
};
