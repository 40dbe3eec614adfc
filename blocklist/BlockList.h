#pragma once
// The numbers the user never wants to see: a text file of one entry a line,
// beside the phone book. An entry is a number as the line delivers it
// ("0301234567"), an E.164 form ("+49301234567") or a prefix ending in '*'
// ("+4990*", "0900*"), optionally followed by ';' and a note. A prefix that
// starts with '+' is matched against the call's E.164 form, any other
// against the number as delivered; an exact entry matches either, and, with
// a number plan, so does its E.164 form ("030 1234567"). Blanks, '-', '/',
// '.' and brackets inside an entry are only writing and are dropped. Empty
// lines and lines starting with '#' are no entries and say nothing; any
// other line that is no entry is skipped, and said once.
//
// Threads: blocked() and match() may be called on any thread at any time,
// the monitor's included: they read a table that a load builds aside and
// swaps in, and never wait for the disk or for a load. load(), refresh(),
// block() and unblock() read or write the file; they take turns among
// themselves, and run on the main thread or the start-up thread.
//
// Programs: block() and unblock() take an exclusive lock on the file beside
// the list (LOCK_FILE_SUFFIX) over their read of the file and its
// replacement, so that two programs changing one list both keep their
// changes. Each writes a new file beside the old one and renames it into
// its place: the file is always the old list or the new one. Every other
// line of the file (damaged ones, comments, lines beyond the bound) is kept
// as it was.

#include "lib/base/Swapped.h"
#include "numbers/NumberPlan.h"
#include "platform/dos/OsTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class BlockList {
public:
    static constexpr const char* DEFAULT_FILE_NAME = "RINGTRAK.BLK";
    static constexpr const char* LOCK_FILE_SUFFIX = ".lock";
    // A longer line is no entry.
    static constexpr std::size_t MAX_LINE = 1024;
    // The bound of a huge file: the entries after these many, or after
    // these many bytes, are not taken (and said).
    static constexpr std::size_t MAX_ENTRIES = 100000;
    static constexpr std::uintmax_t MAX_BYTES = 8u << 20;
    // How long block() and unblock() wait for another program's change.
    static constexpr ULONG LOCK_WAIT_MS = 10000;

    struct Entry {
        enum Kind { EXACT, PREFIX };
        Kind kind = EXACT;
        // The entry without its writing: "+49301234567", "0900" for "0900*".
        std::string key;
        std::string note;
        // The entry as a line would give it: key, '*' for a prefix.
        std::string text() const { return kind == PREFIX ? key + "*" : key; }
    };

    // An entry's text as a line or the user gives it; none when it is no
    // entry: empty, a byte no number has, a '*' or '+' out of place, a
    // prefix without a digit.
    static std::optional<Entry> parse(std::string_view entry);

    explicit BlockList(std::string fileName);
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList();

    const std::string& fileName() const { return file; }

    // Any thread: whether a call with this number (as delivered) and E.164
    // form (may be empty) is blocked.
    bool blocked(std::string_view number, std::string_view e164) const;
    // Any thread: the entry that blocks such a call (an exact one before a
    // prefix of the number as delivered, that before a '+' prefix), or none.
    std::optional<Entry> match(std::string_view number, std::string_view e164) const;
    // How many entries are in use.
    std::size_t size() const;

    // Reads the file anew and swaps its entries in; a missing file is an
    // empty list. What the read found wrong, said once, is in news().
    void load();
    // Reads the file anew when it is not as the list last read or wrote it
    // (its size or time changed, or it came or went). TRUE when it did.
    bool refresh();
    // The plan that gives exact entries their E.164 form; none (the
    // default) gives them none. Takes effect at once.
    void setNumberPlan(std::shared_ptr<const NumberPlan> plan);

    // Adds an entry with its note (control characters become '?') at the
    // end of the file (at its start when the file is beyond the bound, so
    // that it counts), or sets the note of the entry with its key. NO_ERROR, or why not: the old
    // file is then as it was. ERROR_INVALID_PARAMETER for an entry parse refuses.
    [[nodiscard]] APIRET block(std::string_view entry, std::string_view note = {});
    // Takes every line with this entry's key out. NO_ERROR also when there
    // was none.
    [[nodiscard]] APIRET unblock(std::string_view entry);
    void setLockWait(ULONG ms) { lockWaitMs = ms; }

    // What the loads said since the last call, one line each, without a
    // stamp: damaged lines (each once, however often the file is read) and
    // the bound of a huge file (once it is beyond it). Any thread.
    std::vector<std::string> news();

private:
    struct Table;
    struct FileStamp {
        bool exists = false;
        std::uintmax_t size = 0;
        long long time = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::string& name);
    // Under fileLock.
    void loadLocked();
    std::shared_ptr<const Table> build(std::vector<Entry> entries) const;
    // Copies the file into its replacement without the lines of key, then
    // appends `added` (none: nothing). Under fileLock.
    APIRET rewrite(const std::string& key, const std::string& added);
    void tell(std::string text);

    std::string file;
    Swapped<Table> table;
    Swapped<NumberPlan> plan;
    std::atomic<ULONG> lockWaitMs{LOCK_WAIT_MS};
    // Over every read and write of the file; the entries as last read,
    // which a new plan rebuilds the table from.
    std::mutex fileLock;
    FileStamp known;
    std::vector<Entry> entries;
    // The last read stopped at the bound: new entries go first.
    bool cut = false;
    // The damaged lines said so far (their texts' hashes), and what is to be
    // said.
    std::unordered_set<std::size_t> damagedSaid;
    std::mutex newsLock;
    std::vector<std::string> pending;
};
