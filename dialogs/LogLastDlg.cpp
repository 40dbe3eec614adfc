#include "dialogs/LogLastDlg.h"

#include "dialogs/BlockDlg.h"
#include "dialogs/CallWords.h"
#include "dialogs/IdentifyDlg.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OString.h"
#include "lib/pm/OPMException.h"
#include "lib/pm/WindowProcedures.h"
#include "numbers/NumberPlan.h"
#include "platform/desktop/Desktop.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

using namespace ResourceIds;

namespace {

// Posted by addCall to the dialog when its queue of calls was empty: the
// dialog takes every call queued by then.
constexpr ULONG WM_TAKECALLS = WM_USER + 401;

// The library's dialog procedure binds the window to the inert handler after
// every WM_CLOSE, so that a dialog may delete itself there. This one lives on
// after a close request: its binding is put back once the library's
// procedure has done its part.
MRESULT lastCallsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_CLOSE)
        return dialogProc(hwnd, msg, mp1, mp2);
    auto* bound = static_cast<OCommandHandler*>(WinQueryWindowPtr(hwnd, QWL_USER));
    MRESULT result = dialogProc(hwnd, msg, mp1, mp2);
    if (bound)
        bindToObject(hwnd, bound);
    return result;
}

// A call's entry: besides the number as the details show it and the caller,
// the calling number as the call line showed it, which is what the phone
// book knows the caller by, and its E.164 form. Empty for a call without a
// number.
//
// The list holds thousands of these for as long as the program runs, so
// what few calls have (a terminal that answered, a talk, a name from an
// address book or the network) lives in a block of its own that only such
// a call gets.
struct CallEntry : PhoneEntry {
    CallEntry(const char* number, const char* caller, const char* callingNumber, const char* e164)
        : PhoneEntry(number, caller), callingNumber(callingNumber), e164(e164) {}
    OString callingNumber;
    OString e164;
    // The call as the line knows it, for its later news: its PLCI and the
    // moment it rang (none for a call added without a report).
    std::optional<int> plci;
    std::int64_t rang = 0;
    // What became of it.
    CallOutcome outcome = CallOutcome::RINGING;
    bool tracked = false;
    bool answered = false;
    double ringSeconds = 0;

    const std::string& answeredBy() const { return news ? news->answeredBy : NONE; }
    std::optional<long> talkSeconds() const {
        return news ? news->talkSeconds : std::optional<long>();
    }
    // Where its name came from.
    const std::string& namedBy() const { return news ? news->namedBy : NONE; }
    // The caller's name as the network sent it, offered for naming.
    const std::string& networkName() const { return news ? news->networkName : NONE; }

    void setAnsweredBy(const std::string& where) {
        if (news || !where.empty())
            more().answeredBy = where;
    }
    void setTalkSeconds(std::optional<long> seconds) {
        if (news || seconds)
            more().talkSeconds = seconds;
    }
    void setNamedBy(const std::string& text) {
        if (news || !text.empty())
            more().namedBy = text;
    }
    void setNetworkName(const std::string& name) {
        if (news || !name.empty())
            more().networkName = name;
    }

private:
    struct News {
        std::string answeredBy;
        std::optional<long> talkSeconds;
        std::string namedBy;
        std::string networkName;
    };
    News& more() {
        if (!news)
            news = std::make_unique<News>();
        return *news;
    }
    static inline const std::string NONE;
    std::unique_ptr<News> news;
};

} // namespace

struct LogLastDlg::Update {
    int plci = 0;
    std::int64_t rang = 0;
    // The report as known now (its name from the network).
    std::string namedBy;
    std::string networkName;
    bool answered = false;
    std::string answeredBy;
    bool ended = false;
    CallOutcome outcome = CallOutcome::RINGING;
    double ringSeconds = 0;
    std::optional<long> talkSeconds;
};

struct LogLastDlg::Call {
    OString line;
    std::unique_ptr<PhoneEntry> entry;
    // Set instead of the line and entry: news of a listed call.
    std::unique_ptr<Update> update;
};

LogLastDlg::LogLastDlg(DialogHost* mainWindow)
    : ODialog(HWND_DESKTOP, HWND_DESKTOP, DLG_LAST_CALLS), callList(LAST_LIST, *this, 0, FALSE),
      calls(nullptr), mainWindow(mainWindow) {
    // The entries are only ever taken by their place in the list.
    calls.keepNoIndex();
    // As ODialog::load, with the procedure that keeps the binding.
    OCommandHandler* self = this;
    HWND created = WinLoadDlg(parent, OWindow::owner, lastCallsProc, module, id, self);
    if (!created)
        throw OPMException(libraryMessage(160).getText());
    hwnd = created;
    center(0);
    callList.attach(hwnd);
    callList.setFont("8.Helv");
    callList.setAutoScroll(TRUE);
}

LogLastDlg::~LogLastDlg() = default;

namespace {

std::unique_ptr<CallEntry> entryOf(const char* caller, const char* number,
                                   const char* callingNumber, const char* e164) {
    if (number && *number)
        return std::make_unique<CallEntry>(number, caller, callingNumber ? callingNumber : number,
                                           e164 ? e164 : "");
    return std::make_unique<CallEntry>("Unknown", caller, "", "");
}

} // namespace

void LogLastDlg::addCall(const char* line, const char* caller, const char* number,
                         const char* callingNumber, const char* e164) {
    auto call = std::make_unique<Call>();
    // A null line still gets a list line, so lines and entries stay paired.
    call->line.setText(line ? line : "");
    call->entry = entryOf(caller, number, callingNumber, e164);
    queue(std::move(call));
}

void LogLastDlg::callRang(const CallReport& report) {
    auto call = std::make_unique<Call>();
    call->line.setText(report.text.c_str());
    auto entry = entryOf(report.callerText.c_str(), report.dialBack.c_str(), report.number.c_str(),
                         report.e164.c_str());
    // A call with an id hears of its answer and its end.
    if (report.plci) {
        entry->plci = report.plci;
        entry->rang = report.time.utc;
        entry->tracked = true;
    }
    entry->setNamedBy(CallWords::namedBy(report));
    entry->setNetworkName(report.networkName);
    call->entry = std::move(entry);
    queue(std::move(call));
}

void LogLastDlg::callChanged(const CallChange& change) {
    if (!change.call || !change.call->plci) {
        return;
    }
    auto update = std::make_unique<Update>();
    update->plci = *change.call->plci;
    update->rang = change.call->time.utc;
    update->namedBy = CallWords::namedBy(*change.call);
    update->networkName = change.call->networkName;
    if (change.what == CallChange::ANSWERED) {
        update->answered = true;
        update->answeredBy = change.answeredBy;
        update->ringSeconds = double(change.time.utc - change.call->time.utc);
    }
    auto call = std::make_unique<Call>();
    call->update = std::move(update);
    queue(std::move(call));
}

void LogLastDlg::callEnded(const CallEnd& end) {
    if (!end.call) {
        return;
    }
    auto update = std::make_unique<Update>();
    update->plci = end.plci;
    update->rang = end.call->time.utc;
    update->namedBy = CallWords::namedBy(*end.call);
    update->networkName = end.call->networkName;
    update->ended = true;
    update->outcome = end.outcome;
    update->ringSeconds = end.ringSeconds;
    update->answeredBy = end.answeredBy;
    update->talkSeconds = end.talkSeconds;
    auto call = std::make_unique<Call>();
    call->update = std::move(update);
    queue(std::move(call));
}

void LogLastDlg::queue(std::unique_ptr<Call> call) {
    {
        std::lock_guard held(queueLock);
        queued.push_back(std::move(call));
        // Calls the list would drop on arrival need not wait for it.
        if (queued.size() > MAX_CALLS)
            queued.pop_front();
        if (takePosted)
            return;
        takePosted = true;
    }
    // A post only queues: the monitor goes on at once. When it fails (the
    // window is gone, or its queue is full), the next call tries again.
    if (!WinPostMsg(hwnd, WM_TAKECALLS, 0, 0)) {
        std::lock_guard held(queueLock);
        takePosted = false;
    }
}

void LogLastDlg::takeCalls() {
    std::deque<std::unique_ptr<Call>> taken;
    {
        std::lock_guard held(queueLock);
        taken.swap(queued);
        takePosted = false;
    }
    for (auto& call : taken)
        takeCall(*call);
}

void LogLastDlg::takeCall(Call& call) {
    if (call.update) {
        apply(*call.update);
        return;
    }
    auto held = calls.guard();
    if (calls.count() >= MAX_CALLS) {
        callList.deleteItem(0);
        PhoneEntry* oldest = calls.elementAt(1);
        if (const auto* entry = dynamic_cast<const CallEntry*>(oldest); entry && entry->tracked) {
            const auto found = trackedCalls.find({entry->plci.value_or(0), entry->rang});
            if (found != trackedCalls.end() && found->second == oldest)
                trackedCalls.erase(found);
        }
        calls.removeAndDelete(oldest);
    }
    if (const auto* entry = dynamic_cast<const CallEntry*>(call.entry.get());
        entry && entry->tracked)
        trackedCalls[{entry->plci.value_or(0), entry->rang}] = call.entry.get();
    calls.add(call.entry.release());
    // The list box is this thread's own: the insert is a direct call.
    callList.insertItem(call.line.getText(), LIT_END);
}

void LogLastDlg::apply(const Update& update) {
    auto held = calls.guard();
    const auto found = trackedCalls.find({update.plci, update.rang});
    if (found != trackedCalls.end()) {
        auto* entry = static_cast<CallEntry*>(found->second);
        if (!update.namedBy.empty())
            entry->setNamedBy(update.namedBy);
        if (!update.networkName.empty())
            entry->setNetworkName(update.networkName);
        if (update.answered && !entry->answered) {
            entry->answered = true;
            entry->setAnsweredBy(update.answeredBy);
            entry->ringSeconds = update.ringSeconds;
        }
        if (update.ended) {
            entry->outcome = update.outcome;
            entry->ringSeconds = update.ringSeconds;
            entry->setAnsweredBy(update.answeredBy);
            entry->setTalkSeconds(update.talkSeconds);
        }
        return;
    }
}

void LogLastDlg::showDetails() {
    const SHORT index = static_cast<SHORT>(callList.selection(LIT_FIRST));
    if (index < 0)
        return;
    OString details("");
    {
        auto held = calls.guard();
        PhoneEntry* entry = calls.elementAt(index + 1);
        if (!entry)
            return;
        details.append(entry->description.safeText());
        details.append(" called from ");
        details.append(entry->number.safeText());
        if (const auto* call = dynamic_cast<const CallEntry*>(entry); call && call->tracked) {
            std::string more;
            if (call->outcome == CallOutcome::RINGING && call->answered) {
                more = "answered";
                if (!call->answeredBy().empty())
                    more += " on " + CallWords::where(call->answeredBy());
                more += " after " + CallWords::length(call->ringSeconds) + " of ringing";
            } else {
                more = CallWords::outcome(call->outcome, call->ringSeconds, call->answeredBy(),
                                          call->talkSeconds());
            }
            if (!call->namedBy().empty())
                more += "; " + call->namedBy();
            details.append(": ");
            details.append(more.c_str());
        }
    }
    WinSetDlgItemText(hwnd, LAST_DETAILS, details.getText());
}

void LogLastDlg::nameCaller() {
    const SHORT index = static_cast<SHORT>(callList.selection(LIT_FIRST));
    OString number;
    OString e164;
    std::string suggestion;
    {
        auto held = calls.guard();
        const auto* entry =
            dynamic_cast<const CallEntry*>(index >= 0 ? calls.elementAt(index + 1) : nullptr);
        if (!entry) {
            WinSetDlgItemText(hwnd, LAST_DETAILS, "Choose a call in the list first.");
            return;
        }
        number = entry->callingNumber;
        e164 = entry->e164;
        suggestion = entry->networkName();
    }
    if (number.length() == 0) {
        WinSetDlgItemText(hwnd, LAST_DETAILS, "A caller without a number cannot be named.");
        return;
    }
    // Only a plain number is offered for naming: the call line shows any
    // other byte as '?' and a cut number with "...", and such a text is no
    // number to name.
    if (!NumberPlan::isPlainNumber(number.getText())) {
        WinSetDlgItemText(hwnd, LAST_DETAILS, "This number came damaged and cannot be named.");
        return;
    }
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    if (!book) {
        WinSetDlgItemText(hwnd, LAST_DETAILS, "The phone book is not loaded yet.");
        return;
    }
    // A second entry of a number, in any writing, would give the caller two
    // names. It is changed in the Phone book dialog instead.
    if (const std::string known =
            IdentifyDlg::namedAlready(*book, number.getText(), e164.getText());
        !known.empty()) {
        WinSetDlgItemText(hwnd, LAST_DETAILS, known.c_str());
        return;
    }
    if (!IdentifyDlg::offer(mainWindow, book, number.getText(), e164.getText(), suggestion.c_str()))
        WinSetDlgItemText(hwnd, LAST_DETAILS,
                          "Too many callers wait for a name: answer one of them first.");
}

void LogLastDlg::copyNumber() {
    const SHORT index = static_cast<SHORT>(callList.selection(LIT_FIRST));
    OString number;
    {
        auto held = calls.guard();
        const auto* entry =
            dynamic_cast<const CallEntry*>(index >= 0 ? calls.elementAt(index + 1) : nullptr);
        if (!entry) {
            WinSetDlgItemText(hwnd, LAST_DETAILS, "Choose a call in the list first.");
            return;
        }
        if (entry->callingNumber.length() == 0) {
            WinSetDlgItemText(hwnd, LAST_DETAILS, "This call came without a number.");
            return;
        }
        number = entry->number;
    }
    OString text(number);
    text.append(DskSetClipboardText(number.getText()) == NO_ERROR
                    ? " is on the clipboard."
                    : " could not be copied: no clipboard is at hand.");
    WinSetDlgItemText(hwnd, LAST_DETAILS, text.getText());
}

void LogLastDlg::blockCaller() {
    const SHORT index = static_cast<SHORT>(callList.selection(LIT_FIRST));
    std::string number, e164;
    {
        auto held = calls.guard();
        const auto* entry =
            dynamic_cast<const CallEntry*>(index >= 0 ? calls.elementAt(index + 1) : nullptr);
        if (!entry) {
            WinSetDlgItemText(hwnd, LAST_DETAILS, "Choose a call in the list first.");
            return;
        }
        number = entry->callingNumber.safeText();
        e164 = entry->e164.safeText();
    }
    if (const std::string why = BlockDlg::open(mainWindow, number, e164); !why.empty())
        WinSetDlgItemText(hwnd, LAST_DETAILS, why.c_str());
}

void LogLastDlg::clear() {
    // Calls that came before the Clear and were not taken yet go too; they
    // are freed after the lock, which the monitor may be waiting for.
    std::deque<std::unique_ptr<Call>> dropped;
    {
        std::lock_guard queue(queueLock);
        dropped.swap(queued);
    }
    {
        auto held = calls.guard();
        callList.deleteAll();
        trackedCalls.clear();
        calls.deleteAll();
    }
    showHint();
}

void LogLastDlg::showHint() {
    WinSetDlgItemText(hwnd, LAST_DETAILS, HINT);
}

MRESULT LogLastDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_TAKECALLS:
        takeCalls();
        return TRUE;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case LAST_CLEAR:
            clear();
            return 1;
        case LAST_HIDE:
        case DID_CANCEL: // Escape, and the window manager's close
            hide();
            showHint();
            return 1;
        case LAST_HELP:
            showHelpPanel(mainWindow, PANEL_LAST_CALLS);
            return 1;
        case LAST_NAME_CALLER:
            nameCaller();
            return 1;
        case LAST_COPY_NUMBER:
            copyNumber();
            return 1;
        case LAST_BLOCK:
            blockCaller();
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_LAST_CALLS);
        return 1;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == LAST_LIST && SHORT2FROMMP(mp1) == LN_ENTER)
            showDetails();
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        // WM_CLOSE included: the default processing turns it into a cancel
        // command, which hides the dialog; it lives on, bound to its object.
        return ODialog::handleMessage(msg, mp1, mp2);
    }
}
