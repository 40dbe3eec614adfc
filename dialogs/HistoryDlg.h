#pragma once
// "Call history": the stored calls as a table (time, caller, number, your
// number, outcome, line), newest first, a page at a time, so that a history
// of a million calls opens as fast as one of a hundred. A search field and
// filters (missed calls, unknown callers, anonymous calls, one of the user's
// numbers, a date range) choose the calls, and a search also finds the calls
// of the numbers the phone book now gives a name that matches it. Calls of
// blocked numbers are left out unless "Blocked calls" is checked, and then
// marked "blocked". The counts (calls and missed calls per day and per week,
// the ten most frequent callers) are worked out
// for the same choice on request; the calls chosen can be written to a CSV
// file the user names in a Save dialog. A read that fails (a damaged file) is
// said in the place line, and a file deleted or truncated under the dialog is
// left for the one under the name now.
//
// Modeless and self-owned; main thread only. It reads the history through a
// connection of its own, beside the writer thread, and never writes to it.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "history/CallHistory.h"
#include "lib/pm/OListBox.h"

#include <string>
#include <vector>

class HistoryDlg : public SelfOwnedDialog {
public:
    static constexpr std::size_t PAGE_SIZE = 50;
    // The name the first export proposes, in the user's documents folder.
    static constexpr const char* EXPORT_FILE_NAME = "ringtrak-history.csv";

    // Opens the history file read-only (a missing one shows an empty table
    // and says so), shows the first page.
    HistoryDlg(DialogHost* mainWindow, const char* historyFile);
    ~HistoryDlg() override;

    const char* className() const override { return "HistoryDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // A call as one row of the table: columns of fixed width for a
    // monospaced font.
    static std::string row(const CallRecord& call);
    static std::string heading();

private:
    // FALSE, with the reason in the place line, when a field is not valid.
    BOOL readFilter();
    void showPage();
    void showCounts();
    void nameCaller();
    // The chosen call's number to the clipboard: its E.164 form, which dials
    // from anywhere, or the number as delivered.
    void copyNumber();
    // The block list's dialog for the chosen call's number.
    void blockCaller();
    // Asks where to in a Save dialog, then writes the calls chosen.
    void exportShown();
    void say(const std::string& text);
    std::string itemText(ULONG id);
    bool opened();
    // True, with the reason in the place line, when the latest read failed.
    bool readFailed();
    // The numbers the phone book gives a name that holds the search.
    std::vector<std::string> namedNumbers(const std::string& search);

    DialogHost* mainWindow;
    std::string fileName;
    CallHistory history;
    CallFilter filter;
    // The calls of the page shown, and where each page shown so far starts:
    // the last call of the page before it (none for the first).
    std::vector<CallRecord> shown;
    std::vector<CallRecord> pageStarts;
    std::size_t pageIndex = 0;
    std::int64_t total = 0;
    // Where the latest export went: the next one proposes it.
    std::string lastExport;
    // What became of the file, said before the next place line.
    std::string fileNews;
    OListBox callList;
    OListBox countList;
};
