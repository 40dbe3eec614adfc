/*
 * Pages through the stored calls, tallies them, and lets the user name, copy, block or export.
 * Show has readFilter() turn the controls into filter; pages, counts and export read with that, so
 * later edits in the fields have no effect until Show is pressed again. Reads of the history are
 * framed by opened() before and readFailed() after, and news about the file waits in fileNews for
 * the next status text. Row i of the call list is shown[i], which the actions on a chosen call
 * rely on.
 */
#include "dialogs/HistoryDlg.h"

#include "dialogs/BlockDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "history/CallTime.h"
#include "history/HistoryCsv.h"
#include "phonebook/PhonebookSearch.h"
#include "platform/desktop/Desktop.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

using namespace ResourceIds;

namespace {

// Limits the search field and sizes the buffer in itemText(), so the two stay in step.
constexpr ULONG FIELD_LIMIT = 1024;

// The text cut or padded to width characters (UTF-8 sequences count once).
std::string column(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // In UTF-8 the bytes that continue a character have the form 10xxxxxx. Only other bytes
        // count, and the cut is made only in front of one, so a character is never split: "Jörg"
        // has five bytes but counts as four and gets two spaces at width 6.
        const bool starts = (c & 0xC0) != 0x80;
        if (starts && chars == width) {
            break;
        }
        // A line break in a description would not show in a list row.
        out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : text[i];
        chars += starts;
    }
    // Cannot wrap around: the loop stops before chars would pass width.
    out.append(width - chars, ' ');
    return out;
}

// Slot 3 with the alias "Office" gives "3 Office"; a call without a slot shows "-" in its place.
std::string yourNumber(const CallRecord& c) {
    std::string text = c.slot ? std::to_string(*c.slot) : std::string("-");
    return c.alias.empty() ? text : text + " " + c.alias;
}

// A blocked call is marked as such, whatever became of it: it was never
// the user's to take.
std::string outcome(const CallRecord& c) {
    if (c.blocked) {
        return "blocked";
    }
    // An answered call that does not say by whom falls through to the plain word.
    if (c.outcome == CallRecord::ANSWERED && c.answeredBy) {
        return "answered " + *c.answeredBy;
    }
    return CallRecord::outcomeWord(c.outcome);
}

// Seven calls, two of them missed, end in "7, 2 missed"; with none missed, just "7". The leading
// spaces indent the line under its heading in showCounts().
std::string tally(const CallHistory::Tally& t) {
    std::string text = "  " + CallTime::dateText(t.day) + "  " + std::to_string(t.calls);
    return t.missed > 0 ? text + ", " + std::to_string(t.missed) + " missed" : text;
}

} // namespace

// history is built from fileName, and members are initialized in the order of their declaration,
// so fileName has to be declared first. A null historyFile selects the default name. The file
// itself is opened later, by opened().
HistoryDlg::HistoryDlg(DialogHost* mainWindow, const char* historyFile)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_CALL_HISTORY), mainWindow(mainWindow),
      fileName(historyFile ? historyFile : CallHistory::DEFAULT_FILE_NAME), history(fileName),
      callList(HIST_LIST, *this, 0, FALSE), countList(HIST_COUNTS, *this, 0, FALSE) {
    load();
    center(0);
    callList.attach(hwnd);
    countList.attach(hwnd);
    // Fixed columns need a monospaced font.
    callList.setFont("8.Courier");
    countList.setFont("8.Courier");
    // The heading needs the same font as the rows to line up with them. The 10 is the length of
    // the value in bytes: nine characters and the terminating zero.
    WinSetPresParam(WinWindowFromID(hwnd, HIST_HEADING), PP_FONTNAMESIZE, 10,
                    const_cast<char*>("8.Courier"));
    WinSetDlgItemText(hwnd, HIST_HEADING, heading().c_str());
    WinSendDlgItemMsg(hwnd, HIST_SEARCH, EM_SETTEXTLIMIT, MPFROMLONG(FIELD_LIMIT), 0);
    // The block list holds numbers the user never wants to see: their calls
    // stay out of sight until asked for.
    filter.blocked = false;
    showPage();
    show();
}

HistoryDlg::~HistoryDlg() = default;

// The widths must match those in row(). They add up to 84, so the unpadded line name starts at the
// 85th character in both.
std::string HistoryDlg::heading() {
    return column("Time", 21) + column("Caller", 22) + column("Number", 17) +
           column("Your number", 12) + column("Outcome", 12) + "Line";
}

std::string HistoryDlg::row(const CallRecord& c) {
    // An E.164 number has at most 16 characters.
    return column(CallTime::localText(c.rangUtc, c.utcOffset), 21) + column(c.caller, 22) +
           column(c.e164.value_or(c.number), 17) + column(yourNumber(c), 12) +
           column(outcome(c), 12) + c.line;
}

std::string HistoryDlg::itemText(ULONG id) {
    // Zeroed, so that a failed query reads as an empty field.
    char text[FIELD_LIMIT + 1] = {};
    WinQueryDlgItemText(hwnd, id, sizeof text, text);
    return text;
}

bool HistoryDlg::opened() {
    // A file deleted or truncated under the dialog is left for the one
    // under the name now; said once, with what is shown after it.
    const CallHistory::Trouble trouble = history.fileTrouble();
    // Looked at before isOpen(), which by itself would keep the dialog on the old file. After
    // close() the return line opens whatever now has the name. The news ends in "; " because the
    // next status text is appended to it.
    if (trouble != CallHistory::Trouble::NONE) {
        history.close();
        fileNews = std::string("The history file ") + CallHistory::troubleText(trouble) + "; ";
    }
    // The writer may have made the file since the dialog opened.
    return history.isOpen() || history.open(CallHistory::READ_ONLY);
}

bool HistoryDlg::readFailed() {
    // The history reports a failed read through failed(), not through what it returns, so this has
    // to follow a read before its result is used. It also uses up fileNews, as the message
    // includes it.
    if (!history.failed()) {
        return false;
    }
    say(fileNews + "the call history cannot be read (" + history.error() + ")" +
        (history.damaged() ? ": the file is damaged; RingTrak moves it aside and starts a new"
                             " one when it next starts"
                           : ""));
    fileNews.clear();
    return true;
}

void HistoryDlg::say(const std::string& text) {
    WinSetDlgItemText(hwnd, HIST_PLACE, text.c_str());
}

std::vector<std::string> HistoryDlg::namedNumbers(const std::string& search) {
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    // Without a phone book or a search text no numbers are added to the filter.
    if (!book || search.empty()) {
        return {};
    }
    return PhonebookSearch::numbersNamed(*book, book->numberPlan().get(), search);
}

BOOL HistoryDlg::readFilter() {
    // Gathered in a local filter and taken over only at the end: a wrong digit or date leaves the
    // old filter, and the page on display, as they were.
    CallFilter f;
    f.search = itemText(HIST_SEARCH);
    // Calls of a number named since they rang are found by its name now.
    f.numbers = namedNumbers(f.search);
    f.unknownOnly = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, HIST_UNKNOWN, BM_QUERYCHECK, 0, 0)) == 1;
    f.anonymousOnly =
        SHORT1FROMMR(WinSendDlgItemMsg(hwnd, HIST_ANONYMOUS, BM_QUERYCHECK, 0, 0)) == 1;
    f.missedOnly = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, HIST_MISSED, BM_QUERYCHECK, 0, 0)) == 1;
    // Shown with the others when asked for; never counted as missed.
    if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, HIST_BLOCKED, BM_QUERYCHECK, 0, 0)) != 1) {
        // With the box checked the member stays unset, which lets blocked calls in beside the
        // others; false keeps them out.
        f.blocked = false;
    }
    const std::string slot = itemText(HIST_SLOT);
    if (!slot.empty()) {
        // The length is tested before the character is looked at, so an input like "12" is refused
        // instead of being read as 1.
        if (slot.size() != 1 || slot[0] < '0' || slot[0] > '9') {
            say("Your number: a digit from 0 to 9");
            return FALSE;
        }
        f.slot = slot[0] - '0';
    }
    for (ULONG id : {HIST_SINCE, HIST_UNTIL}) {
        const std::string text = itemText(id);
        if (text.empty()) {
            continue;
        }
        // The day named last is shown whole: the range ends at the next midnight.
        const auto moment = CallTime::parseDate(text, id == HIST_UNTIL ? 1 : 0);
        if (!moment) {
            say("Dates are written YYYY-MM-DD");
            return FALSE;
        }
        (id == HIST_SINCE ? f.since : f.until) = moment->utc;
    }
    filter = f;
    // The remembered calls mark page borders under the old filter and mean nothing under the new
    // one.
    pageStarts.clear();
    pageIndex = 0;
    return TRUE;
}

void HistoryDlg::showPage() {
    // The list and shown are emptied together, since a row's index is used to look up its call.
    callList.deleteAll();
    shown.clear();
    if (!opened()) {
        say(fileNews + "No calls stored yet");
        fileNews.clear();
        return;
    }
    // pageStarts[i] is the last call of page i, so page 2 continues after pageStarts[1] and page 0
    // needs no starting point.
    const CallRecord* after = pageIndex > 0 ? &pageStarts[pageIndex - 1] : nullptr;
    shown = history.page(filter, PAGE_SIZE, after);
    if (readFailed()) {
        shown.clear();
        return;
    }
    for (const CallRecord& c : shown) {
        callList.insertItem(row(c).c_str(), LIT_END);
    }
    // Counted on the first page only; the older pages reuse that total.
    if (pageIndex == 0) {
        total = history.count(filter);
        if (readFailed()) {
            return;
        }
    }
    // Taken out and cleared in one step, so the news is told once.
    std::string news = std::exchange(fileNews, std::string());
    if (shown.empty()) {
        say(news + "No calls");
        return;
    }
    // Were PAGE_SIZE 50, then pageIndex 2 with 20 calls would give 101 and, as the last, 101 + 20
    // - 1 = 120.
    const std::int64_t first = std::int64_t(pageIndex * PAGE_SIZE) + 1;
    say(news + "Calls " + std::to_string(first) + " to " +
        std::to_string(first + std::int64_t(shown.size()) - 1) + " of " + std::to_string(total));
}

void HistoryDlg::showCounts() {
    countList.deleteAll();
    if (!opened()) {
        return;
    }
    // All three tallies are read before the first line is inserted, so a failed read leaves the
    // list empty rather than half filled.
    const auto days = history.perDay(filter);
    if (readFailed()) {
        return;
    }
    const auto weeks = history.perWeek(filter);
    if (readFailed()) {
        return;
    }
    const auto callers = history.topCallers(filter);
    if (readFailed()) {
        return;
    }
    countList.insertItem("Calls per day", LIT_END);
    for (const auto& t : days) {
        countList.insertItem(tally(t).c_str(), LIT_END);
    }
    countList.insertItem("Calls per week (from Monday)", LIT_END);
    for (const auto& t : weeks) {
        countList.insertItem(tally(t).c_str(), LIT_END);
    }
    countList.insertItem("Most frequent callers", LIT_END);
    for (const auto& f : callers) {
        countList.insertItem(
            ("  " + column(f.caller, 26) + column(f.number, 20) + std::to_string(f.calls)).c_str(),
            LIT_END);
    }
}

void HistoryDlg::nameCaller() {
    const LONG index = callList.selection(LIT_FIRST);
    // A negative index means that no row is selected.
    if (index < 0 || std::size_t(index) >= shown.size()) {
        say("Choose a call first");
        return;
    }
    const CallRecord& c = shown[std::size_t(index)];
    // Only dialable characters pass: "*21#" can be named, a text with letters or an empty number
    // cannot.
    if (c.number.empty() || c.number.find_first_not_of("0123456789+*#") != std::string::npos) {
        say("This call has no number to name");
        return;
    }
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    if (!book) {
        say("The phone book is not loaded yet");
        return;
    }
    const std::string e164 = c.e164.value_or("");
    // Named since the call, in this writing or another: a second entry would
    // give the caller two names.
    if (const std::string known = IdentifyDlg::namedAlready(*book, c.number.c_str(), e164.c_str());
        !known.empty()) {
        say(known);
        return;
    }
    if (!IdentifyDlg::offer(mainWindow, book, c.number.c_str(), e164.c_str())) {
        say("Too many callers wait for a name: answer one of them first");
    }
}

void HistoryDlg::copyNumber() {
    const LONG index = callList.selection(LIT_FIRST);
    if (index < 0 || std::size_t(index) >= shown.size()) {
        say("Choose a call first");
        return;
    }
    const CallRecord& c = shown[std::size_t(index)];
    // The same preference as in the Number column, so what is copied is the number the user sees
    // there.
    const std::string number = c.e164 ? *c.e164 : c.number;
    if (number.empty()) {
        say("This call came without a number");
        return;
    }
    if (DskSetClipboardText(number.c_str()) != NO_ERROR) {
        say("The clipboard cannot be reached");
        return;
    }
    say(number + " is on the clipboard");
}

void HistoryDlg::blockCaller() {
    const LONG index = callList.selection(LIT_FIRST);
    if (index < 0 || std::size_t(index) >= shown.size()) {
        say("Choose a call first");
        return;
    }
    const CallRecord& c = shown[std::size_t(index)];
    // An empty answer means there is nothing to report; any other text is the reason to show.
    if (const std::string why = BlockDlg::open(mainWindow, c.number, c.e164.value_or(""));
        !why.empty()) {
        say(why);
    }
}

// The export is given the history and the filter, not the rows in shown, so the page on display
// does not matter.
void HistoryDlg::exportShown() {
    if (!opened()) {
        say("No calls stored yet");
        return;
    }
    FILEDLG request{};
    request.cbSize = sizeof request;
    request.fl = FDS_SAVEAS_DIALOG;
    request.pszTitle = "Export calls to CSV";
    request.pszFilter = "CSV files (*.csv)";
    request.pszDefaultExt = "csv";
    // The first export is proposed in the user's documents folder, a further
    // one where the one before went.
    const std::string proposed = lastExport.empty() ? EXPORT_FILE_NAME : lastExport;
    // snprintf ends the text with a zero even if the name has to be cut to fit the buffer.
    std::snprintf(request.szFullFile, sizeof request.szFullFile, "%s", proposed.c_str());
    // A zero return means the file dialog did not come up. A user who cancels is told apart by
    // lReturn below and gets no message.
    if (!WinFileDlg(HWND_DESKTOP, hwnd, &request)) {
        say("The file dialog could not be shown");
        return;
    }
    if (request.lReturn != DID_OK) {
        return;
    }
    const std::string target = request.szFullFile;
    // Written beside the target and put in its place, so that a failed
    // export never leaves half a file under the name.
    const std::string part = target + ".part";
    // Stays -1 when the file cannot be opened. Zero is a success: an export without calls.
    std::int64_t written = -1;
    {
        // The enclosing block closes the stream before the rename, so the buffered rest is in the
        // file when it gets its final name.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) {
            written = HistoryCsv::write(history, filter, out);
        }
    }
    std::error_code ec;
    if (written >= 0) {
        std::filesystem::rename(part, target, ec);
    }
    if (written < 0 || ec) {
        std::filesystem::remove(part, ec);
        // A failure may come from reading the history as well as from writing. readFailed()
        // reports the first kind itself; only otherwise is the target named.
        if (!readFailed()) {
            say("Could not write " + target);
        }
        return;
    }
    // Remembered only after success, so a failed attempt does not become the next proposal.
    lastExport = target;
    say(std::to_string(written) + " calls written to " + target);
}

MRESULT HistoryDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case HIST_SHOW:
            if (readFilter()) {
                showPage();
                // The tallies on display belong to the filter before, so they go until the user
                // asks for them again.
                countList.deleteAll();
            }
            return 1;
        case HIST_OLDER:
            // Only a full page suggests that more calls follow. If the last page happens to be
            // exactly full, one more step shows "No calls", and Newer leads back.
            if (shown.size() == PAGE_SIZE) {
                // The border is stored on the first visit only; going back and forth again reuses
                // it, so the pages keep their starting points.
                if (pageStarts.size() <= pageIndex) {
                    pageStarts.push_back(shown.back());
                }
                ++pageIndex;
                showPage();
            }
            return 1;
        case HIST_NEWER:
            if (pageIndex > 0) {
                --pageIndex;
                showPage();
            }
            return 1;
        case HIST_NAME:
            nameCaller();
            return 1;
        case HIST_COUNT:
            showCounts();
            return 1;
        case HIST_COPY:
            copyNumber();
            return 1;
        case HIST_BLOCK:
            blockCaller();
            return 1;
        case HIST_EXPORT:
            exportShown();
            return 1;
        case HIST_HELP:
            showHelpPanel(mainWindow, PANEL_CALL_HISTORY);
            return 1;
        case HIST_CLOSE:
        case BTN_CANCEL:
            hide();
            // Nothing but the return may follow, as closing can delete the dialog.
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        default:
            return 1;
        }
    case WM_CONTROL:
        // For WM_CONTROL the low word of mp1 is the control and the high word its notification.
        // LN_ENTER comes from a double click or the Enter key, which thus do the same as the Name
        // button.
        if (SHORT1FROMMP(mp1) == HIST_LIST && SHORT2FROMMP(mp1) == LN_ENTER) {
            nameCaller();
            return 1;
        }
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_CALL_HISTORY);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
