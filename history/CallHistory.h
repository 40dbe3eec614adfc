#pragma once
// The call history: one SQLite database file of calls, in WAL mode, so that
// readers (the Call history dialog, `ringtrak --history` in another process)
// page through it while the writer adds calls.
//
// The file carries its schema version (user_version); older files are
// migrated step by step on open. A file that is not a database or fails the
// quick check is moved aside (movedAside() says where) and a new one is
// started, so that a damaged file never stops the program. A reader opens
// the files of the version before this one as they are (READ_ONLY never
// migrates), only slower.
//
// The searched texts (caller, number, E.164 form) are kept once per caller
// in a table of their own with its trigram index, each call pointing at its
// own, so that a burst adds to the index only the callers that are new and
// a search reads the index of the callers, not of every call. Counts per
// caller and per day are kept beside them, so that the dialog's "of N" and
// the calls per day cost the same at ten million calls as at ten.
//
// Every read says when it failed (failed(), error(), damaged()): a damaged
// page gives an error, never a short list taken for the whole.
//
// One object per thread: an object is used by one thread at a time. Every
// value reaches SQLite as a bound parameter.

#include "history/CallFilter.h"
#include "history/CallRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

class CallHistory {
public:
    static constexpr int SCHEMA_VERSION = 5;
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

    // What became of the file under its name since this object opened it,
    // checked against its size as the latest open, commit or note() found
    // it. (A file renamed over it is not told from the one opened.)
    enum class Trouble { NONE, DELETED, TRUNCATED };
    Trouble fileTrouble();
    // "was deleted", "was truncated".
    static const char* troubleText(Trouble trouble);
    // Takes the file's size as it is now for fileTrouble().
    void note();

    // Between begin() and commit(), store() and setEnded() go into one
    // transaction; rollback() undoes them. Without begin(), each is a
    // transaction of its own.
    bool begin();
    bool commit();
    void rollback();
    // Stores the calls and sets their ids; false stores none of them.
    bool store(std::vector<CallRecord>& calls);
    bool store(CallRecord* calls, std::size_t count);
    // Gives the stored call with this key, which rang at rangUtc, its end:
    // only once, so a second end changes nothing. A call that is not there
    // (never stored, or in a file since replaced) is no failure either.
    bool setEnded(std::int64_t id, std::int64_t rangUtc, const CallRecord::Ending& ending);
    // True when the last failure means this connection cannot write (a
    // read-only file or file system, a disk error): the caller closes it
    // and opens again later.
    bool cannotWrite() const { return lastCannotWrite; }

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
        // Among them, those nobody took (blocked ones aside).
        std::int64_t missed = 0;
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
    // True when the latest read (page, count, perDay, perWeek, topCallers)
    // failed: what it returned is not the answer. error() says why,
    // damaged() whether the file is damaged.
    bool failed() const { return readFailed; }

    // Gives back the memory of the page cache, which otherwise keeps what
    // it read up to its size: for a writer that waits for the next call.
    void releaseMemory();

    // PRAGMA integrity_check says "ok".
    bool integrityOk();
    // The file's schema version; 0 when not open.
    int schemaVersion();

private:
    bool openFile(Mode mode);
    bool prepareSchema();
    // True, with the reason, when the file opened read-only though asked
    // to be written.
    bool readOnly();
    bool moveAside();
    bool fail(const char* what);
    // Starts a read: clears failed().
    void reading();
    // Ends a read whose last step gave rc: true when it ran to its end.
    bool readDone(int rc);
    // The filter as this file's version can answer it; false when no call
    // of the file can match (no outcome or block is kept before version 5).
    bool usable(CallFilter& filter) const;
    std::int64_t total(const CallFilter& filter);
    std::int64_t matchedCalls(const CallFilter& filter);
    std::vector<Tally> days(const CallFilter& filter);
    bool textOnly(const CallFilter& filter) const;

    std::string name;
    sqlite3* db = nullptr;
    int version = 0;
    bool created = false;
    bool lastDamaged = false;
    bool lastCannotWrite = false;
    bool readFailed = false;
    std::string aside;
    std::string lastError;
    // The file's size as last seen; none while not open.
    std::optional<std::uintmax_t> knownSize;
};
