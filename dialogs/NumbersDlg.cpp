#include "dialogs/NumbersDlg.h"

#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/NumberSettings.h"

#include <string>

using namespace ResourceIds;

namespace {

constexpr ULONG COUNTRY_LIMIT = 2;
constexpr ULONG AREA_CODE_LIMIT = 8;

// Blanks at both ends are dropped, so a field holding nothing else counts as empty, that is, as
// not set.
std::string fieldText(HWND dialog, ULONG item) {
    char text[64] = "";
    WinQueryDlgItemText(dialog, item, sizeof text, text);
    std::string out(text);
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    while (!out.empty() && out.front() == ' ') {
        out.erase(0, 1);
    }
    return out;
}

} // namespace

NumbersDlg::NumbersDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_NUMBERS), mainWindow(mainWindow) {
    load();
    center(0);
    WinSendDlgItemMsg(hwnd, NUM_COUNTRY, EM_SETTEXTLIMIT, MPFROMSHORT(COUNTRY_LIMIT), 0);
    WinSendDlgItemMsg(hwnd, NUM_AREA_CODE, EM_SETTEXTLIMIT, MPFROMSHORT(AREA_CODE_LIMIT), 0);
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    // Takes the place of a missing profile, since NumberSettings::read() needs a reference.
    OProfile none;
    const auto plan = NumberSettings::read(settings ? *settings : none);
    // The fields show the plan, not the raw settings: a country that came from the locale appears
    // here too, and OK then stores it.
    WinSetDlgItemText(hwnd, NUM_COUNTRY, plan->country().c_str());
    WinSetDlgItemText(hwnd, NUM_AREA_CODE, plan->areaCode().c_str());
    show();
}

NumbersDlg::~NumbersDlg() = default;

BOOL NumbersDlg::apply() {
    const std::string country = fieldText(hwnd, NUM_COUNTRY);
    const std::string areaCode = fieldText(hwnd, NUM_AREA_CODE);
    // The first test that fails gives the message. The last one is made only here:
    // NumberSettings::write() would take area code "30" with an empty country.
    const char* problem = nullptr;
    if (!country.empty() && !NumberPlan::knowsCountry(country)) {
        problem = "That is no country code: two letters, for example DE.";
    } else if (!areaCode.empty() && !NumberPlan::isAreaCode(areaCode)) {
        problem = "An area code has digits only, at most eight.";
    } else if (!areaCode.empty() && country.empty()) {
        problem = "An area code needs the country it lies in.";
    }
    if (problem) {
        WinSetDlgItemText(hwnd, NUM_PROBLEM, problem);
        return FALSE;
    }
    if (OProfile* settings = mainWindow ? mainWindow->profile() : nullptr) {
        std::string upper = country;
        // The country is stored in capitals, "de" as "DE"; only a to z are changed, whatever the
        // locale.
        for (char& c : upper) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        if (!NumberSettings::write(*settings, upper.c_str(), areaCode.c_str())) {
            WinSetDlgItemText(hwnd, NUM_PROBLEM, "The settings file could not be written.");
            return FALSE;
        }
    }
    // Comes after the write, because the main window works with the new plan from here on; a
    // refused value or a failed write has returned before this.
    if (mainWindow) {
        mainWindow->numberPlanChanged();
    }
    return TRUE;
}

MRESULT NumbersDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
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
        case NUM_HELP:
            showHelpPanel(mainWindow, PANEL_NUMBERS);
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_NUMBERS);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
