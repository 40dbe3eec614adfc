// Calls on the desktop: a notification per call, and a tray icon that counts
// the calls since the user last looked and can hold the hidden window.
//
// The monitor thread only posts the call to the main thread, which talks to
// the desktop services; those queue the work for themselves in turn, so no
// call waits for the session bus.

#include "app/MainWindow.h"

#include "dialogs/IdentifyDlg.h"
#include "lib/pm/OMsgs.h"
#include "phonebook/Phonebook.h"
#include "platform/desktop/Desktop.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/AlertSettings.h"

#include <cstdio>
#include <string>

struct CallAlert {
    std::string caller;
    std::string alias;
    // The number the user may name; empty when the call brought none that can be.
    std::string number;
    // Its E.164 form, by which the book may know it in another writing; may be empty.
    std::string e164;
    // The call line's time stamp, so that the notification and the log agree.
    std::string stamp;
};

namespace {

constexpr const char* APP_NAME = "RingTrak";
constexpr const char* NAME_ACTION = "Name this caller\u2026";
constexpr const char* CATEGORY = "call.incoming";
constexpr ULONG TRAY_REFRESH_MS = 1000;

std::string trimmed(const char* text) {
    std::string s(text ? text : "");
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

void MainWindow::alertCall(const CallReport& call) {
    // A call line starts with its stamp, "Wed Jul  2 09:05:03 1997  ": the
    // two blanks after the year end it (the day of the month may have two
    // before it).
    constexpr size_t TIME_OF_DAY = 11;
    const std::string& shown = call.text;
    const size_t stampEnd =
        shown.size() > TIME_OF_DAY ? shown.find("  ", TIME_OF_DAY) : std::string::npos;
    // An unknown caller is shown in the notification as one dials it back;
    // only a plain number may be named.
    const bool unknown = call.plain && call.callerText == call.number;
    auto* alert = new CallAlert{
        unknown
            ? call.dialBack
            : call.callerText +
                  (call.callerSource.empty() ? "" : " (address book " + call.callerSource + ")"),
        call.alias, call.plain ? call.number : "", call.e164,
        stampEnd == std::string::npos ? "" : shown.substr(0, stampEnd)};
    // A full queue loses the alert, never the call: it is logged and listed.
    if (!WinPostMsg(hwndClient, WM_ALERTCALL, MPFROMP(alert), 0)) {
        delete alert;
    }
}

void MainWindow::startAlerts() {
    // Started whatever the settings say: the user may switch notifications
    // on in Options at any time.
    const APIRET notes = DskStartNotifications(APP_NAME, hwndClient, WM_NAMECALLER);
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

void MainWindow::showAlert(CallAlert* alert) {
    const std::unique_ptr<CallAlert> owned(alert);
    ++unseenCalls;
    refreshTray();
    if (!AlertSettings::notificationsWanted(&profile)) {
        return;
    }
    // Asked now rather than at the call: a caller named meanwhile needs no
    // offer any more. Known in another writing, the caller is no one to name.
    bool unknown = !alert->number.empty();
    if (Phonebook* book = phonebook.load(); unknown && book) {
        OString entryNumber, description;
        unknown =
            !book->knownEntry(alert->number.c_str(), alert->e164.c_str(), entryNumber, description);
    }
    // Numbers that can be named hold no blank: one parts the two.
    const std::string tag = alert->e164.empty() ? alert->number : alert->number + " " + alert->e164;
    std::string body = "calling " + alert->alias;
    if (!alert->stamp.empty()) {
        body += "\n" + alert->stamp;
    }
    const DSKNOTIFICATION notification{alert->caller.c_str(), body.c_str(), CATEGORY,
                                       unknown ? NAME_ACTION : nullptr,
                                       unknown ? tag.c_str() : nullptr};
    // Without a server the call has been shown and logged all the same.
    static_cast<void>(DskNotify(&notification));
}

void MainWindow::nameCaller(const char* tag) {
    const std::string text(tag ? tag : "");
    const size_t blank = text.find(' ');
    const std::string number = text.substr(0, blank);
    const std::string e164 = blank == std::string::npos ? "" : text.substr(blank + 1);
    Phonebook* book = phonebook.load();
    // A notification stays on the desktop after its caller was named in the
    // call's own dialog or in the Phone book; a second name would give the
    // caller two.
    if (number.empty() ||
        (book && !IdentifyDlg::namedAlready(*book, number.c_str(), e164.c_str()).empty())) {
        return;
    }
    IdentifyDlg::offer(&host, book, number.c_str(), e164.c_str());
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
    if (unseenCalls > 0) {
        tooltip += "\n" + std::to_string(unseenCalls) + (unseenCalls == 1 ? " call" : " calls") +
                   " since you last looked";
    }
    if (!trayTooltip.getText() || tooltip != trayTooltip.getText()) {
        trayTooltip = tooltip.c_str();
        static_cast<void>(DskSetTrayState(tooltip.c_str(), unseenCalls));
    }
}

void MainWindow::callsSeen() {
    unseenCalls = 0;
    refreshTray();
}

void MainWindow::hideOrShowWindow() {
    if (hiddenInTray) {
        hiddenInTray = false;
        WinShowWindow(hwndFrame, TRUE);
        WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        callsSeen();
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
    if (what == DSK_TRAY_MENU) {
        callsSeen();
        POINTL pointer{0, 0};
        WinQueryPointerPos(HWND_DESKTOP, &pointer);
        WinPopupMenu(HWND_DESKTOP, hwndFrame, popupMenu, pointer.x, pointer.y,
                     ResourceIds::CMD_ABOUT,
                     PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
    } else if (what == DSK_TRAY_CLICK) {
        hideOrShowWindow();
        callsSeen();
    } else if (what == DSK_TRAY_MENU_SHOWN) {
        callsSeen();
    }
}
