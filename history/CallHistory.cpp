#include "history/CallHistory.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

namespace {

namespace fs = std::filesystem;

constexpr int BUSY_WAIT_MS = 2000;

// Days since 1970 of a call, in UTC and in its own local time, rounded down.
#define DAY_OF(t) "((" t ") / 86400 - ((" t ") % 86400 < 0))"
#define UTC_DAY DAY_OF("rang_utc")
#define LOCAL_DAY DAY_OF("rang_utc + utc_offset")
#define NEW_UTC_DAY DAY_OF("new.rang_utc")
#define NEW_LOCAL_DAY DAY_OF("new.rang_utc + new.utc_offset")
#define OLD_UTC_DAY DAY_OF("old.rang_utc")
#define OLD_LOCAL_DAY DAY_OF("old.rang_utc + old.utc_offset")
// 1 for a call counted as missed, else 0: a blocked call never is.
#define NEW_MISSED "(new.outcome IS 'missed' AND new.blocked = 0)"
#define OLD_MISSED "(old.outcome IS 'missed' AND old.blocked = 0)"
#define CALL_MISSED "(outcome IS 'missed' AND blocked = 0)"
#define MOVED                                                                                      \
    "(old.rang_utc IS NOT new.rang_utc OR old.utc_offset IS NOT new.utc_offset"                    \
    " OR old.text_id IS NOT new.text_id)"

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
    // To version 4: the searched texts (now with the alias of the number
    // called) once per caller with the trigram index over them instead of
    // over every call (whose index grew by a posting of every common
    // trigram with every call); the calls per caller text and per day kept
    // by triggers. A caller's number and E.164 form are found through the
    // texts, so the calls need no index of them.
    "CREATE TABLE texts ("
    " id INTEGER PRIMARY KEY,"
    " caller TEXT NOT NULL,"
    " number TEXT NOT NULL,"
    " e164 TEXT NOT NULL DEFAULT '',"
    " alias TEXT NOT NULL DEFAULT '',"
    " calls INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX texts_key ON texts (number, caller, e164, alias);"
    "CREATE INDEX texts_e164 ON texts (e164);"
    "CREATE VIRTUAL TABLE texts_index USING fts5 (caller, number, e164, alias, content='texts',"
    " content_rowid='id', tokenize='trigram');"
    "CREATE TRIGGER texts_insert AFTER INSERT ON texts BEGIN"
    " INSERT INTO texts_index (rowid, caller, number, e164, alias)"
    " VALUES (new.id, new.caller, new.number, new.e164, new.alias); END;"
    "CREATE TRIGGER texts_delete AFTER DELETE ON texts BEGIN"
    " INSERT INTO texts_index (texts_index, rowid, caller, number, e164, alias)"
    " VALUES ('delete', old.id, old.caller, old.number, old.e164, old.alias); END;"
    "CREATE TRIGGER texts_update AFTER UPDATE OF caller, number, e164, alias ON texts BEGIN"
    " INSERT INTO texts_index (texts_index, rowid, caller, number, e164, alias)"
    " VALUES ('delete', old.id, old.caller, old.number, old.e164, old.alias);"
    " INSERT INTO texts_index (rowid, caller, number, e164, alias)"
    " VALUES (new.id, new.caller, new.number, new.e164, new.alias); END;"
    "INSERT INTO texts (caller, number, e164, alias, calls)"
    " SELECT caller, number, coalesce(e164, ''), alias, count(*) FROM calls"
    " GROUP BY number, caller, coalesce(e164, ''), alias;"
    "ALTER TABLE calls ADD COLUMN text_id INTEGER;"
    "UPDATE calls SET text_id = (SELECT t.id FROM texts t WHERE t.number = calls.number"
    " AND t.caller = calls.caller AND t.e164 = coalesce(calls.e164, '')"
    " AND t.alias = calls.alias);"
    "CREATE INDEX calls_by_text ON calls (text_id, rang_utc, id);"
    // A UTC day and the local day its calls rang on; floor division, so a
    // moment before 1970 falls on its own day.
    "CREATE TABLE days ("
    " utc_day INTEGER NOT NULL,"
    " local_day INTEGER NOT NULL,"
    " calls INTEGER NOT NULL,"
    " PRIMARY KEY (utc_day, local_day)) WITHOUT ROWID;"
    "INSERT INTO days SELECT " UTC_DAY ", " LOCAL_DAY ", count(*) FROM calls GROUP BY 1, 2;"
    "DROP TRIGGER calls_text_insert;"
    "DROP TRIGGER calls_text_delete;"
    "DROP TRIGGER calls_text_update;"
    "DROP TABLE calls_text;"
    "DROP INDEX calls_number;"
    "DROP INDEX calls_e164;"
    // A hang-up needs no index of the line's ids (it finds its call by the
    // key, see setEnded): one would cost a burst a random place in a big
    // index for every call.
    "DROP INDEX calls_call_id;"
    "CREATE TRIGGER calls_counted AFTER INSERT ON calls BEGIN"
    " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
    " INSERT INTO days VALUES (" NEW_UTC_DAY ", " NEW_LOCAL_DAY ", 1)"
    " ON CONFLICT DO UPDATE SET calls = calls + 1; END;"
    "CREATE TRIGGER calls_uncounted AFTER DELETE ON calls BEGIN"
    " UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
    " UPDATE days SET calls = calls - 1"
    " WHERE utc_day = " OLD_UTC_DAY " AND local_day = " OLD_LOCAL_DAY "; END;"
    "CREATE TRIGGER calls_recounted AFTER UPDATE OF rang_utc, utc_offset, text_id ON calls BEGIN"
    " UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
    " UPDATE days SET calls = calls - 1"
    " WHERE utc_day = " OLD_UTC_DAY " AND local_day = " OLD_LOCAL_DAY ";"
    " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
    " INSERT INTO days VALUES (" NEW_UTC_DAY ", " NEW_LOCAL_DAY ", 1)"
    " ON CONFLICT DO UPDATE SET calls = calls + 1; END;",
    // To version 5: what became of each call (its outcome, how long it rang
    // and was talked, who took it) and whether the block list held its
    // number, with the missed and the blocked calls counted per day beside
    // all calls. A call stored before keeps no outcome: none is guessed. A
    // caller's texts are kept apart for its blocked calls, so that the
    // counts per caller also serve a history without them.
    "ALTER TABLE calls ADD COLUMN outcome TEXT;"
    "ALTER TABLE calls ADD COLUMN ring_seconds REAL;"
    "ALTER TABLE calls ADD COLUMN talk_seconds INTEGER;"
    "ALTER TABLE calls ADD COLUMN answered_by TEXT;"
    "ALTER TABLE calls ADD COLUMN blocked INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE texts ADD COLUMN blocked INTEGER NOT NULL DEFAULT 0;"
    "DROP INDEX texts_key;"
    "CREATE UNIQUE INDEX texts_key ON texts (number, caller, e164, alias, blocked);"
    "ALTER TABLE days ADD COLUMN missed INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE days ADD COLUMN blocked INTEGER NOT NULL DEFAULT 0;"
    // Missed and blocked calls are few among all: a page of them needs an
    // index of its own, which costs a burst nothing for the other calls.
    "CREATE INDEX calls_missed ON calls (rang_utc, id) WHERE outcome = 'missed' AND blocked = 0;"
    "CREATE INDEX calls_blocked ON calls (rang_utc, id) WHERE blocked = 1;"
    "DROP TRIGGER IF EXISTS calls_counted;"
    "DROP TRIGGER IF EXISTS calls_uncounted;"
    "DROP TRIGGER IF EXISTS calls_recounted;"
    "CREATE TRIGGER calls_counted AFTER INSERT ON calls BEGIN"
    " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
    " INSERT INTO days VALUES (" NEW_UTC_DAY ", " NEW_LOCAL_DAY ", 1, " NEW_MISSED ", new.blocked)"
    " ON CONFLICT DO UPDATE SET calls = calls + 1, missed = missed + excluded.missed,"
    " blocked = blocked + excluded.blocked; END;"
    "CREATE TRIGGER calls_uncounted AFTER DELETE ON calls BEGIN"
    " UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
    " UPDATE days SET calls = calls - 1, missed = missed - " OLD_MISSED ","
    " blocked = blocked - old.blocked"
    " WHERE utc_day = " OLD_UTC_DAY " AND local_day = " OLD_LOCAL_DAY "; END;"
    "CREATE TRIGGER calls_recounted AFTER UPDATE OF rang_utc, utc_offset, text_id ON calls"
    " WHEN " MOVED " BEGIN"
    " UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
    " UPDATE days SET calls = calls - 1, missed = missed - " OLD_MISSED ","
    " blocked = blocked - old.blocked"
    " WHERE utc_day = " OLD_UTC_DAY " AND local_day = " OLD_LOCAL_DAY ";"
    " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
    " INSERT INTO days VALUES (" NEW_UTC_DAY ", " NEW_LOCAL_DAY ", 1, " NEW_MISSED ", new.blocked)"
    " ON CONFLICT DO UPDATE SET calls = calls + 1, missed = missed + excluded.missed,"
    " blocked = blocked + excluded.blocked; END;"
    // An end on the call's own day; a change that also moves the call is
    // counted by the trigger above.
    "CREATE TRIGGER calls_ended AFTER UPDATE OF outcome, blocked ON calls"
    " WHEN NOT " MOVED " AND (" OLD_MISSED " <> " NEW_MISSED
    " OR old.blocked IS NOT new.blocked) BEGIN"
    " UPDATE days SET missed = missed - " OLD_MISSED " + " NEW_MISSED ","
    " blocked = blocked - old.blocked + new.blocked"
    " WHERE utc_day = " NEW_UTC_DAY " AND local_day = " NEW_LOCAL_DAY "; END;",
};
// The index of a step is the version it starts from, so a new step goes at the end and
// SCHEMA_VERSION rises with it.
static_assert(std::size(migrations) == CallHistory::SCHEMA_VERSION);

constexpr const char* COLUMNS = "id, rang_utc, utc_offset, number, number_type, e164, caller,"
                                " caller_kind, slot, alias, line, ended_utc, call_id, raw,"
                                " outcome, ring_seconds, talk_seconds, answered_by, blocked";
// A file from before version 5 keeps no outcome and no block.
constexpr const char* COLUMNS_BEFORE_5 = "id, rang_utc, utc_offset, number, number_type, e164,"
                                         " caller, caller_kind, slot, alias, line, ended_utc,"
                                         " call_id, raw, NULL, NULL, NULL, NULL, 0";

// Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xFF gives 11, which is SQLITE_CORRUPT.
bool isDamage(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Failures after which this connection will not store again, whereas a new
// one may (the file system made writable, the disk mended or freed).
bool cannotWriteWith(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_READONLY || rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN ||
           rc == SQLITE_FULL;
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

    bool ok() const { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }
    int status() const { return rc; }
    sqlite3_stmt* handle() const { return stmt; }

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

// The numbers as a JSON array, for json_each(): one bound value, however
// many numbers.
std::string jsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (item.empty()) {
            continue;
        }
        out += out.size() > 1 ? ",\"" : "\"";
        for (unsigned char c : item) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0x0F];
            } else {
                out += char(c);
            }
        }
        out += '"';
    }
    return out + "]";
}

// The WHERE clause of a filter, made of fixed text, and its values.
struct Where {
    // Holds a ? for each entry of values, in the same order. Whoever adds a condition with
    // placeholders must append its values before adding the next one.
    std::string sql;
    std::vector<Value> values;

    void add(const std::string& condition) {
        sql += sql.empty() ? " WHERE " : " AND ", sql += condition;
    }
};

bool hasText(const CallFilter& f) {
    return !f.search.empty() || !f.numbers.empty() || f.number.has_value();
}

// The condition on the searched texts: on the texts table from version 4,
// on the calls themselves before it; `index` names the trigram index of
// those rows, none before version 3. The index before version 4 holds no
// alias: that is looked for apart.
std::string textCondition(const CallFilter& f, const char* index, bool aliasIndexed,
                          std::vector<Value>& values) {
    std::string found;
    if (!f.search.empty() && index && characters(f.search) >= 3) {
        found = std::string("id IN (SELECT rowid FROM ") + index + " WHERE " + index + " MATCH ?)";
        values.emplace_back(phrase(f.search));
        if (!aliasIndexed) {
            found += " OR alias LIKE ? ESCAPE '\\'";
            values.emplace_back(likePattern(f.search));
        }
    } else if (!f.search.empty()) {
        const std::string pattern = likePattern(f.search);
        found = "caller LIKE ? ESCAPE '\\' OR number LIKE ? ESCAPE '\\'"
                " OR e164 LIKE ? ESCAPE '\\' OR alias LIKE ? ESCAPE '\\'";
        values.insert(values.end(), {pattern, pattern, pattern, pattern});
    }
    if (!f.numbers.empty()) {
        const std::string list = jsonArray(f.numbers);
        found += found.empty() ? "" : " OR ";
        found += "number IN (SELECT value FROM json_each(?))"
                 " OR e164 IN (SELECT value FROM json_each(?))";
        values.insert(values.end(), {list, list});
    }
    std::string out = found.empty() ? "" : "(" + found + ")";
    if (f.number) {
        out += out.empty() ? "" : " AND ";
        // An anonymous call's empty number has no E.164 form to match.
        out += f.number->empty() ? "number = ?" : "(number = ? OR e164 = ?)";
        values.emplace_back(*f.number);
        if (!f.number->empty()) {
            values.emplace_back(*f.number);
        }
    }
    return out;
}

// The texts of a version 4 file that the filter's text conditions choose.
std::string textsChosen(const CallFilter& f, std::vector<Value>& values) {
    std::string sql = "SELECT id FROM texts WHERE " + textCondition(f, "texts_index", true, values);
    if (f.blocked) {
        sql += *f.blocked ? " AND blocked = 1" : " AND blocked = 0";
    }
    return sql;
}

Where whereOf(const CallFilter& f, int version) {
    Where w;
    if (hasText(f) && version >= 4) {
        w.add("text_id IN (" + textsChosen(f, w.values) + ")");
    } else if (hasText(f)) {
        w.add(textCondition(f, version >= 3 ? "calls_text" : nullptr, false, w.values));
    }
    if (f.unknownOnly) {
        w.add("caller_kind = ?");
        w.values.emplace_back(std::int64_t(CallRecord::UNKNOWN));
    }
    if (f.anonymousOnly) {
        w.add("caller_kind = ?");
        w.values.emplace_back(std::int64_t(CallRecord::ANONYMOUS));
    }
    // Written out, so that the partial indexes of missed and blocked calls
    // serve the query.
    if (f.missedOnly) {
        w.add("outcome = 'missed' AND blocked = 0");
    }
    if (f.blocked) {
        w.add(*f.blocked ? "blocked = 1" : "blocked = 0");
    }
    if (f.slot) {
        w.add("slot = ?");
        w.values.emplace_back(std::int64_t(*f.slot));
    }
    if (f.since) {
        w.add("rang_utc >= ?");
        w.values.emplace_back(*f.since);
    }
    if (f.until) {
        w.add("rang_utc < ?");
        w.values.emplace_back(*f.until);
    }
    return w;
}

// Rounded down, as the days table keys its days.
std::int64_t dayOf(std::int64_t utc) {
    return utc / 86400 - (utc % 86400 < 0);
}

// Day numbers count from a Thursday: the Monday on or before a day.
std::int64_t mondayOf(std::int64_t day) {
    return day - ((day + 3) % 7 + 7) % 7;
}

CallRecord recordOf(const Statement& s) {
    CallRecord r;
    r.id = s.integer(0);
    r.rangUtc = s.integer(1);
    r.utcOffset = int(s.integer(2));
    r.number = s.text(3);
    if (auto t = s.optionalInteger(4)) {
        r.numberType = int(*t);
    }
    r.e164 = s.optionalText(5);
    r.caller = s.text(6);
    const auto kind = s.integer(7);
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
    r.outcome = CallRecord::outcomeOf(s.text(14));
    if (!s.isNull(15)) {
        r.ringSeconds = sqlite3_column_double(s.handle(), 15);
    }
    r.talkSeconds = s.optionalInteger(16);
    r.answeredBy = s.optionalText(17);
    r.blocked = s.integer(18) != 0;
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
        sqlite3_close_v2(db);
        db = nullptr;
    }
    version = 0;
}

bool CallHistory::fail(const char* what) {
    const int rc = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    lastDamaged = isDamage(rc);
    lastCannotWrite = cannotWriteWith(rc);
    lastError = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return false;
}

void CallHistory::reading() {
    readFailed = false;
    if (!db) {
        readFailed = true;
        lastDamaged = false;
        lastError = "not open";
    }
}

bool CallHistory::readDone(int rc) {
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return true;
    }
    readFailed = true;
    return fail("cannot read");
}

bool CallHistory::open(Mode mode) {
    aside.clear();
    created = false;
    if (!openFile(mode)) {
        if (mode == READ_ONLY || !lastDamaged) {
            close();
            return false;
        }
        if (!moveAside() || !openFile(mode)) {
            close();
            return false;
        }
    }
    note();
    return true;
}

bool CallHistory::openFile(Mode mode) {
    close();
    lastDamaged = false;
    lastCannotWrite = false;
    std::error_code ec;
    const bool existed = fs::exists(name, ec) && fs::file_size(name, ec) > 0;
    created = created || !existed;
    const int flags =
        mode == READ_ONLY ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail("cannot open");
        close();
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_WAIT_MS);
    // The indexes of a big history are touched all over by a burst: a cache
    // that holds them keeps each batch from going to the disk page by page.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    if (mode == READ_ONLY) {
        Statement check(db, "PRAGMA user_version");
        if (!check.ok() || check.step() != SQLITE_ROW) {
            return fail("cannot read");
        }
        version = int(check.integer(0));
        if (version > SCHEMA_VERSION) {
            lastError = "made by a newer program (schema version " + std::to_string(version) + ")";
            return false;
        }
        if (version < 2) {
            lastError = version < 1 ? "not a call history"
                                    : "made by an older program: start RingTrak once to bring it"
                                      " up to date";
            return false;
        }
        return true;
    }
    if (existed) {
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok() || check.step() != SQLITE_ROW) {
            // Damage says itself; otherwise a read-only file system may be
            // why (no journal can be made beside the file).
            if (!fail("cannot check") && !lastDamaged) {
                readOnly();
            }
            return false;
        }
        if (check.text(0) != "ok") {
            lastDamaged = true;
            lastError = "damaged: " + check.text(0);
            return false;
        }
    }
    // A sound file the system lets us read but not write (a read-only file
    // system) opens read-only without a word: said as a failure, so that
    // the writer tries again later rather than keep a connection that can
    // never store.
    if (readOnly()) {
        return false;
    }
    // WAL: readers in other processes never wait for the writer, and a
    // process killed at any moment leaves every committed call in the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return fail("cannot start the journal");
    }
    return prepareSchema();
}

bool CallHistory::readOnly() {
    if (sqlite3_db_readonly(db, "main") != 1) {
        return false;
    }
    lastCannotWrite = true;
    lastDamaged = false;
    lastError = "cannot write: the file or its file system is read-only";
    return true;
}

bool CallHistory::prepareSchema() {
    version = schemaVersion();
    if (version < 0) {
        return fail("cannot read the schema version");
    }
    if (version > SCHEMA_VERSION) {
        lastError = "made by a newer program (schema version " + std::to_string(version) + ")";
        return false;
    }
    for (int step = version; step < SCHEMA_VERSION; ++step) {
        const std::string sql = std::string("BEGIN IMMEDIATE;") + migrations[step] +
                                "PRAGMA user_version = " + std::to_string(step + 1) + ";COMMIT;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("cannot migrate");
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        version = step + 1;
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

bool CallHistory::recover() {
    if (!moveAside() || !openFile(READ_WRITE)) {
        close();
        return false;
    }
    note();
    return true;
}

void CallHistory::note() {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(name, ec);
    knownSize = db && !ec ? std::optional<std::uintmax_t>(size) : std::nullopt;
}

CallHistory::Trouble CallHistory::fileTrouble() {
    if (!db || !knownSize) {
        return Trouble::NONE;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(name, ec);
    if (ec) {
        return fs::exists(name, ec) || ec ? Trouble::NONE : Trouble::DELETED;
    }
    // The file never shrinks under SQLite here (no vacuum): a smaller one
    // lost pages that the calls are on.
    if (size < *knownSize) {
        return Trouble::TRUNCATED;
    }
    knownSize = size;
    return Trouble::NONE;
}

const char* CallHistory::troubleText(Trouble trouble) {
    switch (trouble) {
    case Trouble::DELETED:
        return "was deleted";
    case Trouble::TRUNCATED:
        return "was truncated";
    case Trouble::NONE:
        break;
    }
    return "is as it was";
}

bool CallHistory::begin() {
    if (!db) {
        lastError = "not open";
        return false;
    }
    return sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
               ? true
               : fail("cannot begin");
}

bool CallHistory::commit() {
    if (!db) {
        lastError = "not open";
        return false;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot store");
        rollback();
        return false;
    }
    note();
    return true;
}

void CallHistory::rollback() {
    if (db && !sqlite3_get_autocommit(db)) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

bool CallHistory::store(std::vector<CallRecord>& calls) {
    return store(calls.data(), calls.size());
}

bool CallHistory::store(CallRecord* calls, std::size_t count) {
    if (!db) {
        lastError = "not open";
        return false;
    }
    // Within the caller's transaction, or in one of its own.
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own && !begin()) {
        return false;
    }
    Statement findText(db, "SELECT id FROM texts WHERE number = ? AND caller = ? AND e164 = ?"
                           " AND alias = ? AND blocked = ?");
    Statement addText(db, "INSERT INTO texts (caller, number, e164, alias, blocked)"
                          " VALUES (?, ?, ?, ?, ?)");
    Statement insert(db, "INSERT INTO calls (rang_utc, utc_offset, number, number_type, e164,"
                         " caller, caller_kind, slot, alias, line, ended_utc, call_id, raw,"
                         " text_id, outcome, ring_seconds, talk_seconds, answered_by, blocked)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = findText.ok() && addText.ok() && insert.ok();
    std::vector<std::int64_t> ids;
    ids.reserve(count);
    for (std::size_t i = 0; ok && i < count; ++i) {
        const CallRecord& c = calls[i];
        const std::string e164 = c.e164.value_or("");
        const std::int64_t blocked = c.blocked ? 1 : 0;
        findText.bind(1, c.number);
        findText.bind(2, c.caller);
        findText.bind(3, e164);
        findText.bind(4, c.alias);
        findText.bind(5, blocked);
        std::int64_t textId = 0;
        const int found = findText.step();
        if (found == SQLITE_ROW) {
            textId = findText.integer(0);
        } else if (found == SQLITE_DONE) {
            addText.bind(1, c.caller);
            addText.bind(2, c.number);
            addText.bind(3, e164);
            addText.bind(4, c.alias);
            addText.bind(5, blocked);
            ok = addText.step() == SQLITE_DONE;
            textId = sqlite3_last_insert_rowid(db);
            addText.reset();
        } else {
            ok = false;
        }
        findText.reset();
        if (!ok) {
            break;
        }
        insert.bind(1, c.rangUtc);
        insert.bind(2, std::int64_t(c.utcOffset));
        insert.bind(3, c.number);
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
        insert.bind(14, textId);
        insert.bind(15, c.outcome == CallRecord::NONE
                            ? std::nullopt
                            : std::optional<std::string>(CallRecord::outcomeWord(c.outcome)));
        if (c.ringSeconds) {
            sqlite3_bind_double(insert.handle(), 16, *c.ringSeconds);
        }
        insert.bind(17, c.talkSeconds);
        insert.bind(18, c.answeredBy);
        insert.bind(19, blocked);
        ok = insert.step() == SQLITE_DONE;
        ids.push_back(sqlite3_last_insert_rowid(db));
        insert.reset();
    }
    if (!ok) {
        fail("cannot store");
        if (own) {
            rollback();
        }
        return false;
    }
    if (own && !commit()) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        calls[i].id = ids[i];
    }
    return true;
}

bool CallHistory::setEnded(std::int64_t id, std::int64_t rangUtc,
                           const CallRecord::Ending& ending) {
    if (!db) {
        lastError = "not open";
        return false;
    }
    CallRecord sane;
    sane.end(ending);
    if (sane.outcome == CallRecord::NONE) {
        return true;
    }
    // By its key, so no other call can take the end; only the first end
    // counts.
    Statement s(db, "UPDATE calls SET ended_utc = ?, outcome = ?, ring_seconds = ?,"
                    " talk_seconds = ?, answered_by = ? WHERE id = ? AND rang_utc = ?"
                    " AND outcome IS NULL");
    s.bind(1, *sane.endedUtc);
    s.bind(2, std::string(CallRecord::outcomeWord(sane.outcome)));
    if (sane.ringSeconds) {
        sqlite3_bind_double(s.handle(), 3, *sane.ringSeconds);
    }
    s.bind(4, sane.talkSeconds);
    s.bind(5, sane.answeredBy);
    s.bind(6, id);
    s.bind(7, rangUtc);
    if (!s.ok() || s.step() != SQLITE_DONE) {
        return fail("cannot store the hang-up");
    }
    if (sqlite3_get_autocommit(db)) {
        note();
    }
    return true;
}

bool CallHistory::textOnly(const CallFilter& f) const {
    return !f.unknownOnly && !f.anonymousOnly && !f.missedOnly && !f.slot && !f.since && !f.until;
}

bool CallHistory::usable(CallFilter& f) const {
    if (f.missedOnly && f.blocked.value_or(false)) {
        return false;
    }
    if (version < 5) {
        if (f.missedOnly || f.blocked.value_or(false)) {
            return false;
        }
        f.blocked.reset();
    }
    return true;
}

std::int64_t CallHistory::total(const CallFilter& f) {
    Statement s(db, std::string("SELECT total(") +
                        (!f.blocked   ? "calls"
                         : *f.blocked ? "blocked"
                                      : "calls - blocked") +
                        ") FROM days");
    const int rc = s.ok() ? s.step() : s.status();
    return readDone(rc) && rc == SQLITE_ROW ? std::int64_t(sqlite3_column_double(s.handle(), 0))
                                            : 0;
}

std::int64_t CallHistory::matchedCalls(const CallFilter& filter) {
    std::vector<Value> values;
    Statement s(db,
                "SELECT total(calls) FROM texts WHERE id IN (" + textsChosen(filter, values) + ")");
    s.bindAll(values);
    const int rc = s.ok() ? s.step() : s.status();
    return readDone(rc) && rc == SQLITE_ROW ? std::int64_t(sqlite3_column_double(s.handle(), 0))
                                            : 0;
}

std::vector<CallRecord> CallHistory::page(const CallFilter& asked, std::size_t count,
                                          const CallRecord* after) {
    std::vector<CallRecord> out;
    reading();
    CallFilter filter = asked;
    if (!db || !usable(filter)) {
        return out;
    }
    // Which index leads: through the chosen callers' calls (cost: all of
    // their calls), or back in time through every call until the page is
    // full (cost: the calls between the chosen ones). The first wins while
    // the chosen callers' calls are few; the second once they are so many
    // that a page of them lies close together.
    const char* from = " FROM calls";
    if (version >= 4 && hasText(filter)) {
        const std::int64_t matched = matchedCalls(filter);
        if (readFailed) {
            return out;
        }
        const double all = double(total({}));
        if (readFailed) {
            return out;
        }
        from = double(matched) * double(matched) <= 256.0 * all
                   ? " FROM calls INDEXED BY calls_by_text"
                   : " FROM calls INDEXED BY calls_rang";
    }
    Where w = whereOf(filter, version);
    if (after) {
        w.add("(rang_utc, id) < (?, ?)");
        w.values.insert(w.values.end(), {after->rangUtc, after->id});
    }
    Statement s(db, std::string("SELECT ") + (version >= 5 ? COLUMNS : COLUMNS_BEFORE_5) + from +
                        w.sql + " ORDER BY rang_utc DESC, id DESC LIMIT ?");
    if (!s.ok()) {
        readDone(s.status());
        return out;
    }
    s.bindAll(w.values);
    s.bind(int(w.values.size()) + 1, std::int64_t(count));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        out.push_back(recordOf(s));
    }
    if (!readDone(rc)) {
        out.clear();
    }
    return out;
}

std::int64_t CallHistory::count(const CallFilter& asked) {
    reading();
    CallFilter filter = asked;
    if (!db || !usable(filter)) {
        return 0;
    }
    if (version >= 4 && textOnly(filter)) {
        return hasText(filter) ? matchedCalls(filter) : total(filter);
    }
    if (version >= 4 && !hasText(filter) && !filter.unknownOnly && !filter.anonymousOnly &&
        !filter.slot) {
        std::int64_t n = 0;
        for (const Tally& t : days(filter)) {
            n += t.calls;
        }
        return readFailed ? 0 : n;
    }
    const Where w = whereOf(filter, version);
    Statement s(db, "SELECT count(*) FROM calls" + w.sql);
    s.bindAll(w.values);
    const int rc = s.ok() ? s.step() : s.status();
    return readDone(rc) && rc == SQLITE_ROW ? s.integer(0) : 0;
}

// Calls per local day. Without conditions other than the time, the whole
// UTC days in the range come from the days table and only the days at the
// ends from the calls.
std::vector<CallHistory::Tally> CallHistory::days(const CallFilter& filter) {
    std::map<std::int64_t, Tally> perDay;
    auto direct = [&](const CallFilter& f) {
        const Where w = whereOf(f, version);
        Statement s(db, std::string("SELECT " LOCAL_DAY " AS k, count(*), ") +
                            (version >= 5 ? "total(" CALL_MISSED ")" : "0") + " FROM calls" +
                            w.sql + " GROUP BY k");
        s.bindAll(w.values);
        int rc = s.ok() ? SQLITE_OK : s.status();
        while (s.ok() && (rc = s.step()) == SQLITE_ROW) {
            Tally& t = perDay[s.integer(0)];
            t.calls += s.integer(1);
            t.missed += std::int64_t(sqlite3_column_double(s.handle(), 2));
        }
        return readDone(rc);
    };
    const bool summed = version >= 4 && !hasText(filter) && !filter.unknownOnly &&
                        !filter.anonymousOnly && !filter.slot;
    bool ok = true;
    if (!summed) {
        ok = direct(filter);
    } else {
        // The whole UTC days: from the first midnight at or after since to
        // the last midnight at or before until.
        std::optional<std::int64_t> firstDay, endDay;
        if (filter.since) {
            firstDay = dayOf(*filter.since) + (*filter.since % 86400 != 0);
        }
        if (filter.until) {
            endDay = dayOf(*filter.until);
        }
        if (firstDay && endDay && *firstDay >= *endDay) {
            ok = direct(filter);
        } else {
            // Missed calls are never blocked ones.
            std::string sql = std::string("SELECT local_day, total(") +
                              (filter.missedOnly ? "missed"
                               : !filter.blocked ? "calls"
                               : *filter.blocked ? "blocked"
                                                 : "calls - blocked") +
                              (version >= 5 ? "), total(missed)" : "), 0") + " FROM days";
            std::vector<Value> values;
            if (firstDay) {
                sql += " WHERE utc_day >= ?";
                values.emplace_back(*firstDay);
            }
            if (endDay) {
                sql += firstDay ? " AND utc_day < ?" : " WHERE utc_day < ?";
                values.emplace_back(*endDay);
            }
            Statement s(db, sql + " GROUP BY local_day");
            s.bindAll(values);
            int rc = s.ok() ? SQLITE_OK : s.status();
            while (s.ok() && (rc = s.step()) == SQLITE_ROW) {
                Tally& t = perDay[s.integer(0)];
                t.calls += std::int64_t(sqlite3_column_double(s.handle(), 1));
                t.missed += filter.blocked.value_or(false)
                                ? 0
                                : std::int64_t(sqlite3_column_double(s.handle(), 2));
            }
            ok = readDone(rc);
            if (ok && firstDay) {
                CallFilter head = filter;
                head.until = *firstDay * 86400;
                ok = head.until <= *head.since || direct(head);
            }
            if (ok && endDay) {
                CallFilter tail = filter;
                tail.since = *endDay * 86400;
                ok = *tail.since >= *tail.until || direct(tail);
            }
        }
    }
    std::vector<Tally> out;
    if (!ok) {
        return out;
    }
    for (const auto& [day, tally] : perDay) {
        if (tally.calls > 0) {
            out.push_back({day, tally.calls, tally.missed});
        }
    }
    return out;
}

std::vector<CallHistory::Tally> CallHistory::perDay(const CallFilter& asked) {
    reading();
    CallFilter filter = asked;
    return db && usable(filter) ? days(filter) : std::vector<Tally>{};
}

std::vector<CallHistory::Tally> CallHistory::perWeek(const CallFilter& asked) {
    reading();
    std::vector<Tally> out;
    CallFilter filter = asked;
    if (!db || !usable(filter)) {
        return out;
    }
    for (const Tally& t : days(filter)) {
        const std::int64_t monday = mondayOf(t.day);
        if (!out.empty() && out.back().day == monday) {
            out.back().calls += t.calls;
            out.back().missed += t.missed;
        } else {
            out.push_back({monday, t.calls, t.missed});
        }
    }
    return out;
}

std::vector<CallHistory::Frequent> CallHistory::topCallers(const CallFilter& asked, int count) {
    std::vector<Frequent> out;
    reading();
    CallFilter filter = asked;
    if (!db || !usable(filter)) {
        return out;
    }
    if (version >= 4 && textOnly(filter)) {
        // From the counts per caller text: the texts of one number summed,
        // and the caller as its latest call has it.
        std::vector<Value> values;
        std::string sql = "SELECT CASE WHEN e164 <> '' THEN e164 ELSE number END AS who,"
                          " total(calls) AS n, group_concat(id) FROM texts WHERE number <> ''";
        if (hasText(filter)) {
            sql += " AND id IN (" + textsChosen(filter, values) + ")";
        } else if (filter.blocked) {
            sql += *filter.blocked ? " AND blocked = 1" : " AND blocked = 0";
        }
        sql += " GROUP BY who HAVING n > 0 ORDER BY n DESC, who LIMIT ?";
        Statement s(db, sql);
        s.bindAll(values);
        s.bind(int(values.size()) + 1, std::int64_t(count));
        std::vector<std::string> ids;
        int rc = s.ok() ? SQLITE_OK : s.status();
        while (s.ok() && (rc = s.step()) == SQLITE_ROW) {
            out.push_back({s.text(0), "", std::int64_t(sqlite3_column_double(s.handle(), 1))});
            ids.push_back(s.text(2));
        }
        if (!readDone(rc)) {
            return {};
        }
        Statement latest(db, "SELECT caller FROM calls WHERE text_id IN (SELECT value FROM"
                             " json_each(?)) ORDER BY rang_utc DESC, id DESC LIMIT 1");
        for (std::size_t i = 0; i < out.size(); ++i) {
            latest.bind(1, "[" + ids[i] + "]");
            const int step = latest.ok() ? latest.step() : latest.status();
            if (!readDone(step)) {
                return {};
            }
            out[i].caller = step == SQLITE_ROW ? latest.text(0) : "";
            latest.reset();
        }
        return out;
    }
    // Anonymous calls have no number to count them by.
    Where w = whereOf(filter, version);
    w.add("number <> ''");
    // With max(), SQLite takes the other bare column (caller) from the row
    // that holds the maximum: the latest call.
    Statement s(db, "SELECT coalesce(e164, number) AS who, count(*) AS n, caller,"
                    " max(rang_utc) FROM calls" +
                        w.sql + " GROUP BY who ORDER BY n DESC, who LIMIT ?");
    s.bindAll(w.values);
    s.bind(int(w.values.size()) + 1, std::int64_t(count));
    int rc = s.ok() ? SQLITE_OK : s.status();
    while (s.ok() && (rc = s.step()) == SQLITE_ROW) {
        out.push_back({s.text(0), s.text(2), s.integer(1)});
    }
    if (!readDone(rc)) {
        out.clear();
    }
    return out;
}

void CallHistory::releaseMemory() {
    if (db) {
        sqlite3_db_release_memory(db);
    }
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
