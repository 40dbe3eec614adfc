// Calls on the desktop: a notification per call that follows it from its
// ring to its end, replaced where it stands, and a tray icon that counts the
// missed calls the user has not looked at yet and can hold the hidden window.
//
// The monitor thread only posts the call's news to the main thread, which
// talks to the desktop services; those queue the work for themselves in
// turn, so no call waits for the session bus.

#include "app/MainWindow.h"

#include "dialogs/CallWords.h"
#include "dialogs/IdentifyDlg.h"
#include "lib/pm/OMsgs.h"
#include "phonebook/Phonebook.h"
#include "platform/desktop/Desktop.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/AlertSettings.h"

#include <cstdio>
#include <string>
#include <vector>

// A call's news, as the main thread needs it for the desktop: the call's
// report as the desk shares it, and what the news adds. A window that
// falls behind a burst of calls holds two of these for each call, so they
// hold the report rather than copies of its texts.
struct CallAlert {
    enum What { RANG, NAMED, ANSWERED, ENDED };
    What what = RANG;
    std::optional<int> plci;
    // Never null.
    std::shared_ptr<const CallReport> call;
    // ANSWERED and ENDED.
    CallOutcome outcome = CallOutcome::RINGING;
    double ringSeconds = 0;
    std::string answeredBy;

    CallReport::Kind kind() const { return call->kind; }
    // The caller as the call line shows it, and the number to dial back.
    const std::string& callerText() const { return call->callerText; }
    const std::string& dialBack() const { return call->dialBack; }
    // The number the user may name: only a plain number may be; empty when
    // the call brought none that can be.
    std::string number() const {
        return call->kind == CallReport::UNKNOWN && call->plain ? call->number : "";
    }
    // Its E.164 form, by which the book may know it in another writing; may be empty.
    const std::string& e164() const { return call->e164; }
    const std::string& alias() const { return call->alias; }
    // The call line's time stamp, so that the notification and the log agree.
    std::string stamp() const;
    const std::string& networkName() const { return call->networkName; }
    // The address book that named the caller; empty for the phone book.
    const std::string& callerSource() const { return call->callerSource; }
};

// A call whose notification is on the desktop and may still change.
struct RingingAlert {
    ULONG key = 0;
    CallAlert ring;
    // Its notification says already that the call was answered.
    bool answeredShown = false;
};

std::string CallAlert::stamp() const {
    // A call line starts with its stamp, "Wed Jul  2 09:05:03 1997  ": the
    // two blanks after the year end it (the day of the month may have two
    // before it).
    constexpr size_t TIME_OF_DAY = 11;
    const std::string& shown = call->text;
    const size_t stampEnd =
        shown.size() > TIME_OF_DAY ? shown.find("  ", TIME_OF_DAY) : std::string::npos;
    return stampEnd == std::string::npos ? "" : shown.substr(0, stampEnd);
}

namespace {

constexpr const char* APP_NAME = "RingTrak";
constexpr const char* NAME_ACTION = "Name this caller\u2026";
constexpr const char* CALL_BACK_ACTION = "Call back";
constexpr const char* COPY_ACTION = "Copy number";
constexpr const char* RINGING = "call.incoming";
constexpr const char* UNANSWERED = "call.unanswered";
constexpr const char* ENDED = "call.ended";
constexpr ULONG TRAY_REFRESH_MS = 1000;
// An answered or ended call's word is news for a moment only.
constexpr LONG BRIEFLY_MS = 5000;
// Missed calls the tray's tooltip lists, the latest first.
constexpr size_t TOOLTIP_CALLS = 5;
// Open calls whose notification may still change: a line that never ends
// its calls must not make them pile up.
constexpr size_t MOST_RINGING = 256;

std::string trimmed(const char* text) {
    std::string s(text ? text : "");
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

CallAlert alertOf(std::shared_ptr<const CallReport> call, CallAlert::What what) {
    CallAlert alert;
    alert.what = what;
    alert.plci = call->plci;
    alert.call = std::move(call);
    return alert;
}

// A full queue loses the alert, never the call: it is logged and listed.
void post(HWND client, CallAlert alert) {
    auto* posted = new CallAlert(std::move(alert));
    if (!WinPostMsg(client, WM_ALERTCALL, MPFROMP(posted), 0)) {
        delete posted;
    }
}

// Who called, in one line: the name and the number to dial back, the
// number alone, or "Anonymous".
std::string who(const CallAlert& alert) {
    switch (alert.kind()) {
    case CallReport::KNOWN: {
        const std::string name =
            alert.callerSource().empty()
                ? alert.callerText()
                : alert.callerText() + " (address book " + alert.callerSource() + ")";
        return alert.dialBack().empty() || alert.dialBack() == alert.callerText()
                   ? name
                   : name + ", " + alert.dialBack();
    }
    case CallReport::UNKNOWN:
        return alert.networkName().empty()
                   ? alert.dialBack()
                   : alert.networkName() + " (name given by the network), " + alert.dialBack();
    default:
        return alert.callerText();
    }
}

// A tag is a verb and what it needs, parted by blanks: numbers hold none,
// and the name given by the network, which may, comes last.
std::string nameTag(const CallAlert& alert) {
    return "name " + alert.number() + " " + (alert.e164().empty() ? "-" : alert.e164()) +
           (alert.networkName().empty() ? "" : " " + alert.networkName());
}

bool isE164(const std::string& number) {
    return number.size() >= 3 && number.size() <= 16 && number[0] == '+' &&
           number.find_first_not_of("0123456789", 1) == std::string::npos;
}

} // namespace

void MainWindow::alertCall(const CallReport& call) {
    // A blocked caller is logged and stored, and nothing else.
    if (call.blocked) {
        return;
    }
    // The desk shares its report; one made elsewhere is copied.
    std::shared_ptr<const CallReport> shared = call.weak_from_this().lock();
    post(hwndClient, alertOf(shared ? std::move(shared) : std::make_shared<const CallReport>(call),
                             CallAlert::RANG));
}

void MainWindow::callChanged(const CallChange& change) {
    if (!change.call || change.call->blocked) {
        return;
    }
    CallAlert alert = alertOf(change.call, change.what == CallChange::NAMED ? CallAlert::NAMED
                                                                            : CallAlert::ANSWERED);
    alert.answeredBy = change.answeredBy;
    post(hwndClient, std::move(alert));
}

void MainWindow::callEnded(const CallEnd& end) {
    if (!end.call || end.call->blocked) {
        return;
    }
    CallAlert alert = alertOf(end.call, CallAlert::ENDED);
    alert.plci = end.plci;
    alert.outcome = end.outcome;
    alert.ringSeconds = end.ringSeconds;
    alert.answeredBy = end.answeredBy;
    post(hwndClient, std::move(alert));
}

void MainWindow::startAlerts() {
    // Started whatever the settings say: the user may switch notifications
    // on in Options at any time.
    const APIRET notes = DskStartNotifications(APP_NAME, hwndClient, WM_NOTIFICATIONACTION);
    const APIRET tray =
        DskStartTray(0, ResourceIds::ICON_PROGRAM, APP_NAME, hwndClient, WM_TRAYEVENT);
    trayStarted = tray == NO_ERROR || tray == DSK_NO_TRAY;
    // A tray that shows the menu itself shows this one, item for item.
    static_cast<void>(DskSetTrayMenu(0, ResourceIds::MENU_POPUP, popupMenu, hwndFrame));
    trayTimer = std::make_unique<OTimer>(hwndClient, ResourceIds::TIMER_TRAY, TRAY_REFRESH_MS);
    trayTimer->start();
    refreshTray();

    std::string missing;
    auto add = [&missing](const char* what) {
        missing += missing.empty() ? "" : ", ";
        missing += what;
    };
    if (AlertSettings::notificationsWanted(&profile)) {
        if (notes == DSK_NO_BUS) {
            add("no session bus, so no notifications");
        } else if (notes == DSK_NO_NOTIFIER) {
            add("no notification server");
        } else if (notes != NO_ERROR) {
            add("no notifications");
        }
    }
    if (tray == DSK_NO_TRAY) {
        add("no tray");
    } else if (!trayStarted) {
        add("no tray icon");
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "ringtrak: desktop alerts: %s; everything else works as before.\n",
                     missing.c_str());
    }
}

bool MainWindow::unnamed(const CallAlert& alert) {
    // Asked now rather than at the call: a caller named meanwhile needs no
    // offer any more. Known in another writing, the caller is no one to name.
    if (alert.number().empty()) {
        return false;
    }
    Phonebook* book = phonebook.load();
    OString entryNumber, description;
    return !book || !book->knownEntry(alert.number().c_str(), alert.e164().c_str(), entryNumber,
                                      description);
}

void MainWindow::showAlert(CallAlert* posted) {
    const std::unique_ptr<CallAlert> alert(posted);
    std::shared_ptr<RingingAlert> open;
    if (alert->plci) {
        if (auto found = ringingAlerts.find(*alert->plci); found != ringingAlerts.end()) {
            open = found->second;
        }
    }
    switch (alert->what) {
    case CallAlert::RANG:
        open = std::make_shared<RingingAlert>();
        open->key = ++lastAlertKey;
        open->ring = *alert;
        if (alert->plci) {
            if (ringingAlerts.size() >= MOST_RINGING) {
                ringingAlerts.erase(ringingAlerts.begin());
            }
            ringingAlerts[*alert->plci] = open;
        }
        notifyRinging(*open);
        return;
    case CallAlert::NAMED:
        if (open) {
            // The report as it is now, with the name.
            open->ring.call = alert->call;
            // Updated where it stands, unless it tells of the answer by now.
            if (!open->answeredShown) {
                notifyRinging(*open);
            }
        }
        if (!alert->number().empty()) {
            IdentifyDlg::suggest(alert->number().c_str(), alert->networkName().c_str());
        }
        return;
    case CallAlert::ANSWERED:
        if (open && !open->answeredShown) {
            open->answeredShown = true;
            alert->outcome = CallOutcome::ANSWERED;
            notifyEnd(open->key, *alert);
        }
        return;
    case CallAlert::ENDED:
        if (alert->plci) {
            ringingAlerts.erase(*alert->plci);
        }
        if (alert->outcome == CallOutcome::MISSED) {
            ++missedUnseen;
            latestMissed.push_front(who(*alert) + ", " + alert->stamp());
            if (latestMissed.size() > TOOLTIP_CALLS) {
                latestMissed.pop_back();
            }
            refreshTray();
        }
        if (!open || !open->answeredShown) {
            // A call whose ring went unseen (a full queue) gets a
            // notification of its own.
            notifyEnd(open ? open->key : ++lastAlertKey, *alert);
        }
        return;
    }
}

void MainWindow::notifyRinging(const RingingAlert& open) {
    if (!AlertSettings::notificationsWanted(&profile)) {
        return;
    }
    const CallAlert& ring = open.ring;
    std::string summary = ring.callerText();
    if (!ring.callerSource().empty()) {
        summary += " (address book " + ring.callerSource() + ")";
    }
    std::string body = "calling " + ring.alias();
    if (ring.kind() == CallReport::KNOWN && !ring.dialBack().empty()) {
        body = ring.dialBack() + " " + body;
    } else if (ring.kind() == CallReport::UNKNOWN) {
        summary = ring.dialBack();
        if (!ring.networkName().empty()) {
            summary = ring.networkName();
            body = ring.dialBack() + " " + body + "\nName given by the network";
        }
    }
    if (!ring.stamp().empty()) {
        body += "\n" + ring.stamp();
    }
    const bool offer = unnamed(ring);
    const std::string tag = nameTag(ring);
    DSKNOTIFICATION notification{summary.c_str(), body.c_str(), RINGING,
                                 offer ? NAME_ACTION : nullptr, offer ? tag.c_str() : nullptr};
    notification.key = open.key;
    // Without a server the call has been shown and logged all the same.
    static_cast<void>(DskNotify(&notification));
}

void MainWindow::notifyEnd(ULONG key, const CallAlert& end) {
    if (!AlertSettings::notificationsWanted(&profile)) {
        return;
    }
    std::string summary;
    std::string body = who(end);
    DSKNOTIFICATION notification{"", nullptr, ENDED, nullptr, nullptr};
    notification.key = key;
    notification.expireMs = BRIEFLY_MS;
    std::vector<DSKACTION> actions;
    std::string callBackTag, copyTag, nameTagText;
    switch (end.outcome) {
    case CallOutcome::MISSED:
        summary = "Missed call";
        body += "\ncalled " + end.alias() + ", rang " + CallWords::length(end.ringSeconds);
        notification.category = UNANSWERED;
        // Kept until the user has seen it.
        notification.expireMs = 0;
        if (isE164(end.e164())) {
            callBackTag = "callback " + end.e164();
            actions.push_back({CALL_BACK_ACTION, callBackTag.c_str()});
        }
        if (end.kind() == CallReport::KNOWN || !end.number().empty()) {
            copyTag = "copy " + end.dialBack();
            actions.push_back({COPY_ACTION, copyTag.c_str()});
        }
        if (unnamed(end)) {
            nameTagText = nameTag(end);
            actions.push_back({NAME_ACTION, nameTagText.c_str()});
        }
        break;
    case CallOutcome::ANSWERED: {
        const std::string where = CallWords::where(end.answeredBy);
        summary = where.empty() ? "Answered elsewhere" : "Answered on " + where;
        break;
    }
    default:
        summary = "Call ended";
        body += "\nThe line did not say whether anyone answered.";
        break;
    }
    if (!end.stamp().empty()) {
        body += "\n" + end.stamp();
    }
    notification.summary = summary.c_str();
    notification.body = body.c_str();
    notification.actions = actions.data();
    notification.cActions = static_cast<ULONG>(actions.size());
    static_cast<void>(DskNotify(&notification));
}

void MainWindow::notificationAction(const char* tag) {
    const std::string text(tag ? tag : "");
    const size_t blank = text.find(' ');
    const std::string verb = text.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
    if (verb == "name") {
        nameCaller(rest);
    } else if (verb == "callback") {
        callBack(rest);
    } else if (verb == "copy" && !rest.empty()) {
        // The action comes while the user is at the desktop: the clipboard
        // is there, or there is nothing to tell.
        static_cast<void>(DskSetClipboardText(rest.c_str()));
    }
}

void MainWindow::nameCaller(const std::string& what) {
    // "<number> <E.164 form or -> [<name given by the network>]"
    const size_t first = what.find(' ');
    const std::string number = what.substr(0, first);
    std::string e164, suggestion;
    if (first != std::string::npos) {
        const size_t second = what.find(' ', first + 1);
        e164 = what.substr(first + 1, second == std::string::npos ? second : second - first - 1);
        suggestion = second == std::string::npos ? "" : what.substr(second + 1);
    }
    if (e164 == "-") {
        e164.clear();
    }
    Phonebook* book = phonebook.load();
    // A notification stays on the desktop after its caller was named in the
    // call's own dialog or in the Phone book; a second name would give the
    // caller two.
    if (number.empty() ||
        (book && !IdentifyDlg::namedAlready(*book, number.c_str(), e164.c_str()).empty())) {
        return;
    }
    IdentifyDlg::offer(&host, book, number.c_str(), e164.c_str(), suggestion.c_str());
}

void MainWindow::callBack(const std::string& e164) {
    if (!isE164(e164)) {
        return;
    }
    const std::string uri = "tel:" + e164;
    std::vector<std::string> words = AlertSettings::callBackCommand(&profile);
    if (words.empty()) {
        if (DskOpenUri(uri.c_str(), hwndClient, WM_CALLBACKFAILED) != NO_ERROR) {
            callBackFailed(uri);
        }
        return;
    }
    bool placed = false;
    for (std::string& word : words) {
        for (const auto& [mark, value] : {std::pair{"%u", uri}, std::pair{"%n", e164}}) {
            for (size_t at = word.find(mark); at != std::string::npos;
                 at = word.find(mark, at + value.size())) {
                word.replace(at, 2, value);
                placed = true;
            }
        }
    }
    if (!placed) {
        words.push_back(uri);
    }
    std::vector<PCSZ> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    if (DskStartProgram(argv.data()) != NO_ERROR) {
        const std::string why = "The call-back command " + words[0] +
                                " could not be started. Check [ALERTS] CALL_BACK in the "
                                "settings file.";
        OMsgs(0, HWND_DESKTOP, hwndFrame).warning("Call back", why.c_str());
    }
}

void MainWindow::callBackFailed(const std::string& uri) {
    const std::string why = "Nothing on this desktop dials " + uri +
                            ": no program is set up for tel: links. Set one up for them, or "
                            "name a command as CALL_BACK in the [ALERTS] part of the settings "
                            "file.";
    OMsgs(0, HWND_DESKTOP, hwndFrame).warning("Call back", why.c_str());
}

void MainWindow::refreshTray() {
    WinSendMsg(popupMenu, MM_SETITEMATTR, MPFROM2SHORT(ResourceIds::CMD_HIDE_WINDOW, TRUE),
               MPFROM2SHORT(MIA_CHECKED, hiddenInTray ? MIA_CHECKED : 0));
    if (!trayStarted) {
        return;
    }
    if (const bool attention = !lineListening(); attention != trayAttention) {
        trayAttention = attention;
        static_cast<void>(DskSetTrayAttention(attention));
    }
    std::string tooltip = std::string(APP_NAME) + "\n" + trimmed(copyText().getText());
    if (missedUnseen > 0) {
        tooltip += "\n" + std::to_string(missedUnseen) +
                   (missedUnseen == 1 ? " missed call:" : " missed calls:");
        for (const std::string& call : latestMissed) {
            tooltip += "\n" + call;
        }
        if (missedUnseen > latestMissed.size()) {
            tooltip += "\n\u2026";
        }
    }
    if (!trayTooltip.getText() || tooltip != trayTooltip.getText()) {
        trayTooltip = tooltip.c_str();
        static_cast<void>(DskSetTrayState(tooltip.c_str(), missedUnseen));
    }
}

void MainWindow::dropWaitingAlerts() {
    QMSG waiting;
    while (WinPeekMsg(0, &waiting, hwndClient, WM_ALERTCALL, WM_ALERTCALL, PM_REMOVE)) {
        delete static_cast<CallAlert*>(PVOIDFROMMP(waiting.mp1));
    }
}

void MainWindow::callsSeen() {
    missedUnseen = 0;
    latestMissed.clear();
    refreshTray();
}

void MainWindow::hideOrShowWindow() {
    if (hiddenInTray) {
        hiddenInTray = false;
        WinShowWindow(hwndFrame, TRUE);
        WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    } else if (trayStarted && DskTrayShown()) {
        hiddenInTray = true;
        WinShowWindow(hwndFrame, FALSE);
    } else {
        // Hidden without a tray, the window could not be got back.
        OMsgs(0, HWND_DESKTOP, hwndFrame)
            .warning("Hide Window", "There is no tray on this desktop to keep the window in, "
                                    "so it stays on the screen.");
    }
    refreshTray();
}

void MainWindow::trayEvent(ULONG what) {
    // Only the list of the calls counts as looking at them: a click on the
    // icon shows the window, which names the latest call alone.
    if (what == DSK_TRAY_MENU) {
        POINTL pointer{0, 0};
        WinQueryPointerPos(HWND_DESKTOP, &pointer);
        WinPopupMenu(HWND_DESKTOP, hwndFrame, popupMenu, pointer.x, pointer.y,
                     ResourceIds::CMD_ABOUT,
                     PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
    } else if (what == DSK_TRAY_CLICK) {
        hideOrShowWindow();
    }
}
