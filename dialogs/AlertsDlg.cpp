/*
 * Shows the alert settings in a dialog and writes them back on OK. The constructor fills the
 * controls from AlertSettings::read; apply collects them, checks them, stores them and only then
 * announces the result to SoundSink. handleMessage closes the dialog after OK only if apply
 * succeeded, so a refused value leaves the user's input standing with the reason in ALR_PROBLEM.
 * The main window may be null, and its profile is asked for at each use.
 */
#include "dialogs/AlertsDlg.h"

#include "calls/SoundSink.h"
#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/AlertSettings.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace ResourceIds;

namespace {

// Trims blanks at both ends: in "  play x " the first other character is at 2 and the last at 7,
// so 7 - 2 + 1 = 6 characters remain, "play x". A field of blanks only counts as empty, which
// apply relies on for the file and the time limit.
std::string fieldText(HWND dialog, ULONG item) {
    // One character more than the limit, for the terminating null the query writes.
    std::string text(AlertsDlg::COMMAND_LIMIT + 1, '\0');
    const ULONG length =
        WinQueryDlgItemText(dialog, item, static_cast<LONG>(text.size()), text.data());
    text.resize(std::min<size_t>(length, AlertsDlg::COMMAND_LIMIT));
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

BOOL checked(HWND dialog, ULONG item) {
    return LONGFROMMR(WinSendDlgItemMsg(dialog, item, BM_QUERYCHECK, 0, 0)) != 0;
}

void check(HWND dialog, ULONG item, bool on) {
    WinSendDlgItemMsg(dialog, item, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), 0);
}

} // namespace

AlertsDlg::AlertsDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_ALERTS), mainWindow(mainWindow) {
    load();
    center(0);
    WinSendDlgItemMsg(hwnd, ALR_SOUND_FILE, EM_SETTEXTLIMIT, MPFROMSHORT(FILE_LIMIT), 0);
    WinSendDlgItemMsg(hwnd, ALR_COMMAND, EM_SETTEXTLIMIT, MPFROMSHORT(COMMAND_LIMIT), 0);
    // Four characters are enough for 3600, the highest value the message in apply names.
    WinSendDlgItemMsg(hwnd, ALR_TIMEOUT, EM_SETTEXTLIMIT, MPFROMSHORT(4), 0);
    const AlertSettings::Alerts alerts =
        AlertSettings::read(mainWindow ? mainWindow->profile() : nullptr);
    check(hwnd, ALR_PAUSE_MEDIA, alerts.pauseMedia);
    // Ticked for the theme's sound and for a file alike; whether the file field is empty tells
    // them apart again in apply.
    check(hwnd, ALR_SOUND, alerts.sound != AlertSettings::Alerts::SOUND_OFF);
    WinSetDlgItemText(hwnd, ALR_SOUND_FILE, alerts.soundFile.c_str());
    WinSetDlgItemText(hwnd, ALR_COMMAND, alerts.command.c_str());
    WinSetDlgItemText(hwnd, ALR_TIMEOUT, std::to_string(alerts.commandTimeout).c_str());
    show();
}

AlertsDlg::~AlertsDlg() = default;

BOOL AlertsDlg::apply() {
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    // Starts from the stored settings, so whatever is not assigned below is written back
    // unchanged.
    AlertSettings::Alerts alerts = AlertSettings::read(settings);
    alerts.pauseMedia = checked(hwnd, ALR_PAUSE_MEDIA);
    const std::string file = fieldText(hwnd, ALR_SOUND_FILE);
    // The box decides first: unticked is SOUND_OFF even with a file name typed. Ticked, an empty
    // field means the theme's sound and a name means that file. The name is stored in each case,
    // so it is there again when the box is next ticked.
    alerts.sound = !checked(hwnd, ALR_SOUND) ? AlertSettings::Alerts::SOUND_OFF
                   : file.empty()            ? AlertSettings::Alerts::SOUND_THEME
                                             : AlertSettings::Alerts::SOUND_FILE;
    alerts.soundFile = file;
    alerts.command = fieldText(hwnd, ALR_COMMAND);
    const std::string timeout = fieldText(hwnd, ALR_TIMEOUT);
    char* end = nullptr;
    // end shows where the number stopped: "30" reaches the null, "30s" stops at the s and is
    // refused below. A number too large for long comes back as LONG_MAX and fails the upper bound.
    const long seconds = std::strtol(timeout.c_str(), &end, 10);

    // The checks run in order and the first failure is the one shown. The sound file is tested
    // only when it would be played, so an unreadable name passes while the box is unticked.
    std::string problem;
    std::string why;
    if (!AlertSettings::commandWords(alerts.command, &why)) {
        problem = "The command cannot be run: " + why + ".";
    } else if (timeout.empty() || *end != '\0' || seconds < 1 ||
               seconds > AlertSettings::MOST_COMMAND_TIMEOUT) {
        problem = "The time limit is a number of seconds from 1 to 3600.";
    } else if (alerts.sound == AlertSettings::Alerts::SOUND_FILE &&
               access(file.c_str(), R_OK) != 0) {
        problem = "That sound file cannot be read.";
    }
    if (!problem.empty()) {
        WinSetDlgItemText(hwnd, ALR_PROBLEM, problem.c_str());
        return FALSE;
    }
    alerts.commandTimeout = static_cast<int>(seconds);
    // Without a profile nothing is stored, but the choice is still announced and apply succeeds.
    if (settings && !AlertSettings::store(settings, alerts)) {
        WinSetDlgItemText(hwnd, ALR_PROBLEM, "The settings file could not be written.");
        return FALSE;
    }
    // The next ringing notification carries the sound chosen now.
    SoundSink::announce(alerts);
    return TRUE;
}

MRESULT AlertsDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BTN_OK:
            if (apply()) {
                hide();
                WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            }
            return 1;
        case BTN_CANCEL:
            hide();
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        case ALR_HELP:
            showHelpPanel(mainWindow, PANEL_ALERTS);
            return 1;
        default:
            // Other control commands end here and do not reach the base class.
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_ALERTS);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
