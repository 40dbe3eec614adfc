// The Call history dialog, driven through its widgets over a history file
// the test fills.

#include "DialogFixture.h"

#include "dialogs/HistoryDlg.h"
#include "history/CallHistory.h"
#include "history/CallTime.h"
#include "numbers/NumberPlan.h"
#include "platform/desktop/Desktop.h"

#include <sqlite3.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// A variable of the environment set for one scope, as it was afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            before = old;
        setenv(name, value, 1);
    }
    // A variable that was unset is removed again, while one that was set to an empty text gets
    // that empty text back.
    ~ScopedEnv() {
        if (before)
            setenv(name, before->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char* name;
    std::optional<std::string> before;
};

// Works on a real history file in the temporary directory: fill() writes the calls, open() puts a
// dialog over the same file, and the static helpers read and drive its widgets by id. Calls are
// stored before the dialog is opened, except where a missing history is the point. The expected
// rows follow from the formula in fill(), with the newest call first.
class HistoryDlgTest : public DialogTest {
protected:
    // count calls one minute apart from 2026-03-02 00:00; every third from a
    // known caller, the others unknown; even ones to number 0, odd to 1;
    // amend may change each.
    void fill(int count, const std::function<void(int, CallRecord&)>& amend = {}) {
        // Local to this function, so the writer is gone before a test opens the dialog over the
        // file.
        CallHistory history(dir.file("ringtrak.db"));
        ASSERT_TRUE(history.open());
        std::vector<CallRecord> calls;
        const auto start = CallTime::parseDate("2026-03-02");
        ASSERT_TRUE(start);
        for (int i = 0; i < count; ++i) {
            CallRecord c;
            // Call 119 rings 119 minutes after midnight, at 01:59:00. The offset comes from the
            // same parsed date, so the shown times do not depend on the machine's time zone.
            c.rangUtc = start->utc + i * 60;
            c.utcOffset = start->utcOffset;
            // Call 114 divides by 3 and becomes 03011114 from "Caller 114"; call 119 does not and
            // becomes 04091119, with the number as its caller text.
            c.number = (i % 3 == 0 ? "0301" : "0409") + std::to_string(1000 + i);
            c.caller = i % 3 == 0 ? "Caller " + std::to_string(i) : c.number;
            c.callerKind = i % 3 == 0 ? CallRecord::KNOWN : CallRecord::UNKNOWN;
            c.slot = i % 2;
            c.alias = i % 2 ? "Home" : "Office";
            c.line = "sim";
            // Runs after all fields are set, so it can override any of them. Calling an empty
            // std::function would throw, hence the check.
            if (amend) {
                amend(i, c);
            }
            calls.push_back(c);
        }
        ASSERT_TRUE(history.store(calls));
    }
    HWND open() {
        auto* dlg = new HistoryDlg(host.get(), dir.file("ringtrak.db").c_str());
        return track(dlg->hwnd);
    }
    // The same reading serves the list of calls and, with HIST_COUNTS, the list of counts. A
    // missing list gives no rows.
    static std::vector<std::string> rows(HWND dlg, ULONG id = HIST_LIST) {
        std::vector<std::string> out;
        auto* list = widgetOf<QListWidget>(dlg, id);
        for (int i = 0; list && i < list->count(); ++i) {
            out.push_back(list->item(i)->text().toStdString());
        }
        return out;
    }
    static void click(HWND dlg, ULONG id) {
        widgetOf<QPushButton>(dlg, id)->click();
        settle();
    }
    static void type(HWND dlg, ULONG id, const char* text) {
        auto* field = widgetOf<QLineEdit>(dlg, id);
        field->clear();
        typeText(field, text);
    }
};

TEST_F(HistoryDlgTest, PagesFilterAndSearchThroughTheWidgets) {
    // With 50 calls to a page this makes pages of 50, 50 and 20, so two steps back reach the last
    // page, which ends with call 0.
    fill(120);
    HWND dlg = open();
    auto page = rows(dlg);
    ASSERT_EQ(page.size(), HistoryDlg::PAGE_SIZE);
    EXPECT_EQ(page[0].rfind("2026-03-02 01:59:00  04091119", 0), 0u) << page[0];
    EXPECT_NE(page[0].find("1 Home"), std::string::npos) << page[0];
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Calls 1 to 50 of 120");

    click(dlg, HIST_OLDER);
    click(dlg, HIST_OLDER);
    page = rows(dlg);
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page.back().rfind("2026-03-02 00:00:00  Caller 0", 0), 0u) << page.back();
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Calls 101 to 120 of 120");
    click(dlg, HIST_NEWER);
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Calls 51 to 100 of 120");

    // In small letters on purpose, as the search ignores case. The box leaves only unknown
    // callers, whose caller text is their number, so nothing can match.
    type(dlg, HIST_SEARCH, "caller 11");
    widgetOf<QCheckBox>(dlg, HIST_UNKNOWN)->click();
    click(dlg, HIST_SHOW);
    EXPECT_TRUE(rows(dlg).empty());
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "No calls");

    widgetOf<QCheckBox>(dlg, HIST_UNKNOWN)->click();
    type(dlg, HIST_SLOT, "0");
    click(dlg, HIST_SHOW);
    // Of the known callers with "11" (every third call), 114 is the one on number 0.
    page = rows(dlg);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("Caller 114"), std::string::npos);

    // Anything but a digit is refused with a message on the place line.
    type(dlg, HIST_SLOT, "x");
    click(dlg, HIST_SHOW);
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Your number: a digit from 0 to 9");

    click(dlg, HIST_HELP);
    EXPECT_EQ(helpPanel(), PANEL_CALL_HISTORY);
}

TEST_F(HistoryDlgTest, CountsAndExportFollowTheChoice) {
    // Calls 0, 3 and 6 are from known callers; the other six have numbers starting with 0409.
    fill(9);
    HWND dlg = open();
    // The last day is included: these calls ring from 00:00 to 00:08 on that very date and must
    // still be found.
    type(dlg, HIST_UNTIL, "2026-03-02");
    type(dlg, HIST_SEARCH, "0409");
    click(dlg, HIST_SHOW);
    EXPECT_EQ(rows(dlg).size(), 6u);

    click(dlg, HIST_COUNT);
    const auto counts = rows(dlg, HIST_COUNTS);
    // Five rows of headings and totals, then one row for each of the six numbers, as no number
    // called twice. The date is a Monday, so the day and the week show the same one.
    ASSERT_GE(counts.size(), 5u);
    EXPECT_EQ(counts[0], "Calls per day");
    EXPECT_EQ(counts[1], "  2026-03-02  6");
    EXPECT_EQ(counts[2], "Calls per week (from Monday)");
    EXPECT_EQ(counts[3], "  2026-03-02  6");
    EXPECT_EQ(counts[4], "Most frequent callers");
    EXPECT_EQ(counts.size(), 5u + 6u);

    // Export asks where to in a Save dialog, which first proposes the file
    // in the user's documents folder, as the desktop names it.
    const std::string documents = dir.file("Papers");
    std::filesystem::create_directory(documents);
    writeFile(dir.file("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
    // Makes the desktop's settings come from the file just written and not from those of whoever
    // runs the test, until the end of this test.
    const ScopedEnv config("XDG_CONFIG_HOME", dir.file("").c_str());
    // Dialogs recorded by earlier tests would spoil the counts below. The answer is queued before
    // the click, because the click runs through the whole dialog.
    PmSeamClearFileDialogs();
    const std::string target = dir.file("out.csv");
    PmSeamAnswerFileDialogs({target});
    click(dlg, HIST_EXPORT);
    ASSERT_EQ(PmSeamFileDialogs().size(), 1u);
    EXPECT_EQ(PmSeamFileDialogs()[0].style, FDS_SAVEAS_DIALOG);
    EXPECT_EQ(PmSeamFileDialogs()[0].proposed, documents + "/" + HistoryDlg::EXPORT_FILE_NAME);
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "6 calls written to " + target);
    const std::string csv = readFile(target);
    // A heading line and six calls. The known callers were filtered out, so "Caller" must not
    // occur.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
    EXPECT_EQ(csv.find("Caller"), std::string::npos);

    // Cancelled, nothing is written and the place line stays; the next
    // dialog proposes where the last export went.
    std::filesystem::remove(target);
    // An empty answer stands for Cancel. The earlier export was removed first, so the file could
    // exist only if something were written now. The record is not cleared, hence two dialogs.
    PmSeamAnswerFileDialogs({""});
    click(dlg, HIST_EXPORT);
    ASSERT_EQ(PmSeamFileDialogs().size(), 2u);
    EXPECT_EQ(PmSeamFileDialogs()[1].proposed, target);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "6 calls written to " + target);

    // The folder does not exist, so the file cannot be created.
    PmSeamAnswerFileDialogs({dir.file("no/such/folder/out.csv")});
    click(dlg, HIST_EXPORT);
    EXPECT_EQ(itemText(dlg, HIST_PLACE).rfind("Could not write", 0), 0u);
    PmSeamClearFileDialogs();
}

// Missed calls on their own, with their count per day; blocked calls out of
// sight until asked for, then marked, and never among the missed.
TEST_F(HistoryDlgTest, MissedCallsAndBlockedCallsAreChosenAndCounted) {
    // The even calls are missed, call 5 is answered and 8 and 9 are blocked. Call 8 is both missed
    // and blocked, which tests that blocking wins.
    fill(10, [](int i, CallRecord& c) {
        if (i % 2 == 0) {
            c.end({c.rangUtc + 20, CallRecord::MISSED, 20, {}, {}});
        } else if (i == 5) {
            // Ends 90 seconds after the first ring: 5 of ringing and 85 of talk, taken at
            // extension 21.
            c.end({c.rangUtc + 90, CallRecord::ANSWERED, 5, 85, "21"});
        }
        c.blocked = i == 8 || i == 9;
    });
    HWND dlg = open();
    auto page = rows(dlg);
    ASSERT_EQ(page.size(), 8u) << "blocked calls are hidden at first";
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Calls 1 to 8 of 8");
    // Newest first without 8 and 9: row 0 is call 7, row 1 the missed call 6 and row 2 the
    // answered call 5. The outcome starts at column 72 of a row.
    EXPECT_EQ(page[0].substr(0, 19), "2026-03-02 00:07:00");
    EXPECT_EQ(page[1].substr(72, 12), "missed      ");
    EXPECT_EQ(page[2].substr(72, 12), "answered 21 ");

    widgetOf<QCheckBox>(dlg, HIST_MISSED)->click();
    click(dlg, HIST_SHOW);
    page = rows(dlg);
    // Calls 0, 2, 4 and 6; call 8 is left out as blocked.
    ASSERT_EQ(page.size(), 4u);
    for (const std::string& row : page) {
        EXPECT_EQ(row.substr(72, 7), "missed ") << row;
    }
    click(dlg, HIST_COUNT);
    auto counts = rows(dlg, HIST_COUNTS);
    ASSERT_GE(counts.size(), 4u);
    EXPECT_EQ(counts[1], "  2026-03-02  4, 4 missed");

    // Shown, blocked calls are marked; still none of them is missed.
    widgetOf<QCheckBox>(dlg, HIST_BLOCKED)->click();
    click(dlg, HIST_SHOW);
    // The box for missed calls is still on, so showing blocked calls adds none.
    EXPECT_EQ(rows(dlg).size(), 4u);
    widgetOf<QCheckBox>(dlg, HIST_MISSED)->click();
    click(dlg, HIST_SHOW);
    page = rows(dlg);
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page[0].substr(72, 8), "blocked ");
    EXPECT_EQ(page[1].substr(72, 8), "blocked ");
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Calls 1 to 10 of 10");
    click(dlg, HIST_COUNT);
    counts = rows(dlg, HIST_COUNTS);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts[1], "  2026-03-02  10, 4 missed");
}

TEST_F(HistoryDlgTest, NameThisCallerOffersTheNumberAndAMissingHistoryIsSaid) {
    // Opened before fill(), so no calls have been stored. It is closed again before the filled
    // history is opened.
    HWND empty = open();
    EXPECT_TRUE(rows(empty).empty());
    EXPECT_EQ(itemText(empty, HIST_PLACE), "No calls stored yet");
    WinSendMsg(empty, WM_CLOSE, 0, 0);

    fill(2);
    HWND dlg = open();
    auto* list = widgetOf<QListWidget>(dlg, HIST_LIST);
    // Row 0 is the newer of the two calls, number 1, whose 04091001 must arrive in the new dialog.
    list->setCurrentRow(0);
    settle();
    click(dlg, HIST_NAME);
    HWND identify = 0;
    // The history dialog opens this one by itself and hands nothing back, so the window is found
    // by its title. It is tracked once its handle is known.
    ASSERT_TRUE(runUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "Add Identification to Phonebook") {
                identify = PmSeamWindowFromWidget(w);
                return identify != 0;
            }
        }
        return false;
    }));
    track(identify);
    EXPECT_EQ(itemText(identify, IDENTIFY_NUMBER), "04091001");
}

// A caller named since the call, in the writing of the call or another, is
// not offered again: the entry that has the number is told instead.
TEST_F(HistoryDlgTest, NameThisCallerRefusesANumberTheBookKnowsInAnotherWriting) {
    {
        CallHistory history(dir.file("ringtrak.db"));
        ASSERT_TRUE(history.open());
        CallRecord c;
        c.rangUtc = CallTime::parseDate("2026-03-02")->utc;
        // Three writings of one number: without the leading 0 here, in full in e164, and with
        // spaces in the book. Comparing digits alone would not match 301234567 with 49301234567;
        // the number plan for DE and area 30 and the full form have to bring them together.
        c.number = "301234567";
        c.e164 = "+49301234567";
        c.caller = c.number;
        c.callerKind = CallRecord::UNKNOWN;
        std::vector<CallRecord> calls{c};
        ASSERT_TRUE(history.store(calls));
    }
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    ASSERT_TRUE(host->book.add("+49 30 1234567", "Office Berlin"));
    HWND dlg = open();
    widgetOf<QListWidget>(dlg, HIST_LIST)->setCurrentRow(0);
    settle();
    click(dlg, HIST_NAME);
    EXPECT_EQ(itemText(dlg, HIST_PLACE),
              "301234567 is in the phone book already, as \"Office Berlin\" (+49 30 1234567).");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Add Identification to Phonebook");
}

TEST_F(HistoryDlgTest, CopyNumberPutsTheChosenCallsNumberOnTheClipboard) {
    fill(2);
    HWND dlg = open();
    // With no row chosen there is nothing to copy, and the place line says so.
    click(dlg, HIST_COPY);
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "Choose a call first");

    widgetOf<QListWidget>(dlg, HIST_LIST)->setCurrentRow(0);
    settle();
    click(dlg, HIST_COPY);
    char clip[64] = {};
    ASSERT_EQ(DskQueryClipboardText(sizeof clip, clip), NO_ERROR);
    EXPECT_STREQ(clip, "04091001");
    EXPECT_EQ(itemText(dlg, HIST_PLACE), "04091001 is on the clipboard");
}

// A caller named after the calls: a search for the name finds them by the
// number, as written in the book or in its E.164 form.
TEST_F(HistoryDlgTest, ASearchFindsTheCallsOfNumbersNamedSince) {
    // These calls are stored before the book gets its names, so their records hold only the number
    // as caller. A search for "Uncle Bob" can succeed only by way of the book.
    fill(9);
    {
        CallHistory history(dir.file("ringtrak.db"));
        ASSERT_TRUE(history.open());
        CallRecord c;
        c.rangUtc = CallTime::parseDate("2026-03-03")->utc;
        c.utcOffset = 3600;
        c.number = "0301234567";
        c.e164 = "+49301234567";
        c.caller = c.number;
        c.callerKind = CallRecord::UNKNOWN;
        c.slot = 1;
        std::vector<CallRecord> calls{c};
        ASSERT_TRUE(history.store(calls));
    }
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    ASSERT_TRUE(host->book.add("04091001", "Uncle Bob"));
    ASSERT_TRUE(host->book.add("+49 30 1234567", "Aunt Mary"));
    HWND dlg = open();
    struct Case {
        const char* search;
        std::vector<std::string> numbers;
    } cases[] = {
        {"uncle BOB", {"04091001"}},
        {"mary", {"+49301234567"}},
        {"Caller 6", {"03011006"}},
        {"nobody", {}},
    };
    // "Caller 6" is found by the name stored with the call itself, number 03011006, and a name
    // that nobody has must give an empty list and not all calls.
    for (const Case& c : cases) {
        type(dlg, HIST_SEARCH, c.search);
        click(dlg, HIST_SHOW);
        std::vector<std::string> numbers;
        for (const std::string& row : rows(dlg)) {
            // The number starts at column 43 and ends at the next space. For the added call the
            // row shows the E.164 form, +49301234567, and not the stored 0301234567.
            numbers.push_back(row.substr(43, row.find(' ', 43) - 43));
        }
        EXPECT_EQ(numbers, c.numbers) << c.search;
    }
}

// Pages overwritten under the dialog: the place line says the damage, not
// "No calls".
TEST_F(HistoryDlgTest, ADamagedHistoryIsSaidNotShownEmpty) {
    // Enough calls to spread the table and its index over many pages, so that four leaf pages can
    // be picked from them.
    fill(3000);
    const std::string file = dir.file("ringtrak.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // If the file uses a write-ahead log, this brings its content into the main file, the one
    // overwritten below; otherwise SQLite could still take intact pages from the log.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_stmt* pages = nullptr;
    // The dbstat table lists each page with the table or index it belongs to. The highest leaf
    // pages are taken, where the latest calls tend to lie and which the first page of the dialog
    // needs.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno FROM dbstat WHERE name IN ('calls', 'calls_rang')"
                                 " AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 4",
                                 -1, &pages, nullptr),
              SQLITE_OK);
    std::vector<std::int64_t> newest;
    while (sqlite3_step(pages) == SQLITE_ROW) {
        newest.push_back(sqlite3_column_int64(pages, 0));
    }
    // Has to come before the close: sqlite3_close refuses while a statement is open and would
    // leave the file in use.
    sqlite3_finalize(pages);
    sqlite3_close(db);
    ASSERT_EQ(newest.size(), 4u);
    {
        // Opened for reading and writing, as opening for writing alone would cut the file to
        // nothing. The block ends before the dialog opens, which flushes the junk to the file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(4096, '\x5a');
        for (std::int64_t page : newest) {
            // SQLite counts pages from 1, so page 3 starts at byte 2 * 4096 = 8192. This relies on
            // pages of 4096 bytes.
            f.seekp(std::streamoff((page - 1) * 4096));
            f.write(junk.data(), std::streamsize(junk.size()));
        }
    }
    HWND dlg = open();
    EXPECT_TRUE(rows(dlg).empty());
    const std::string place = itemText(dlg, HIST_PLACE);
    EXPECT_EQ(place.rfind("the call history cannot be read (", 0), 0u) << place;
    EXPECT_NE(place.find("the file is damaged"), std::string::npos) << place;
}

} // namespace
