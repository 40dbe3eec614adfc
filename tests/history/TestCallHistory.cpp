// The history's database file: its schema and migrations, what readers ask
// of it, the log import, CSV, and damaged files.

#include "HistoryFixture.h"

#include "history/CallHistory.h"
#include "history/CallTime.h"
#include "history/HistoryCsv.h"
#include "history/LogImport.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

using CallHistoryTest = HistoryFixture;

// Reduces a page of calls to the callers' names, order kept, so that one comparison with a list of
// names checks both which calls were found and how they are sorted.
std::vector<std::string> callers(const std::vector<CallRecord>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        out.push_back(c.caller);
    }
    return out;
}

// Two starting points must end at the same schema: no file at all, and a version 1 file written
// here with plain SQLite. The old call has to keep its id and values and be searchable, and the
// migrated file has to take new calls.
TEST_F(CallHistoryTest, NewFileGetsTheSchemaAndAVersionOneFileIsMigrated) {
    {
        // The inner scope closes this history before its file is removed, so no open connection is
        // left holding the old file when SQLite creates the next one under the same name.
        CallHistory fresh(file);
        ASSERT_TRUE(fresh.open()) << fresh.error();
        EXPECT_TRUE(fresh.isNew());
        EXPECT_EQ(fresh.schemaVersion(), CallHistory::SCHEMA_VERSION);
    }
    fs::remove(file);

    // A file as the first version of the history wrote it.
    sqlite3* db = nullptr;
    // SQLite creates the missing file here. The rows and the user_version are written without
    // CallHistory, so the history can learn the file's age only from what the file itself holds.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE calls (id INTEGER PRIMARY KEY, rang_utc INTEGER NOT NULL,"
                           " utc_offset INTEGER NOT NULL, number TEXT NOT NULL,"
                           " caller TEXT NOT NULL, caller_kind INTEGER NOT NULL, slot INTEGER,"
                           " alias TEXT NOT NULL DEFAULT '', line TEXT NOT NULL DEFAULT '');"
                           "CREATE INDEX calls_rang ON calls (rang_utc);"
                           "INSERT INTO calls VALUES (7, 1000, 3600, '0301234', 'Office', 0, 3,"
                           " 'Home', 'sim');"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The connection is closed first, so that the migration below does not have to share the file
    // with it.
    sqlite3_close(db);

    CallHistory history(file);
    ASSERT_TRUE(history.open()) << history.error();
    EXPECT_FALSE(history.isNew());
    EXPECT_EQ(history.schemaVersion(), CallHistory::SCHEMA_VERSION);
    auto old = history.page({}, 10);
    ASSERT_EQ(old.size(), 1u);
    // The id 7 was chosen by hand and is not the 1 that a fresh table would give. A migration that
    // numbered the calls anew would be noticed here.
    EXPECT_EQ(old[0].id, 7);
    EXPECT_EQ(old[0].caller, "Office");
    EXPECT_EQ(old[0].slot, 3);
    EXPECT_EQ(old[0].alias, "Home");
    // Version 1 has no columns for these two values. They must come back as empty optionals and
    // not as an empty string or a zero, which would read as real data.
    EXPECT_FALSE(old[0].e164);
    EXPECT_FALSE(old[0].endedUtc);
    CallFilter search;
    // Upper case letters from the middle of "Office" match only if the search ignores case, looks
    // inside words and also covers rows that were stored before the migration.
    search.search = "FFIC";
    EXPECT_EQ(history.count(search), 1);

    std::vector<CallRecord> calls{call(2000, "New", "0409876", CallRecord::UNKNOWN)};
    calls[0].e164 = "+49409876";
    calls[0].numberType = 0x21;
    calls[0].callId = 0x4101;
    ASSERT_TRUE(history.store(calls)) << history.error();
    // A call is addressed by its id together with the second it rang, here 2000. The id is the one
    // that the vector's element carries after store().
    ASSERT_TRUE(history.setEnded(calls[0].id, 2000, {2060, CallRecord::MISSED, 60, {}, {}}));
    auto both = history.page({}, 10);
    ASSERT_EQ(both.size(), 2u);
    // Pages run from newest to oldest, so the call of second 2000 stands before the migrated one
    // of second 1000.
    EXPECT_EQ(both[0].e164, "+49409876");
    EXPECT_EQ(both[0].numberType, 0x21);
    EXPECT_EQ(both[0].endedUtc, 2060);
    EXPECT_TRUE(history.integrityOk());
}

// A version above the known one is no damage. open() must refuse the file and say why, without
// moving it aside, because a later program can still use it.
TEST_F(CallHistoryTest, AFileOfANewerVersionIsLeftAlone) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The version 99 stands for any number above SCHEMA_VERSION. The table only gives the file
    // some content besides its version.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); PRAGMA user_version = 99;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    CallHistory history(file);
    EXPECT_FALSE(history.open());
    EXPECT_NE(history.error().find("newer"), std::string::npos);
    EXPECT_TRUE(history.movedAside().empty());
    EXPECT_TRUE(fs::exists(file));
}

// One set of six calls is asked with many filters. Each answer is checked three ways: as one page,
// as a count, and paged call by call, since the three must agree for every filter.
TEST_F(CallHistoryTest, FiltersAndSearchSelectTheCallsNewestFirst) {
    const std::int64_t day = 86400;
    // The calls are stored in this order, so ids grow downwards. The fourth and fifth share the
    // second 12 * day, which makes the id decide between them: "0402222", stored later, comes
    // before "Aunt 100%_sure".
    std::vector<CallRecord> calls{
        call(10 * day, "Office", "0301111", CallRecord::KNOWN, 1),
        call(10 * day + 5, "0402222", "0402222", CallRecord::UNKNOWN, 2),
        call(11 * day, "Anonymous", "", CallRecord::ANONYMOUS, 1),
        call(12 * day, "Aunt 100%_sure", "0303333", CallRecord::KNOWN, 2),
        call(12 * day, "0402222", "0402222", CallRecord::UNKNOWN, 1),
        call(13 * day, "offICE annex", "0301112", CallRecord::KNOWN, 3),
    };
    // Only one of the two calls from 0402222 gets the E.164 form. A filter for "+49402222"
    // therefore finds one call and a filter for "0402222" finds both.
    calls[1].e164 = "+49402222";
    // The alias is searched too, and the fixture's calls carry the alias "Office". Left as it is,
    // the search for "office" would match every call and not just the two callers of that name.
    for (CallRecord& c : calls) {
        c.alias = "Home";
    }
    calls[2].alias = "Fax line";
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    ASSERT_TRUE(history.store(calls));

    // Builds a filter inside an expression: it starts from the defaults, which select everything,
    // and the passed function changes only the conditions that the case is about.
    auto filter = [](auto set) {
        CallFilter f;
        set(f);
        return f;
    };
    struct Case {
        const char* what;
        CallFilter filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"all, same second by id",
         {},
         {"offICE annex", "0402222", "Aunt 100%_sure", "Anonymous", "0402222", "Office"}},
        {"search any case",
         filter([](CallFilter& f) { f.search = "office"; }),
         {"offICE annex", "Office"}},
        {"search by digits",
         filter([](CallFilter& f) { f.search = "3011"; }),
         {"offICE annex", "Office"}},
        {"search by e164", filter([](CallFilter& f) { f.search = "+4940"; }), {"0402222"}},
        {"search by the alias called",
         filter([](CallFilter& f) { f.search = "fax li"; }),
         {"Anonymous"}},
        {"the numbers the phone book names so, as delivered or in E.164 form",
         filter([](CallFilter& f) {
             // No caller, number or alias contains "Berlin", so both hits come from the list of
             // numbers: "0301111" equals a number as delivered and "+49402222" equals an E.164
             // form.
             f.search = "Berlin";
             f.numbers = {"0301111", "+49402222"};
         }),
         {"0402222", "Office"}},
        {"named numbers or the text",
         filter([](CallFilter& f) {
             // The text and the numbers are alternatives: "aunt" finds one call and 0301112 the
             // other. The second number consists of quote and bracket characters, which must be
             // taken as text that matches nothing and must not upset the query.
             f.search = "aunt";
             f.numbers = {"0301112", "\"[]"};
         }),
         {"offICE annex", "Aunt 100%_sure"}},
        {"named numbers within the other conditions",
         filter([](CallFilter& f) {
             // The alternatives of text and numbers are still bound by the other conditions.
             // 0402222 called on slots 2 and 1, and slot 1 leaves only the call of day 12.
             f.search = "nobody has this";
             f.numbers = {"0402222"};
             f.slot = 1;
         }),
         {"0402222"}},
        {"wildcards literal", filter([](CallFilter& f) { f.search = "0%_s"; }), {"Aunt 100%_sure"}},
        {"quote is text", filter([](CallFilter& f) { f.search = "x' OR '1'='1"; }), {}},
        {"double quote is text", filter([](CallFilter& f) { f.search = "ce\" OR \"0"; }), {}},
        {"short search",
         filter([](CallFilter& f) { f.search = "N"; }),
         {"offICE annex", "Aunt 100%_sure", "Anonymous"}},
        {"unknown", filter([](CallFilter& f) { f.unknownOnly = true; }), {"0402222", "0402222"}},
        {"anonymous", filter([](CallFilter& f) { f.anonymousOnly = true; }), {"Anonymous"}},
        {"slot", filter([](CallFilter& f) { f.slot = 2; }), {"Aunt 100%_sure", "0402222"}},
        {"one number, either form",
         filter([](CallFilter& f) { f.number = "+49402222"; }),
         {"0402222"}},
        {"one number as delivered",
         filter([](CallFilter& f) { f.number = "0402222"; }),
         {"0402222", "0402222"}},
        {"date range",
         filter([](CallFilter& f) {
             // The range includes its start and excludes its end: the call at exactly 11 * day is
             // found, the one at exactly 13 * day is not.
             f.since = 11 * day;
             f.until = 13 * day;
         }),
         {"0402222", "Aunt 100%_sure", "Anonymous"}},
        {"combined",
         filter([](CallFilter& f) {
             // All conditions must hold together. Of the two unknown callers, the one of day 10
             // fails on both slot and date, so the one of day 12 on slot 1 remains.
             f.unknownOnly = true;
             f.slot = 1;
             f.since = 11 * day;
         }),
         {"0402222"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callers(history.page(c.filter, 100)), c.expected) << c.what;
        // The count has its own query path, so a filter that page() applies correctly could still
        // be counted wrongly.
        EXPECT_EQ(history.count(c.filter), std::int64_t(c.expected.size())) << c.what;
        // Paging one call at a time gives the same list.
        std::vector<CallRecord> paged;
        // Each page starts behind the last call already seen. With one call per page, the two
        // calls of second 12 * day fall on different pages, so a position kept by time alone would
        // skip one of them or repeat it without end.
        for (auto p = history.page(c.filter, 1); !p.empty();) {
            paged.push_back(p[0]);
            p = history.page(c.filter, 1, &paged.back());
        }
        EXPECT_EQ(callers(paged), c.expected) << c.what << " paged";
    }
}

// Days and weeks are those of the caller's local time, and a week is named by its Monday. Frequent
// callers are grouped by number, not by name.
TEST_F(CallHistoryTest, CountsPerDayPerWeekAndFrequentCallers) {
    // 1970-01-05 (day 4) is a Monday; utcOffset 3600 moves 23:30 UTC into the next day.
    const std::int64_t day = 86400;
    // With the offset of 3600, the third call at 5 * day - 1800 rings at 00:30 on January 6th. The
    // fourth falls on Sunday the 11th, the last day of the first week, and the fifth on Monday the
    // 12th.
    std::vector<CallRecord> calls{
        call(4 * day, "A", "01", CallRecord::UNKNOWN),
        call(4 * day + 100, "A", "01", CallRecord::UNKNOWN),
        call(5 * day - 1800, "B", "02", CallRecord::UNKNOWN),
        call(10 * day + 10, "Anonymous", "", CallRecord::ANONYMOUS),
        call(11 * day, "Aunt", "01", CallRecord::KNOWN),
    };
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    ASSERT_TRUE(history.store(calls));

    // Turns the day numbers into dates, so that the expected values and a failure's message can be
    // read without counting days from 1970.
    auto tallies = [](const std::vector<CallHistory::Tally>& t) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& x : t) {
            out.emplace_back(CallTime::dateText(x.day), x.calls);
        }
        return out;
    };
    using Tallies = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(
        tallies(history.perDay({})),
        (Tallies{{"1970-01-05", 2}, {"1970-01-06", 1}, {"1970-01-11", 1}, {"1970-01-12", 1}}));
    // Monday the 5th gathers 2 + 1 + 1 = 4 calls up to Sunday the 11th. The call of Monday the
    // 12th opens the next week.
    EXPECT_EQ(tallies(history.perWeek({})), (Tallies{{"1970-01-05", 4}, {"1970-01-12", 1}}));

    // The anonymous call has no number and therefore makes no group, which leaves two. The number
    // 01 was shown as "A" twice and then as "Aunt"; the latest name is the one reported.
    const auto top = history.topCallers({});
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].number, "01");
    EXPECT_EQ(top[0].calls, 3);
    EXPECT_EQ(top[0].caller, "Aunt");
    EXPECT_EQ(top[1].number, "02");
    CallFilter range;
    // The end of the range cuts off Aunt's call at 11 * day. The name must be the latest within
    // the range, so the same number is now called "A".
    range.until = 10 * day;
    EXPECT_EQ(history.topCallers(range)[0].caller, "A");
}

// The counts come from a summary kept beside the calls: they must be the
// counts of the calls themselves, for any range, in any zone.
TEST_F(CallHistoryTest, CountsOfARangeAreTheCallsOfThatRange) {
    // The expected values are worked out from the vector in memory, which is changed in step with
    // the database. Each change below has to be made in both, or the comparison loses its meaning.
    const std::int64_t day = 86400;
    std::vector<CallRecord> calls;
    // Calls every 5 h 17 min over 20 days, in zones from UTC-10 to UTC+14
    // (one of them half an hour off), a few before 1970.
    const int offsets[] = {0, 3600, -36000, 50400, 19800, -1800};
    for (int i = 0; i < 100; ++i) {
        // The names and numbers repeat every 7 calls, the slots every 3 and the zones every 6, so
        // that the properties mix freely instead of always occurring together.
        CallRecord c = call(-2 * day + std::int64_t(i) * 19020, "C" + std::to_string(i % 7),
                            "0" + std::to_string(i % 7), CallRecord::UNKNOWN, i % 3);
        c.utcOffset = offsets[i % 6];
        // Missed when stored, or later; some blocked, which never count
        // as missed.
        if (i % 4 == 0) {
            c.end({c.rangUtc + 30, CallRecord::MISSED, 30, {}, {}});
        }
        // The periods 4 and 9 overlap at 0, 36 and 72: these calls are stored with a missed
        // outcome and are blocked at the same time, which is the case that must not add to the
        // missed calls.
        c.blocked = i % 9 == 0;
        calls.push_back(c);
    }
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    ASSERT_TRUE(history.store(calls));
    for (CallRecord& c : calls) {
        // Ids start at 1, so id % 4 == 2 picks the indexes 1, 5, 9 and so on. None of them was
        // ended before storing, so this covers the outcomes that arrive later.
        if (c.id % 4 == 2) {
            const CallRecord::Ending missed{c.rangUtc + 9, CallRecord::MISSED, 9, {}, {}};
            ASSERT_TRUE(history.setEnded(c.id, c.rangUtc, missed));
            // A second end changes nothing.
            ASSERT_TRUE(history.setEnded(c.id, c.rangUtc, {c.rangUtc + 9, CallRecord::ANSWERED}));
            // The copy in memory takes the first ending only, matching what the history must keep
            // after the second one.
            c.end(missed);
        }
    }
    // And one taken out again by hand, as another program may.
    {
        // This delete does not go through CallHistory, while the history still has the file open.
        // The counts stay right only if the summary follows changes made by another connection.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM calls WHERE id = 50", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        // Id 50 is index 49, a call from 00 that was marked as missed above and is not blocked.
        // The delete must therefore lower the missed calls of its day as well as all calls.
        calls.erase(calls.begin() + 49);
    }
    // Division in C++ rounds towards zero, which would put the day before 1970 into day 0. For t =
    // -1 it gives 0, and the negative remainder takes one off: day -1. For t = -86400 the
    // remainder is 0 and the day stays -1.
    auto floorDay = [](std::int64_t t) { return t / 86400 - (t % 86400 < 0); };
    // The ranges cover open ends, whole UTC days, edges just off midnight, a part of one day,
    // parts of two neighbouring days with no whole day between them, time before 1970, and a
    // stretch after the last call.
    struct Range {
        std::optional<std::int64_t> since, until;
    } ranges[] = {
        {{}, {}},
        {3 * day, {}},
        {{}, 7 * day},
        {3 * day, 7 * day},
        {3 * day + 1, 7 * day - 1},
        {-2 * day + 5000, 2 * day + 7},
        {5 * day + 100, 5 * day + 40000},
        {5 * day + 100, 6 * day + 40000},
        {-5 * day, -1 * day},
        {30 * day, 40 * day},
    };
    for (const Range& r : ranges) {
        CallFilter f;
        f.since = r.since;
        f.until = r.until;
        std::map<std::int64_t, std::int64_t> days, weeks, missedDays;
        std::int64_t n = 0, missed = 0, blocked = 0;
        for (const CallRecord& c : calls) {
            if ((r.since && c.rangUtc < *r.since) || (r.until && c.rangUtc >= *r.until)) {
                continue;
            }
            ++n;
            // The range is cut in UTC, but the call is counted on its local day. A call at 23:30
            // UTC with an offset of 3600 is inside by its UTC second and counts for the day after.
            const std::int64_t d = floorDay(c.rangUtc + c.utcOffset);
            ++days[d];
            // Goes back to the Monday of the week. Day 4 is a Monday: (4 + 3) % 7 = 0, so it
            // stays. Day 3 goes back 6 to day -3. Adding 7 and taking the remainder again keeps
            // the step from 0 to 6 for days before 1970.
            ++weeks[d - ((d + 3) % 7 + 7) % 7];
            const bool isMissed = c.outcome == CallRecord::MISSED && !c.blocked;
            missed += isMissed;
            blocked += c.blocked;
            // An entry is made only for a day with a missed call. A zero entry would make the map
            // differ from the ones built from the history's answers below.
            if (isMissed) {
                ++missedDays[d];
            }
        }
        // An open end appears as -1 in the label. It is only text for a failure and does not take
        // part in the query.
        const std::string what =
            std::to_string(r.since.value_or(-1)) + ".." + std::to_string(r.until.value_or(-1));
        EXPECT_EQ(history.count(f), n) << what;
        std::map<std::int64_t, std::int64_t> gotDays, gotWeeks;
        for (const auto& t : history.perDay(f)) {
            gotDays[t.day] = t.calls;
        }
        for (const auto& t : history.perWeek(f)) {
            gotWeeks[t.day] = t.calls;
        }
        EXPECT_EQ(gotDays, days) << what;
        EXPECT_EQ(gotWeeks, weeks) << what;
        // A failed read can also look like an empty answer, and for the range after the last call
        // an empty answer is expected. This tells the two apart.
        EXPECT_FALSE(history.failed()) << what;
        // Missed and blocked are asked as conditions of the filter here. For unblocked calls the
        // optional is set to false, which is different from leaving it empty, where both kinds
        // count.
        CallFilter onlyMissed = f, unblocked = f, onlyBlocked = f;
        onlyMissed.missedOnly = true;
        unblocked.blocked = false;
        onlyBlocked.blocked = true;
        EXPECT_EQ(history.count(onlyMissed), missed) << what;
        EXPECT_EQ(history.count(unblocked), n - blocked) << what;
        EXPECT_EQ(history.count(onlyBlocked), blocked) << what;
        std::map<std::int64_t, std::int64_t> gotMissed, gotMissedOnly;
        for (const auto& t : history.perDay(f)) {
            // Days with calls but none missed are left out, because missedDays has no entries for
            // them.
            if (t.missed > 0) {
                gotMissed[t.day] = t.missed;
            }
        }
        // The missed calls of a day can be had in two ways: as the missed part of all calls, or as
        // the calls of a filter for missed ones. Both must give the same days and numbers.
        for (const auto& t : history.perDay(onlyMissed)) {
            gotMissedOnly[t.day] = t.calls;
        }
        EXPECT_EQ(gotMissed, missedDays) << what;
        EXPECT_EQ(gotMissedOnly, missedDays) << what;
        // The same with a condition that the summary cannot answer.
        CallFilter bySlot = f;
        bySlot.slot = 1;
        std::int64_t inSlot = 0;
        for (const CallRecord& c : calls) {
            inSlot += c.slot == 1 && !(r.since && c.rangUtc < *r.since) &&
                      !(r.until && c.rangUtc >= *r.until);
        }
        EXPECT_EQ(history.count(bySlot), inSlot) << what;
    }
    const auto top = history.topCallers({}, 3);
    ASSERT_EQ(top.size(), 3u);
    // The indexes 1, 8, up to 99 give 01 its 15 calls. 00 had 15 as well and loses the deleted
    // one; 02 to 06 have 14 each, and among these equals 00 has both the lowest number and the
    // latest call.
    EXPECT_EQ(top[0].number, "01");
    EXPECT_EQ(top[0].calls, 15);
    EXPECT_EQ(top[0].caller, "C1");
    EXPECT_EQ(top[1].number, "00");
    EXPECT_EQ(top[1].calls, 14) << "less the one taken out";
}

// A file as the version before this one left it: read as it is by a reader,
// and taken to this version, its calls whole, by the first writer.
TEST_F(CallHistoryTest, AFileOfThePreviousVersionIsReadAndMigrated) {
    // The tables, the index and the triggers are spelled out as SQL and not made with CallHistory,
    // which only creates its current schema. In this file the text index holds caller, number and
    // E.164 form, but no alias.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE calls (id INTEGER PRIMARY KEY, rang_utc INTEGER NOT NULL,"
            " utc_offset INTEGER NOT NULL, number TEXT NOT NULL, caller TEXT NOT NULL,"
            " caller_kind INTEGER NOT NULL, slot INTEGER, alias TEXT NOT NULL DEFAULT '',"
            " line TEXT NOT NULL DEFAULT '', number_type INTEGER, e164 TEXT, ended_utc INTEGER,"
            " call_id INTEGER, raw TEXT);"
            "CREATE INDEX calls_rang ON calls (rang_utc);"
            "CREATE INDEX calls_number ON calls (number);"
            "CREATE INDEX calls_e164 ON calls (e164);"
            "CREATE INDEX calls_call_id ON calls (call_id);"
            "CREATE VIRTUAL TABLE calls_text USING fts5 (caller, number, e164, content='calls',"
            " content_rowid='id', tokenize='trigram');"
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
            " VALUES (new.id, new.caller, new.number, new.e164); END;"
            "INSERT INTO calls (rang_utc, utc_offset, number, caller, caller_kind, slot, alias,"
            " line, number_type, e164, ended_utc, call_id) VALUES"
            " (86400, 3600, '0301234', 'Office Berlin', 0, 1, 'Home', 'sim', 33, '+49301234',"
            " 86460, 257),"
            " (90000, 3600, '0409', '0409', 1, 2, 'Fax', 'sim', 0, NULL, NULL, 258),"
            " (200000, 3600, '0301234', 'Office Berlin', 0, 1, 'Home', 'sim', 33, '+49301234',"
            " NULL, 259),"
            " (300000, 3600, '', 'Anonymous', 2, 1, 'Home', 'sim', NULL, NULL, NULL, NULL);"
            "PRAGMA user_version = 3;",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    // The same questions are put to the unchanged file and to the migrated one, so the answers
    // must not depend on the schema that lies beneath. The second argument starts each message and
    // tells which of the two failed.
    auto ask = [](CallHistory& history, const char* when) {
        auto filter = [](auto set) {
            CallFilter f;
            set(f);
            return f;
        };
        // Two cases need more than the old text index: "09" is shorter than the three characters
        // that a trigram index can look up, and "Fax" is an alias, which that index does not
        // contain.
        struct Case {
            const char* what;
            CallFilter filter;
            std::vector<std::string> expected;
        } cases[] = {
            {"all", {}, {"Anonymous", "Office Berlin", "0409", "Office Berlin"}},
            {"search",
             filter([](CallFilter& f) { f.search = "berl"; }),
             {"Office Berlin", "Office Berlin"}},
            {"short search", filter([](CallFilter& f) { f.search = "09"; }), {"0409"}},
            {"alias", filter([](CallFilter& f) { f.search = "Fax"; }), {"0409"}},
            {"named number",
             filter([](CallFilter& f) {
                 f.search = "Aunt";
                 f.numbers = {"0409"};
             }),
             {"0409"}},
            {"one number",
             filter([](CallFilter& f) { f.number = "+49301234"; }),
             {"Office Berlin", "Office Berlin"}},
            {"range",
             filter([](CallFilter& f) {
                 f.since = 86400;
                 f.until = 200000;
             }),
             {"0409", "Office Berlin"}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(callers(history.page(c.filter, 10)), c.expected) << when << c.what;
            EXPECT_EQ(history.count(c.filter), std::int64_t(c.expected.size())) << when << c.what;
            EXPECT_FALSE(history.failed()) << when << c.what << ": " << history.error();
        }
        // With the offset of 3600 the calls of seconds 86400 and 90000 both fall on day 1, the one
        // of 200000 on day 2 and the one of 300000 on day 3. Hence three days, with two calls on
        // the first.
        const auto days = history.perDay({});
        ASSERT_EQ(days.size(), 3u) << when;
        EXPECT_EQ(days[0].calls, 2) << when;
        const auto top = history.topCallers({});
        ASSERT_EQ(top.size(), 2u) << when;
        // A caller with an E.164 form is reported by that form and not by the number as delivered.
        // The anonymous call again makes no group.
        EXPECT_EQ(top[0].number, "+49301234") << when;
        EXPECT_EQ(top[0].calls, 2) << when;
    };
    {
        // The reader has a scope of its own and is gone before the writer opens the file and
        // changes its schema.
        CallHistory reader(file);
        ASSERT_TRUE(reader.open(CallHistory::READ_ONLY)) << reader.error();
        // Still version 3: opening for reading must not migrate the file.
        EXPECT_EQ(reader.schemaVersion(), 3);
        ask(reader, "as it is: ");
    }
    CallHistory history(file);
    ASSERT_TRUE(history.open()) << history.error();
    EXPECT_FALSE(history.isNew());
    EXPECT_EQ(history.schemaVersion(), CallHistory::SCHEMA_VERSION);
    EXPECT_TRUE(history.integrityOk());
    ask(history, "migrated: ");
    const auto calls = history.page({}, 10);
    ASSERT_EQ(calls.size(), 4u);
    // The oldest call stands last, so index 3 is the one of second 86400. It is the row with the
    // most columns filled, which makes a lost or swapped column show.
    EXPECT_EQ(calls[3].e164, "+49301234");
    EXPECT_EQ(calls[3].endedUtc, 86460);
    EXPECT_EQ(calls[3].callId, 257);
    EXPECT_EQ(calls[3].alias, "Home");
    // A call stored before the migration can still end.
    ASSERT_TRUE(history.setEnded(calls[1].id, 200000, {200100, CallRecord::MISSED, 100, {}, {}}));
    EXPECT_EQ(history.page({}, 10)[1].endedUtc, 200100);
    // The new call repeats the caller, number, E.164 form and alias of two migrated ones. Old and
    // new must be found together by one search: 2 + 1 = 3 calls.
    std::vector<CallRecord> more{call(400000, "Office Berlin", "0301234", CallRecord::KNOWN)};
    more[0].e164 = "+49301234";
    more[0].alias = "Home";
    ASSERT_TRUE(history.store(more));
    CallFilter berlin;
    berlin.search = "berlin";
    EXPECT_EQ(history.count(berlin), 3);
    EXPECT_EQ(history.count({}), 5);
}

// A file as the version before outcomes were kept: read as it is, and
// migrated with its calls whole and without an outcome (none is guessed,
// not even for a call whose hang-up it holds); new calls then keep theirs.
TEST_F(CallHistoryTest, AFileWithoutOutcomesIsMigratedAndItsCallsKeepNone) {
    // The schema below already keeps a summary per day and a table of texts, but has no columns
    // for outcome, lengths, who answered, or blocked. A reader must supply their empty values
    // itself.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The schema of that version as its program made it.
#define NEW_UTC "((new.rang_utc) / 86400 - ((new.rang_utc) % 86400 < 0))"
// The day on the caller's own clock, as SQL. SQLite's integer division also rounds towards zero,
// and the comparison yields 1 or 0, so a negative remainder takes one day off.
#define NEW_LOCAL                                                                                  \
    "((new.rang_utc + new.utc_offset) / 86400 - ((new.rang_utc + new.utc_offset) % 86400 < 0))"
// The same days for the row as it was. The triggers for delete and update must find the summary's
// row by the old values, or they would take the call off another day.
#define OLD_UTC "((old.rang_utc) / 86400 - ((old.rang_utc) % 86400 < 0))"
#define OLD_LOCAL                                                                                  \
    "((old.rang_utc + old.utc_offset) / 86400 - ((old.rang_utc + old.utc_offset) % 86400 < 0))"
    // The order of the statements matters. The triggers exist before the calls go in, so they fill
    // the days table. The texts go in before the calls, because counting a call updates the text
    // that its text_id names; without that row nothing would be counted.
    const char* const schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE calls (id INTEGER PRIMARY KEY, rang_utc INTEGER NOT NULL,"
        " utc_offset INTEGER NOT NULL, number TEXT NOT NULL, caller TEXT NOT NULL,"
        " caller_kind INTEGER NOT NULL, slot INTEGER, alias TEXT NOT NULL DEFAULT '',"
        " line TEXT NOT NULL DEFAULT '', number_type INTEGER, e164 TEXT, ended_utc INTEGER,"
        " call_id INTEGER, raw TEXT, text_id INTEGER);"
        "CREATE INDEX calls_rang ON calls (rang_utc);"
        "CREATE TABLE texts (id INTEGER PRIMARY KEY, caller TEXT NOT NULL,"
        " number TEXT NOT NULL, e164 TEXT NOT NULL DEFAULT '', alias TEXT NOT NULL DEFAULT '',"
        " calls INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX texts_key ON texts (number, caller, e164, alias);"
        "CREATE INDEX texts_e164 ON texts (e164);"
        "CREATE VIRTUAL TABLE texts_index USING fts5 (caller, number, e164, alias,"
        " content='texts', content_rowid='id', tokenize='trigram');"
        "CREATE TRIGGER texts_insert AFTER INSERT ON texts BEGIN"
        " INSERT INTO texts_index (rowid, caller, number, e164, alias)"
        " VALUES (new.id, new.caller, new.number, new.e164, new.alias); END;"
        "CREATE TRIGGER texts_delete AFTER DELETE ON texts BEGIN"
        " INSERT INTO texts_index (texts_index, rowid, caller, number, e164, alias)"
        " VALUES ('delete', old.id, old.caller, old.number, old.e164, old.alias); END;"
        "CREATE TRIGGER texts_update AFTER UPDATE OF caller, number, e164, alias ON texts"
        " BEGIN INSERT INTO texts_index (texts_index, rowid, caller, number, e164, alias)"
        " VALUES ('delete', old.id, old.caller, old.number, old.e164, old.alias);"
        " INSERT INTO texts_index (rowid, caller, number, e164, alias)"
        " VALUES (new.id, new.caller, new.number, new.e164, new.alias); END;"
        "CREATE INDEX calls_by_text ON calls (text_id, rang_utc, id);"
        "CREATE TABLE days (utc_day INTEGER NOT NULL, local_day INTEGER NOT NULL,"
        " calls INTEGER NOT NULL, PRIMARY KEY (utc_day, local_day)) WITHOUT ROWID;"
        "CREATE TRIGGER calls_counted AFTER INSERT ON calls BEGIN"
        " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
        " INSERT INTO days VALUES (" NEW_UTC ", " NEW_LOCAL ", 1)"
        " ON CONFLICT DO UPDATE SET calls = calls + 1; END;"
        "CREATE TRIGGER calls_uncounted AFTER DELETE ON calls BEGIN"
        " UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
        " UPDATE days SET calls = calls - 1"
        " WHERE utc_day = " OLD_UTC " AND local_day = " OLD_LOCAL "; END;"
        "CREATE TRIGGER calls_recounted AFTER UPDATE OF rang_utc, utc_offset, text_id ON calls"
        " BEGIN UPDATE texts SET calls = calls - 1 WHERE id = old.text_id;"
        " UPDATE days SET calls = calls - 1"
        " WHERE utc_day = " OLD_UTC " AND local_day = " OLD_LOCAL ";"
        " UPDATE texts SET calls = calls + 1 WHERE id = new.text_id;"
        " INSERT INTO days VALUES (" NEW_UTC ", " NEW_LOCAL ", 1)"
        " ON CONFLICT DO UPDATE SET calls = calls + 1; END;"
        "INSERT INTO texts (id, caller, number, e164, alias) VALUES"
        " (1, 'Office Berlin', '0301234', '+49301234', 'Home'), (2, '0409', '0409', '', 'Fax'),"
        " (3, 'Anonymous', '', '', 'Home');"
        "INSERT INTO calls (rang_utc, utc_offset, number, caller, caller_kind, slot, alias,"
        " line, number_type, e164, ended_utc, call_id, text_id) VALUES"
        " (86400, 3600, '0301234', 'Office Berlin', 0, 1, 'Home', 'sim', 33, '+49301234',"
        " 86460, 257, 1),"
        " (90000, 3600, '0409', '0409', 1, 2, 'Fax', 'sim', 0, NULL, NULL, 258, 2),"
        " (300000, 3600, '', 'Anonymous', 2, 1, 'Home', 'sim', NULL, NULL, NULL, NULL, 3);"
        "PRAGMA user_version = 4;";
#undef NEW_UTC
#undef NEW_LOCAL
#undef OLD_UTC
#undef OLD_LOCAL
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The second argument has three meanings: empty takes all calls, true only the blocked ones,
    // false only the others.
    auto filtered = [](bool missed, std::optional<bool> blocked) {
        CallFilter f;
        f.missedOnly = missed;
        f.blocked = blocked;
        return f;
    };
    auto ask = [&](CallHistory& history, const char* when) {
        // The order is checked first, since the checks after it pick single calls by their index.
        const auto calls = history.page({}, 10);
        ASSERT_EQ(callers(calls), (std::vector<std::string>{"Anonymous", "0409", "Office Berlin"}))
            << when;
        for (const CallRecord& c : calls) {
            // NONE must hold even for the call with an ended_utc: a hang-up time does not tell
            // whether someone answered.
            EXPECT_EQ(c.outcome, CallRecord::NONE) << when << c.caller;
            EXPECT_FALSE(c.ringSeconds || c.talkSeconds || c.answeredBy) << when << c.caller;
            EXPECT_FALSE(c.blocked) << when << c.caller;
        }
        EXPECT_EQ(calls[2].endedUtc, 86460) << when;
        EXPECT_EQ(calls[2].callId, 257) << when;
        EXPECT_EQ(calls[2].e164, "+49301234") << when;
        // Without an outcome no call is missed. The question must still be answered with 0 on a
        // file that cannot store outcomes, and not fail.
        EXPECT_EQ(history.count(filtered(true, {})), 0) << when;
        EXPECT_EQ(history.page(filtered(true, {}), 10).size(), 0u) << when;
        EXPECT_EQ(history.count(filtered(false, true)), 0) << when;
        // A call from a file without that column counts as not blocked, so this filter keeps all
        // three.
        EXPECT_EQ(history.count(filtered(false, false)), 3) << when;
        // A text search combined with a condition on blocked calls takes both the texts and the
        // calls themselves to answer, on either schema.
        CallFilter berlin = filtered(false, false);
        berlin.search = "berlin";
        EXPECT_EQ(history.count(berlin), 1) << when;
        EXPECT_EQ(history.page(berlin, 10).size(), 1u) << when;
        for (const auto& t : history.perDay({})) {
            EXPECT_EQ(t.missed, 0) << when;
        }
        EXPECT_FALSE(history.failed()) << when << history.error();
    };
    {
        // Closed again before the writer migrates the file. The version is still 4, so reading has
        // not changed it.
        CallHistory reader(file);
        ASSERT_TRUE(reader.open(CallHistory::READ_ONLY)) << reader.error();
        EXPECT_EQ(reader.schemaVersion(), 4);
        ask(reader, "as it is: ");
    }
    CallHistory history(file);
    ASSERT_TRUE(history.open()) << history.error();
    EXPECT_FALSE(history.isNew());
    EXPECT_EQ(history.schemaVersion(), CallHistory::SCHEMA_VERSION);
    EXPECT_TRUE(history.integrityOk());
    ask(history, "migrated: ");

    // The same caller's call, now missed and blocked, beside the old ones.
    std::vector<CallRecord> more{call(400000, "Office Berlin", "0301234", CallRecord::KNOWN),
                                 call(400100, "Office Berlin", "0301234", CallRecord::KNOWN)};
    for (CallRecord& c : more) {
        c.e164 = "+49301234";
        c.alias = "Home";
        c.end({c.rangUtc + 20, CallRecord::MISSED, 20, {}, {}});
    }
    more[1].blocked = true;
    ASSERT_TRUE(history.store(more)) << history.error();
    CallFilter berlin;
    berlin.search = "berlin";
    // One migrated call and two new ones match. Leaving out the blocked one gives 2, so the old
    // call, which never had the value, still passes as not blocked.
    EXPECT_EQ(history.count(berlin), 3);
    berlin.blocked = false;
    EXPECT_EQ(history.count(berlin), 2);
    const auto missed = history.page(filtered(true, {}), 10);
    ASSERT_EQ(missed.size(), 1u) << "a blocked call is never counted as missed";
    EXPECT_EQ(missed[0].rangUtc, 400000);
    EXPECT_EQ(history.count(filtered(false, true)), 1);
    // Both new calls fall on the same local day, and only the unblocked one may bring that day
    // into the list.
    EXPECT_EQ(history.perDay(filtered(true, {})).size(), 1u);
    EXPECT_TRUE(history.integrityOk());
}

// A length no call has (a line's or a clock's mistake) is not kept, the
// outcome is; stored with the call or set later alike.
TEST_F(CallHistoryTest, AnAbsurdLengthIsLeftOutAndTheOutcomeKept) {
    // The first does not fit into any integer type. The second is false in every comparison, so a
    // check that only asks whether the value is too small or too large would let it through.
    const double huge = 1e300, nan = std::numeric_limits<double>::quiet_NaN();
    // The first two fields go in, the last two must come out. Zero and MAX_SECONDS itself are
    // kept, one second more is not, and ring and talk lengths share the same limit.
    struct Case {
        std::optional<double> ring;
        std::optional<std::int64_t> talk;
        std::optional<double> ringKept;
        std::optional<std::int64_t> talkKept;
    } cases[] = {
        {12.5, 30, 12.5, 30},
        {-1, -5, {}, {}},
        {huge, std::numeric_limits<std::int64_t>::max(), {}, {}},
        {nan, std::numeric_limits<std::int64_t>::min(), {}, {}},
        {CallRecord::MAX_SECONDS, 0, CallRecord::MAX_SECONDS, 0},
        {CallRecord::MAX_SECONDS + 1, std::int64_t(CallRecord::MAX_SECONDS) + 1, {}, {}},
    };
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    for (const Case& c : cases) {
        // A gets its ending before it is stored and B afterwards, so both ways into the file pass
        // the same values.
        std::vector<CallRecord> calls{call(1000, "A", "1", CallRecord::UNKNOWN),
                                      call(1000, "B", "2", CallRecord::UNKNOWN)};
        const CallRecord::Ending ending{1100, CallRecord::ANSWERED, c.ring, c.talk, "21"};
        calls[0].end(ending);
        ASSERT_TRUE(history.store(calls));
        ASSERT_TRUE(history.setEnded(calls[1].id, 1000, ending));
        // Every round adds two calls at second 1000 to the same file. Equal times are sorted by
        // id, newest first, so a page of two holds just this round's calls.
        const auto stored = history.page({}, 2);
        ASSERT_EQ(stored.size(), 2u);
        for (const CallRecord& r : stored) {
            const std::string what = r.caller + " " + std::to_string(c.ring.value_or(-9));
            EXPECT_EQ(r.outcome, CallRecord::ANSWERED) << what;
            // Both sides are optionals: a dropped length must be empty, and a stored 0 would not
            // be equal to that.
            EXPECT_EQ(r.ringSeconds, c.ringKept) << what;
            EXPECT_EQ(r.talkSeconds, c.talkKept) << what;
            EXPECT_EQ(r.answeredBy, "21") << what;
        }
    }
}

// The separator is the semicolon, but commas, double quotes and both line end characters also call
// for quotes. Inside them a double quote is doubled, and an empty field stays without quotes.
TEST_F(CallHistoryTest, CsvQuotesWhatWouldSplitAFieldOrALine) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"Office", "Office"},
        {"Smith; John", "\"Smith; John\""},
        {"a,b", "\"a,b\""},
        {"the \"boss\"", "\"the \"\"boss\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"one\nline", "\"one\nline\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryCsv::field(c.text), c.expected) << c.text;
    }

    // The first name holds the separator, quotes and a line break at once. The anonymous call has
    // slot 0, which must be written as 0, while a missing value such as the number leaves its
    // column empty.
    std::vector<CallRecord> calls{call(1000, "Smith; \"J\"\nHome", "0301", CallRecord::KNOWN),
                                  call(2000, "Anonymous", "", CallRecord::ANONYMOUS, 0),
                                  call(3000, "Aunt", "0409", CallRecord::KNOWN, 2)};
    calls[1].callId = 3;
    // The outcome's columns follow the earlier ones: missed and blocked;
    // answered, with a name that needs quotes; still ringing.
    calls[1].end({2012, CallRecord::MISSED, 12.5, {}, {}});
    calls[1].blocked = true;
    calls[0].end({1070, CallRecord::ANSWERED, 4, 65, "Desk; 21"});
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    ASSERT_TRUE(history.store(calls));
    std::ostringstream out;
    // The result is the number of calls written. The header is not counted, and neither is the
    // extra line that the line break in a name makes.
    EXPECT_EQ(HistoryCsv::write(history, {}, out), 3);
    EXPECT_EQ(HistoryCsv::header(), "time;utc offset;caller;kind;number;e164;slot;your number;"
                                    "line;ended;call id;outcome;ring_seconds;talk_seconds;"
                                    "answered_by;blocked\r\n");
    // The rows run from newest to oldest, in local time: second 3000 plus 3600 is 01:50:00. The
    // call that still rings leaves its end, outcome and lengths empty, yet has a 0 for blocked.
    // Lengths have decimals only where needed: 12.5, but 4.
    EXPECT_EQ(out.str(), HistoryCsv::header() +
                             "1970-01-01 01:50:00;3600;Aunt;known;0409;;2;Office;sim;;;;;;;0\r\n"
                             "1970-01-01 01:33:20;3600;Anonymous;anonymous;;;0;Office;sim;"
                             "1970-01-01 01:33:32;3;missed;12.5;;;1\r\n"
                             "1970-01-01 01:16:40;3600;\"Smith; \"\"J\"\"\nHome\";known;0301;;1;"
                             "Office;sim;1970-01-01 01:17:50;;answered;4;65;\"Desk; 21\";0\r\n");
}

// Of the 13 lines in this log, 7 become calls and 4 are counted as unreadable. The start notice
// and the lost message are no calls and count as neither. Both kinds of line ends occur.
TEST_F(CallHistoryTest, LogImportReadsCallLinesAndKeepsDamagedOnes) {
    const std::string log = (dir / "RINGTRAK.LOG").string();
    // The stream is a temporary that is closed at the end of this statement, so the whole log is
    // on disk before the import reads it. Binary mode keeps the line ends and odd bytes as
    // written.
    std::ofstream(log, std::ios::binary)
        << "Sat Jan  3 09:05:03 2026  ISDN-Interface started for NCP_ACTIVE!\r\n"
           "Sat Jan  3 09:06:00 2026  0301234 calling Office\r\n"
           "Sat Jan  3 09:07:00 2026  Aunt Mary calling Home\r\n"
           "Sat Jan  3 09:08:00 2026  Anonymous calling Office\r\n"
           "Sat Jan  3 09:09:00 2026  <Message lost>\r\n"
           "Sat Jan  3 09:10:00 2026  0301?34 calling Fax\r\n"
           "Sat Jan  3 09:11:00 2026  01234567890123456789... calling Office\r\n"
           "Xyz Foo 99 99:99:99 20  0301234 calling Office\r\n"
           "Sat Jan  3 09:1"
           "Sat Jan  3 09:12:00 2026  0301 calling Office\n"
           "Sat Jan  3 09:12:30 2026  A calling B calling Office\n"
           "\x01\xff\xfe garbage calling Office\r\n"
           "Sat Feb 30 09:13:00 2026  0301234 calling Office\r\n"
           "Sat Jan  3 09:14:00 2026  0309 calling \r\n";
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    const auto result = LogImport::importFile(log, history);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.imported, 7);
    // The bad stamp, the torn line, the garbage line, February 30th.
    EXPECT_EQ(result.unreadable, 4);

    auto calls = history.page({}, 100);
    ASSERT_EQ(calls.size(), 7u);
    // The log is in order of time and a page is the reverse of that. Turned around, the calls line
    // up with the expected list.
    std::reverse(calls.begin(), calls.end());
    // A number is filled in only when the log shows it whole. "0301?34" and the one ending in dots
    // keep their text as the caller, but get no number. "A calling B calling Office" is split at
    // the last "calling", so the alias is the part behind it.
    struct Expected {
        const char* caller;
        const char* number;
        CallRecord::CallerKind kind;
        const char* alias;
    } expected[] = {
        {"0301234", "0301234", CallRecord::UNKNOWN, "Office"},
        {"Aunt Mary", "", CallRecord::KNOWN, "Home"},
        {"Anonymous", "", CallRecord::ANONYMOUS, "Office"},
        {"0301?34", "", CallRecord::UNKNOWN, "Fax"},
        {"01234567890123456789...", "", CallRecord::UNKNOWN, "Office"},
        {"A calling B", "", CallRecord::KNOWN, "Office"},
        {"0309", "0309", CallRecord::UNKNOWN, ""},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].caller, expected[i].caller) << i;
        EXPECT_EQ(calls[i].number, expected[i].number) << i;
        EXPECT_EQ(calls[i].callerKind, expected[i].kind) << i;
        EXPECT_EQ(calls[i].alias, expected[i].alias) << i;
        // An imported call keeps the text of its log line. The check has to stop the test when it
        // is missing, because the next line reads through the optional.
        ASSERT_TRUE(calls[i].raw) << i;
        EXPECT_NE(calls[i].raw->find(expected[i].caller), std::string::npos) << i;
        // The log does not name a slot, so it stays empty instead of becoming slot 0.
        EXPECT_FALSE(calls[i].slot) << i;
    }
    // The local time as the log has it, whatever the zone.
    EXPECT_EQ(CallTime::localText(calls[0].rangUtc, calls[0].utcOffset), "2026-01-03 09:06:00");
}

// Damage that shows on opening must not stop the program from recording calls: open() succeeds
// with a new file, and the old bytes stay available under another name.
TEST_F(CallHistoryTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
    // The first content has no SQLite header, the second has a correct one with junk behind it.
    // The length 16 is given because the header ends in a zero byte, where a string made from the
    // bare literal would stop.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"not a database", std::string(8192, 'x')},
        {"header torn", std::string("SQLite format 3\0", 16) + std::string(200, '\x7f')},
    };
    for (const Case& c : cases) {
        // Removes everything from the round before, including the file that was moved aside and
        // any journal. A leftover journal could otherwise be taken as belonging to the new
        // content.
        for (const auto& e : fs::directory_iterator(dir)) {
            fs::remove(e.path());
        }
        std::ofstream(file, std::ios::binary) << c.content;
        CallHistory history(file);
        ASSERT_TRUE(history.open()) << c.what << ": " << history.error();
        EXPECT_TRUE(history.isNew()) << c.what;
        ASSERT_FALSE(history.movedAside().empty()) << c.what;
        // The old file stays in the history's own directory, where whoever looks for it will find
        // it.
        EXPECT_EQ(fs::path(history.movedAside()).parent_path(), dir) << c.what;
        std::ifstream moved(history.movedAside(), std::ios::binary);
        std::stringstream kept;
        kept << moved.rdbuf();
        // Compares all bytes: moving the file aside must not repair, shorten or rewrite it.
        EXPECT_EQ(kept.str(), c.content) << c.what;
        std::vector<CallRecord> calls{call(1, "A", "1", CallRecord::UNKNOWN)};
        EXPECT_TRUE(history.store(calls)) << c.what;
        EXPECT_TRUE(history.integrityOk()) << c.what;
    }
}

// Here the header is whole and the damage lies further in, so the file still looks like a
// database. open() has to check the pages to notice it.
TEST_F(CallHistoryTest, ADamagedPageIsFoundAtOpen) {
    {
        CallHistory history(file);
        ASSERT_TRUE(history.open());
        std::vector<CallRecord> calls;
        // Enough calls to fill many pages, so that the stretch overwritten below lies well inside
        // the file.
        for (int i = 0; i < 3000; ++i) {
            calls.push_back(
                call(i, "Caller " + std::to_string(i), std::to_string(i), CallRecord::UNKNOWN));
        }
        ASSERT_TRUE(history.store(calls));
    }
    // Fold the journal into the file, then scribble over pages in its middle.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // Starts behind the first three pages of 4096 bytes and covers the next four, so the
        // header on page 1 stays readable.
        f.seekp(4096 * 3);
        const std::string junk(4096 * 4, '\x5a');
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    CallHistory history(file);
    ASSERT_TRUE(history.open()) << history.error();
    EXPECT_FALSE(history.movedAside().empty());
    // The history that opened is the new, empty one. The calls of the damaged file are not carried
    // over.
    EXPECT_EQ(history.count({}), 0);
    EXPECT_TRUE(history.integrityOk());
}

// A reader meets the damage where the writer's quick check at its next
// start would: every read says so instead of giving a short list.
TEST_F(CallHistoryTest, ADamagedPageFailsTheReadsThatMeetIt) {
    {
        CallHistory history(file);
        ASSERT_TRUE(history.open());
        std::vector<CallRecord> calls;
        // The slots run from 0 to 9, so the calls of slot 3 lie spread over all pages and a query
        // for them has to pass the damaged ones.
        for (int i = 0; i < 3000; ++i) {
            calls.push_back(call(i * 100, "Caller " + std::to_string(i), "0" + std::to_string(i),
                                 CallRecord::UNKNOWN, i % 10));
        }
        ASSERT_TRUE(history.store(calls));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // The pages of the calls themselves, whichever they are.
    sqlite3_stmt* pages = nullptr;
    // The dbstat table tells which page belongs to which table. It must be built into the SQLite
    // library, or this statement cannot be prepared. Only leaf pages hold the calls' rows.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno FROM dbstat WHERE name = 'calls'"
                                 " AND pagetype = 'leaf' ORDER BY pageno",
                                 -1, &pages, nullptr),
              SQLITE_OK);
    std::vector<std::int64_t> leaves;
    while (sqlite3_step(pages) == SQLITE_ROW) {
        leaves.push_back(sqlite3_column_int64(pages, 0));
    }
    // The statement has to go first: sqlite3_close() refuses to close a connection that still has
    // one.
    sqlite3_finalize(pages);
    sqlite3_close(db);
    // Makes sure that whole pages remain before and after the three that are overwritten. The
    // newest calls must stay readable for the last check.
    ASSERT_GT(leaves.size(), 10u);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(4096, '\x5a');
        for (std::size_t i = leaves.size() / 3; i < leaves.size() / 3 + 3; ++i) {
            // SQLite counts pages from 1, so page n begins at byte (n - 1) * 4096.
            f.seekp(std::streamoff((leaves[i] - 1) * 4096));
            f.write(junk.data(), std::streamsize(junk.size()));
        }
    }
    CallHistory reader(file);
    // Opening for reading succeeds in spite of the damage, so the reads themselves must report it.
    ASSERT_TRUE(reader.open(CallHistory::READ_ONLY)) << reader.error();
    std::vector<CallRecord> all;
    // An empty page ends this loop, whether the calls are at an end or a read has failed. That is
    // why failed() has to be asked afterwards. The newest calls come first, so some are read
    // before the damage is met.
    for (auto p = reader.page({}, 100); !p.empty(); p = reader.page({}, 100, &all.back())) {
        all.insert(all.end(), p.begin(), p.end());
    }
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(reader.damaged()) << reader.error();
    EXPECT_LT(all.size(), 3000u);
    std::ostringstream csv;
    // A failed export gives -1 and not the number of rows written so far, which would pass for a
    // complete file.
    EXPECT_EQ(HistoryCsv::write(reader, {}, csv), -1);
    // The summary cannot answer for a single slot, so the three queries below have to read the
    // calls' own pages. Their results are ignored, because only failed() says whether they mean
    // anything.
    CallFilter slot;
    slot.slot = 3;
    reader.count(slot);
    EXPECT_TRUE(reader.failed());
    reader.perDay(slot);
    EXPECT_TRUE(reader.failed());
    reader.topCallers(slot);
    EXPECT_TRUE(reader.failed());
    // A read that meets no damage is an answer again.
    EXPECT_EQ(reader.page({}, 5).size(), 5u);
    EXPECT_FALSE(reader.failed());
}

TEST_F(CallHistoryTest, AFileDeletedOrTruncatedUnderItIsNoticed) {
    using Trouble = CallHistory::Trouble;
    // Makes a fresh history of 2000 calls for each case and hands it over still open. It uses
    // EXPECT throughout, because a failed ASSERT returns without a value and a function with a
    // result cannot do that.
    auto filled = [&] {
        for (const auto& e : fs::directory_iterator(dir)) {
            fs::remove(e.path());
        }
        auto history = std::make_unique<CallHistory>(file);
        EXPECT_TRUE(history->open());
        std::vector<CallRecord> calls;
        for (int i = 0; i < 2000; ++i) {
            calls.push_back(call(i, "Caller " + std::to_string(i), "1", CallRecord::UNKNOWN));
        }
        EXPECT_TRUE(history->store(calls));
        {
            // The journal folded into the file, so that the file has its size.
            CallHistory other(file);
            EXPECT_TRUE(other.open());
        }
        // Called once the file has reached its full size and before fileTrouble() is first asked,
        // so that the shrinking below is measured against the real size.
        history->note();
        EXPECT_EQ(history->fileTrouble(), Trouble::NONE);
        return history;
    };
    {
        auto history = filled();
        // The history still has the file open. On Linux its connection keeps working on the
        // removed file, so the loss shows only by looking at the path.
        fs::remove(file);
        EXPECT_EQ(history->fileTrouble(), Trouble::DELETED);
    }
    {
        auto history = filled();
        fs::resize_file(file, fs::file_size(file) / 2);
        EXPECT_EQ(history->fileTrouble(), Trouble::TRUNCATED);
    }
    {
        auto history = filled();
        std::vector<CallRecord> more{call(5000, "More", "2", CallRecord::UNKNOWN)};
        // The history's own writing changes the file too and must not be taken for trouble.
        EXPECT_TRUE(history->store(more));
        EXPECT_EQ(history->fileTrouble(), Trouble::NONE);
    }
}

TEST_F(CallHistoryTest, ReadOnlyOpenNeedsAnExistingHistory) {
    CallHistory missing(file);
    // A reader must not create what is missing: the check that follows makes sure that the failed
    // open left no empty file behind.
    EXPECT_FALSE(missing.open(CallHistory::READ_ONLY));
    EXPECT_FALSE(fs::exists(file));
    {
        // The writer stays open until the end of this block. The reader inside is declared later
        // and so is destroyed first, which makes the writer the last connection to close; that is
        // when SQLite folds the journal into the file.
        CallHistory writer(file);
        ASSERT_TRUE(writer.open());
        std::vector<CallRecord> calls{call(5, "A", "1", CallRecord::UNKNOWN)};
        ASSERT_TRUE(writer.store(calls));
        // A reader sees the committed calls while the writer holds the file.
        CallHistory reader(file);
        ASSERT_TRUE(reader.open(CallHistory::READ_ONLY)) << reader.error();
        EXPECT_EQ(reader.count({}), 1);
    }
    // And once the writer has gone, with its journal folded in.
    CallHistory reader(file);
    ASSERT_TRUE(reader.open(CallHistory::READ_ONLY)) << reader.error();
    EXPECT_EQ(reader.count({}), 1);
}

} // namespace
