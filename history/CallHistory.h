#pragma once
// The call history: one SQLite database file of calls, in WAL mode, so that
// readers (the Call history dialog, `ringtrak --history` in another process)
// page through it while the writer adds calls.
//
// The file carries its schema version (user_version); older files are
// migrated step by step on open. A file that is not a database or fails the
// quick check is moved aside (movedAside() says where) and a new one is
// started, so that a damaged file never stops the program.
//
// One object per thread: an object is used by one thread at a time. Every
// value reaches SQLite as a bound parameter.

#include "history/CallFilter.h"
#include "history/CallRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

class CallHistory {
public:
    static constexpr int SCHEMA_VERSION = 3;
    static constexpr const char* DEFAULT_FILE_NAME = "ringtrak.db";

    explicit CallHistory(std::string fileName);
    CallHistory(const CallHistory&) = delete;
    CallHistory& operator=(const CallHistory&) = delete;
    ~CallHistory();

    enum Mode { READ_WRITE, READ_ONLY };
    // Opens the file, creating and migrating it for READ_WRITE. false when it
    // cannot be had (locked for longer than the wait, unwritable, missing for
    // READ_ONLY); error() says why.
    bool open(Mode mode = READ_WRITE);
    void close();
    bool isOpen() const { return db != nullptr; }
    // True when this open created the file (there was none, or a damaged one
    // was moved aside).
    bool isNew() const { return created; }
    // The name the damaged file was given; empty when none was moved.
    const std::string& movedAside() const { return aside; }
    const std::string& error() const { return lastError; }
    const std::string& fileName() const { return name; }
    // True when the last failure was the file's own damage: the caller may
    // then recover().
    bool damaged() const { return lastDamaged; }
    // Moves the open file aside and starts a new one.
    bool recover();

    // Stores the calls in one transaction and sets their ids; false stores
    // none of them.
    bool store(std::vector<CallRecord>& calls);
    // Gives the latest call with this id on the line and no end yet its end.
    bool setEnded(int callId, std::int64_t endedUtc);

    // Newest first, at most count calls. after: the last call of the
    // previous page, or null for the first page. A page costs the same
    // wherever it lies in the history.
    std::vector<CallRecord> page(const CallFilter& filter, std::size_t count,
                                 const CallRecord* after = nullptr);
    std::int64_t count(const CallFilter& filter);

    struct Tally {
        // Days since 1970-01-01 in the calls' local time; for weeks, the
        // week's Monday.
        std::int64_t day;
        std::int64_t calls;
    };
    std::vector<Tally> perDay(const CallFilter& filter);
    std::vector<Tally> perWeek(const CallFilter& filter);
    struct Frequent {
        std::string number;
        // The description of the caller's latest call.
        std::string caller;
        std::int64_t calls;
    };
    std::vector<Frequent> topCallers(const CallFilter& filter, int count = 10);

    // PRAGMA integrity_check says "ok".
    bool integrityOk();
    // The file's schema version; 0 when not open.
    int schemaVersion();

private:
    bool openFile(Mode mode);
    bool prepareSchema();
    bool moveAside();
    bool fail(const char* what);
    std::vector<Tally> tally(const CallFilter& filter, bool weeks);

    std::string name;
    sqlite3* db = nullptr;
    bool created = false;
    bool lastDamaged = false;
    std::string aside;
    std::string lastError;
};
