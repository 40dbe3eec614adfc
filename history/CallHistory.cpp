/*
 * Keeps calls in an SQLite file and answers filtered queries on them. Opening checks an existing
 * file, switches it to WAL and brings its schema up to date step by step; a damaged file is
 * renamed and a new one begun, unless the caller only reads. Queries turn a CallFilter into a
 * WHERE clause with placeholders and a list of values in the same order, run it through a
 * self-finalizing statement and copy the rows out. All methods share one connection, which is null
 * while closed, and failures leave their text in lastError.
 */
#include "history/CallHistory.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

namespace {

namespace fs = std::filesystem;

// How long SQLite retries a lock held by another connection before the call fails as busy.
constexpr int BUSY_WAIT_MS = 2000;

// Each step takes a file of the version before it to the version after it.
const char* const migrations[] = {
    // To version 1: the calls as the first history kept them.
    "CREATE TABLE calls ("
    " id INTEGER PRIMARY KEY,"
    " rang_utc INTEGER NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " number TEXT NOT NULL,"
    " caller TEXT NOT NULL,"
    " caller_kind INTEGER NOT NULL,"
    " slot INTEGER,"
    " alias TEXT NOT NULL DEFAULT '',"
    " line TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX calls_rang ON calls (rang_utc);",
    // To version 2: type of number, E.164 form, hang-up, call id, the text
    // of an imported line.
    "ALTER TABLE calls ADD COLUMN number_type INTEGER;"
    "ALTER TABLE calls ADD COLUMN e164 TEXT;"
    "ALTER TABLE calls ADD COLUMN ended_utc INTEGER;"
    "ALTER TABLE calls ADD COLUMN call_id INTEGER;"
    "ALTER TABLE calls ADD COLUMN raw TEXT;"
    "CREATE INDEX calls_number ON calls (number);"
    "CREATE INDEX calls_e164 ON calls (e164);"
    "CREATE INDEX calls_call_id ON calls (call_id);",
    // To version 3: a trigram index of the searched texts, so that a search
    // that matches few calls need not read them all.
    "CREATE VIRTUAL TABLE calls_text USING fts5 (caller, number, e164, content='calls',"
    " content_rowid='id', tokenize='trigram');"
    "INSERT INTO calls_text (calls_text) VALUES ('rebuild');"
    "CREATE TRIGGER calls_text_insert AFTER INSERT ON calls BEGIN"
    " INSERT INTO calls_text (rowid, caller, number, e164)"
    " VALUES (new.id, new.caller, new.number, new.e164); END;"
    "CREATE TRIGGER calls_text_delete AFTER DELETE ON calls BEGIN"
    " INSERT INTO calls_text (calls_text, rowid, caller, number, e164)"
    " VALUES ('delete', old.id, old.caller, old.number, old.e164); END;"
    "CREATE TRIGGER calls_text_update AFTER UPDATE OF caller, number, e164 ON calls BEGIN"
    " INSERT INTO calls_text (calls_text, rowid, caller, number, e164)"
    " VALUES ('delete', old.id, old.caller, old.number, old.e164);"
    " INSERT INTO calls_text (rowid, caller, number, e164)"
    " VALUES (new.id, new.caller, new.number, new.e164); END;",
};
// The index of a step is the version it starts from, so a new step goes at the end and
// SCHEMA_VERSION rises with it.
static_assert(std::size(migrations) == CallHistory::SCHEMA_VERSION);

// recordOf() reads these by position, from id at 0 to raw at 13: a change of order here needs the
// same change there.
constexpr const char* COLUMNS = "id, rang_utc, utc_offset, number, number_type, e164, caller,"
                                " caller_kind, slot, alias, line, ended_utc, call_id, raw";

// Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xFF gives 11, which is SQLITE_CORRUPT.
bool isDamage(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

using Value = std::variant<std::int64_t, std::string>;

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // On failure stmt stays null, which sqlite3_finalize accepts, so the destructor needs no
        // check.
        rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }

    // Judges the last prepare or step only; the results of the bind calls are not kept.
    bool ok() const { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }
    int status() const { return rc; }

    void bind(int index, const Value& v) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            bind(index, *n);
        } else {
            bind(index, std::get<std::string>(v));
        }
    }
    void bind(int index, std::int64_t v) { sqlite3_bind_int64(stmt, index, v); }
    void bind(int index, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary, such as the one
        // made for an optional value, may die before step().
        sqlite3_bind_text(stmt, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
    }
    template <typename T> void bind(int index, const std::optional<T>& v) {
        if (v) {
            bind(index, Value(*v));
        } else {
            sqlite3_bind_null(stmt, index);
        }
    }
    // Placeholders are numbered from 1, the vector from 0: values[0] goes to placeholder first.
    void bindAll(const std::vector<Value>& values, int first = 1) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            bind(first + int(i), values[i]);
        }
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() {
        rc = sqlite3_step(stmt);
        return rc;
    }
    void reset() {
        // A reset alone would leave the old values bound; clearing them makes any placeholder not
        // bound again NULL.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    std::string text(int column) const {
        // The text is fetched before its length, as fetching may convert the value and so change
        // the byte count. NULL comes back as an empty string; optionalText() keeps the two apart.
        const auto* p = sqlite3_column_text(stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               std::size_t(sqlite3_column_bytes(stmt, column)))
                 : std::string();
    }
    std::optional<std::int64_t> optionalInteger(int column) const {
        return isNull(column) ? std::nullopt : std::optional(integer(column));
    }
    std::optional<std::string> optionalText(int column) const {
        return isNull(column) ? std::nullopt : std::optional(text(column));
    }

private:
    sqlite3_stmt* stmt = nullptr;
    int rc = SQLITE_OK;
};

// LIKE's wildcards in a search are taken as they stand.
std::string likePattern(const std::string& text) {
    // The clauses using this name the backslash as ESCAPE. A search for 5% becomes %5\%%, where
    // only the outer signs are wildcards.
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "%";
}

// Characters, not bytes: the trigram index finds texts of three or more.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "Jür" has four
        // bytes but counts as three characters.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// The search as one phrase of the index's query language: its quotes
// doubled, so nothing in it is taken for an operator.
std::string phrase(const std::string& text) {
    // The input a"b becomes "a""b", which the index reads as one string with a quote inside.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

// The WHERE clause of a filter, made of fixed text, and its values.
struct Where {
    // Holds a ? for each entry of values, in the same order. Whoever adds a condition with
    // placeholders must append its values before adding the next one.
    std::string sql;
    std::vector<Value> values;

    // The first condition opens the clause and later ones are joined by AND, so a condition
    // containing OR has to bring its own parentheses.
    void add(const char* condition) { sql += sql.empty() ? " WHERE " : " AND ", sql += condition; }
};

// Yields an empty clause for an empty filter, so the text can be appended to a query in either
// case.
Where whereOf(const CallFilter& f) {
    Where w;
    // A shorter search has no trigram to look up and would find nothing in the index, so one or
    // two characters go through LIKE over the three columns instead.
    if (characters(f.search) >= 3) {
        w.add("id IN (SELECT rowid FROM calls_text WHERE calls_text MATCH ?)");
        w.values.emplace_back(phrase(f.search));
    } else if (!f.search.empty()) {
        const std::string pattern = likePattern(f.search);
        w.add("(caller LIKE ? ESCAPE '\\' OR number LIKE ? ESCAPE '\\'"
              " OR e164 LIKE ? ESCAPE '\\')");
        // The same pattern three times, one for each ? above.
        w.values.insert(w.values.end(), {pattern, pattern, pattern});
    }
    if (f.unknownOnly) {
        w.add("caller_kind = ?");
        w.values.emplace_back(std::int64_t(CallRecord::UNKNOWN));
    }
    if (f.anonymousOnly) {
        w.add("caller_kind = ?");
        w.values.emplace_back(std::int64_t(CallRecord::ANONYMOUS));
    }
    if (f.slot) {
        w.add("slot = ?");
        w.values.emplace_back(std::int64_t(*f.slot));
    }
    if (f.number) {
        w.add("(number = ? OR e164 = ?)");
        w.values.insert(w.values.end(), {*f.number, *f.number});
    }
    if (f.since) {
        w.add("rang_utc >= ?");
        w.values.emplace_back(*f.since);
    }
    // The range is half open: since 100 and until 200 take a call at 100 or 199 but not one at
    // 200, so adjoining ranges count no call twice.
    if (f.until) {
        w.add("rang_utc < ?");
        w.values.emplace_back(*f.until);
    }
    return w;
}

CallRecord recordOf(const Statement& s) {
    CallRecord r;
    r.id = s.integer(0);
    r.rangUtc = s.integer(1);
    r.utcOffset = int(s.integer(2));
    r.number = s.text(3);
    // A NULL leaves the field of the record unset, which differs from a stored 0.
    if (auto t = s.optionalInteger(4)) {
        r.numberType = int(*t);
    }
    r.e164 = s.optionalText(5);
    r.caller = s.text(6);
    const auto kind = s.integer(7);
    // A number in the file that matches none of the kinds is read as UNKNOWN, so the enum never
    // holds a value outside its names.
    r.callerKind = kind == CallRecord::KNOWN       ? CallRecord::KNOWN
                   : kind == CallRecord::ANONYMOUS ? CallRecord::ANONYMOUS
                                                   : CallRecord::UNKNOWN;
    if (auto slot = s.optionalInteger(8)) {
        r.slot = int(*slot);
    }
    r.alias = s.text(9);
    r.line = s.text(10);
    r.endedUtc = s.optionalInteger(11);
    if (auto id = s.optionalInteger(12)) {
        r.callId = int(*id);
    }
    r.raw = s.optionalText(13);
    return r;
}

std::string utcStamp() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds);
}

} // namespace

CallHistory::CallHistory(std::string fileName) : name(std::move(fileName)) {}

CallHistory::~CallHistory() {
    close();
}

void CallHistory::close() {
    if (db) {
        // The pointer is cleared so that a second close(), as from the destructor, does nothing,
        // and so that the queries see that no file is open.
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

// Returns false in every case, so callers can write "return fail(...)". It reads the connection's
// latest error, so it has to run before another SQLite call on that connection replaces it.
bool CallHistory::fail(const char* what) {
    const int rc = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    lastDamaged = isDamage(rc);
    lastError = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return false;
}

bool CallHistory::open(Mode mode) {
    aside.clear();
    created = false;
    if (!openFile(mode)) {
        // A reader must not rename a file that others may be using, and an error other than
        // damage, such as a lock, says nothing against the file. In both cases the file stays
        // where it is.
        if (mode == READ_ONLY || !lastDamaged) {
            close();
            return false;
        }
        // One retry only: after the move, openFile() finds no file under the name and creates it.
        return moveAside() && openFile(mode);
    }
    return true;
}

bool CallHistory::openFile(Mode mode) {
    close();
    lastDamaged = false;
    std::error_code ec;
    // An empty file counts as new, since it has no content to check.
    const bool existed = fs::exists(name, ec) && fs::file_size(name, ec) > 0;
    // Keeps a true set earlier by moveAside(), so the caller learns that the history started
    // afresh.
    created = created || !existed;
    const int flags =
        mode == READ_ONLY ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX leaves out the connection's own locking, so two threads must not use this object at
    // the same time.
    if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail("cannot open");
        // SQLite usually hands out a handle even when opening fails. It supplies the message for
        // fail() and must still be closed.
        close();
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_WAIT_MS);
    // The indexes of a big history are touched all over by a burst: a cache
    // that holds them keeps each batch from going to the disk page by page.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    if (mode == READ_ONLY) {
        Statement version(db, "PRAGMA user_version");
        if (!version.ok() || version.step() != SQLITE_ROW) {
            return fail("cannot read");
        }
        // A reader cannot migrate, so it refuses version 0, where no step has run, as well as
        // versions above its own.
        if (version.integer(0) > SCHEMA_VERSION || version.integer(0) < 1) {
            lastError = "not a call history of this version";
            return false;
        }
        return true;
    }
    if (existed) {
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok() || check.step() != SQLITE_ROW) {
            return fail("cannot check");
        }
        // The check reports damage as rows of text and not as an error code, so the flag is set by
        // hand here; open() needs it to move the file aside. A sound file gives the single row
        // "ok".
        if (check.text(0) != "ok") {
            lastDamaged = true;
            lastError = "damaged: " + check.text(0);
            return false;
        }
    }
    // WAL: readers in other processes never wait for the writer, and a
    // process killed at any moment leaves every committed call in the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return fail("cannot start the journal");
    }
    return prepareSchema();
}

bool CallHistory::prepareSchema() {
    const int version = schemaVersion();
    if (version < 0) {
        return fail("cannot read the schema version");
    }
    // lastDamaged stays false here, so open() leaves the newer program's file untouched.
    if (version > SCHEMA_VERSION) {
        lastError = "made by a newer program (schema version " + std::to_string(version) + ")";
        return false;
    }
    // A file at version 1 runs the steps at index 1 and 2; a new file reports version 0 and runs
    // all of them.
    for (int step = version; step < SCHEMA_VERSION; ++step) {
        const std::string sql = std::string("BEGIN IMMEDIATE;") + migrations[step] +
                                "PRAGMA user_version = " + std::to_string(step + 1) + ";COMMIT;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            // The message is taken first, as the ROLLBACK would replace it. The ROLLBACK ends the
            // transaction that the failed text left open.
            fail("cannot migrate");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    return true;
}

// Gives 0 for a closed history, as for a new file, and -1 if the version cannot be read.
int CallHistory::schemaVersion() {
    if (!db) {
        return 0;
    }
    Statement s(db, "PRAGMA user_version");
    return s.ok() && s.step() == SQLITE_ROW ? int(s.integer(0)) : -1;
}

bool CallHistory::moveAside() {
    // The connection has to let go of the file and its journal before they are renamed.
    close();
    std::string target = name + ".damaged-" + utcStamp();
    std::error_code ec;
    // A second damaged file within the same second finds the name taken and gets -1 appended, then
    // -2, so no earlier copy is overwritten.
    for (int n = 1; fs::exists(target, ec); ++n) {
        target = name + ".damaged-" + utcStamp() + "-" + std::to_string(n);
    }
    fs::rename(name, target, ec);
    if (ec) {
        lastError = "cannot move the damaged file aside: " + ec.message();
        return false;
    }
    // The journal belongs to the damaged file: it goes with it.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(name + suffix, ec)) {
            // SQLite finds these files by the database's name, so one left behind would lie beside
            // the new database. Errors here are ignored, as the database itself has already moved.
            fs::rename(name + suffix, target + suffix, ec);
        }
    }
    aside = target;
    // Set before the openFile() that follows, which keeps it.
    created = true;
    return true;
}

// Does what open() does for a damaged file, but without asking whether it is damaged. The file has
// to exist, or the rename fails.
bool CallHistory::recover() {
    return moveAside() && openFile(READ_WRITE);
}

// Stores all the calls or none of them, and fills in their ids only after the commit.
bool CallHistory::store(std::vector<CallRecord>& calls) {
    if (!db) {
        lastError = "not open";
        return false;
    }
    // IMMEDIATE takes the write lock now, so a competing writer is waited for here and not in the
    // middle of the inserts.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail("cannot begin");
    }
    Statement insert(db, "INSERT INTO calls (rang_utc, utc_offset, number, number_type, e164,"
                         " caller, caller_kind, slot, alias, line, ended_utc, call_id, raw)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = insert.ok();
    for (std::size_t i = 0; ok && i < calls.size(); ++i) {
        const CallRecord& c = calls[i];
        insert.bind(1, c.rangUtc);
        insert.bind(2, std::int64_t(c.utcOffset));
        insert.bind(3, c.number);
        // Value holds only 64-bit integers and strings, so an optional int is widened first; an
        // unset one is bound as NULL.
        insert.bind(4, c.numberType ? std::optional<std::int64_t>(*c.numberType) : std::nullopt);
        insert.bind(5, c.e164);
        insert.bind(6, c.caller);
        insert.bind(7, std::int64_t(c.callerKind));
        insert.bind(8, c.slot ? std::optional<std::int64_t>(*c.slot) : std::nullopt);
        insert.bind(9, c.alias);
        insert.bind(10, c.line);
        insert.bind(11, c.endedUtc);
        insert.bind(12, c.callId ? std::optional<std::int64_t>(*c.callId) : std::nullopt);
        insert.bind(13, c.raw);
        // The first insert that fails ends the loop, and the whole batch is rolled back below.
        ok = insert.step() == SQLITE_DONE;
        insert.reset();
    }
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot store");
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Ids follow each other within one transaction of one writer.
    const std::int64_t last = sqlite3_last_insert_rowid(db);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Counts back from the last id: with last 12 and three calls they get 10, 11 and 12. An
        // empty batch skips the loop.
        calls[i].id = last - std::int64_t(calls.size() - 1 - i);
    }
    return true;
}

bool CallHistory::setEnded(int callId, std::int64_t endedUtc) {
    if (!db) {
        lastError = "not open";
        return false;
    }
    // If several calls without an end share this call id, only the one stored last is closed. If
    // none matches, the UPDATE changes nothing and still counts as success.
    Statement s(db, "UPDATE calls SET ended_utc = ? WHERE id = (SELECT max(id) FROM calls"
                    " WHERE call_id = ? AND ended_utc IS NULL)");
    s.bind(1, endedUtc);
    s.bind(2, std::int64_t(callId));
    return s.ok() && s.step() == SQLITE_DONE ? true : fail("cannot store the hang-up");
}

std::vector<CallRecord> CallHistory::page(const CallFilter& filter, std::size_t count,
                                          const CallRecord* after) {
    std::vector<CallRecord> out;
    if (!db) {
        return out;
    }
    Where w = whereOf(filter);
    // Continues below the last call of the previous page, in the order of the ORDER BY. After a
    // call at time 500 with id 7 come 500 with id 6 and 499 with any id, but not 500 with id 8.
    // Calls stored meanwhile do not shift the pages, as an offset would.
    if (after) {
        w.add("(rang_utc < ? OR (rang_utc = ? AND id < ?))");
        w.values.insert(w.values.end(), {after->rangUtc, after->rangUtc, after->id});
    }
    Statement s(db, std::string("SELECT ") + COLUMNS + " FROM calls" + w.sql +
                        " ORDER BY rang_utc DESC, id DESC LIMIT ?");
    if (!s.ok()) {
        fail("cannot read");
        return out;
    }
    s.bindAll(w.values);
    // LIMIT is the last placeholder: one filter value and the three of the position make four, so
    // the count is number 5.
    s.bind(int(w.values.size()) + 1, std::int64_t(count));
    while (s.step() == SQLITE_ROW) {
        out.push_back(recordOf(s));
    }
    return out;
}

std::int64_t CallHistory::count(const CallFilter& filter) {
    if (!db) {
        return 0;
    }
    const Where w = whereOf(filter);
    Statement s(db, "SELECT count(*) FROM calls" + w.sql);
    s.bindAll(w.values);
    // A closed history or a failed query also gives 0.
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

std::vector<CallHistory::Tally> CallHistory::tally(const CallFilter& filter, bool weeks) {
    std::vector<Tally> out;
    if (!db) {
        return out;
    }
    const Where w = whereOf(filter);
    // Day numbers count from a Thursday: (day + 3) % 7 is the days since Monday.
    const std::string day = "((rang_utc + utc_offset) / 86400)";
    // Each week is keyed by the day number of its Monday. Day 10, a Sunday, gives 10 - 13 % 7 = 4,
    // and day 4, the Monday before it, gives 4 - 7 % 7 = 4. The offset is added before dividing,
    // so days change at the caller's local midnight: 86000 with an offset of 3600 falls on day 1,
    // not 0.
    const std::string key = weeks ? "(" + day + " - (" + day + " + 3) % 7)" : day;
    Statement s(db,
                "SELECT " + key + " AS k, count(*) FROM calls" + w.sql + " GROUP BY k ORDER BY k");
    s.bindAll(w.values);
    while (s.ok() && s.step() == SQLITE_ROW) {
        // Days or weeks without calls produce no row, so the keys may have gaps.
        out.push_back({s.integer(0), s.integer(1)});
    }
    return out;
}

std::vector<CallHistory::Tally> CallHistory::perDay(const CallFilter& filter) {
    return tally(filter, false);
}

std::vector<CallHistory::Tally> CallHistory::perWeek(const CallFilter& filter) {
    return tally(filter, true);
}

std::vector<CallHistory::Frequent> CallHistory::topCallers(const CallFilter& filter, int count) {
    std::vector<Frequent> out;
    if (!db) {
        return out;
    }
    // Anonymous calls have no number to count them by.
    Where w = whereOf(filter);
    // Added after the filter's own conditions; it has no placeholder, so the numbering of the
    // values stays as it was.
    w.add("number <> ''");
    // With max(), SQLite takes the other bare column (caller) from the row
    // that holds the maximum: the latest call.
    Statement s(db, "SELECT coalesce(e164, number) AS who, count(*) AS n, caller,"
                    " max(rang_utc) FROM calls" +
                        w.sql + " GROUP BY who ORDER BY n DESC, who LIMIT ?");
    s.bindAll(w.values);
    // The number of callers wanted, not of calls; equal counts are ordered by who, which keeps the
    // result stable.
    s.bind(int(w.values.size()) + 1, std::int64_t(count));
    while (s.ok() && s.step() == SQLITE_ROW) {
        // Column 3, the latest time, is not read, but the query needs it to pick the caller's
        // newest description.
        out.push_back({s.text(0), s.text(2), s.integer(1)});
    }
    return out;
}

bool CallHistory::integrityOk() {
    if (!db) {
        return false;
    }
    // Slower than the quick_check made on opening, as it also compares the indexes with the
    // table's content.
    Statement s(db, "PRAGMA integrity_check");
    return s.ok() && s.step() == SQLITE_ROW && s.text(0) == "ok";
}
