#include "dialogs/IdentifyDlg.h"

#include "lib/pm/OMsgs.h"
#include "phonebook/Phonebook.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ResourceIds;

namespace {

// The identification dialogs that are open, oldest first. Main thread only.
std::vector<IdentifyDlg*>& openDialogs() {
    static std::vector<IdentifyDlg*> open;
    return open;
}

// A cascade steps at least this far, whatever the style's title bar.
constexpr LONG MIN_CASCADE_STEP = 16;

} // namespace

IdentifyDlg* IdentifyDlg::offer(DialogHost* mainWindow, Phonebook* phonebook, const char* number,
                                const char* e164, const char* suggestion) {
    const char* wanted = number ? number : "";
    for (IdentifyDlg* dlg : openDialogs()) {
        if (std::strcmp(dlg->number.safeText(), wanted) == 0) {
            // Stopped first, so that a minute that ran out just now, whose
            // message waits in the queue, does not close the dialog.
            dlg->timer->stop();
            dlg->timer->start();
            dlg->offerName(suggestion);
            dlg->present();
            return dlg;
        }
    }
    if (openDialogs().size() >= MAX_OPEN)
        return nullptr;
    return new IdentifyDlg(mainWindow, phonebook, number, e164, suggestion);
}

void IdentifyDlg::suggest(const char* number, const char* name) {
    const char* wanted = number ? number : "";
    for (IdentifyDlg* dlg : openDialogs()) {
        if (std::strcmp(dlg->number.safeText(), wanted) == 0) {
            dlg->offerName(name);
            return;
        }
    }
}

void IdentifyDlg::offerName(const char* name) {
    if (!name || !*name)
        return;
    OString now;
    descriptionField.getText(now);
    if (now.length() && std::strcmp(now.safeText(), suggested.safeText()) != 0)
        return;
    suggested = name;
    descriptionField.setText(name);
    descriptionField.setSelection(0, static_cast<USHORT>(DESCRIPTION_LIMIT));
}

std::string IdentifyDlg::namedAlready(const Phonebook& phonebook, const char* number,
                                      const char* e164, const PhoneEntry* except) {
    OString entryNumber, description;
    if (!phonebook.knownEntry(number, e164, entryNumber, description, except))
        return "";
    std::string text = std::string(number ? number : "") + " is in the phone book already, as \"" +
                       description.safeText() + "\"";
    if (std::strcmp(entryNumber.safeText(), number ? number : "") != 0)
        text += std::string(" (") + entryNumber.safeText() + ")";
    return text + ".";
}

IdentifyDlg::IdentifyDlg(DialogHost* mainWindow, Phonebook* phonebook, const char* number,
                         const char* e164, const char* suggestion)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_IDENTIFY), phonebook(phonebook),
      mainWindow(mainWindow), number(number), e164(e164 ? e164 : ""),
      descriptionField(IDENTIFY_DESCRIPTION, *this, ES_MARGIN | ES_AUTOSCROLL, DESCRIPTION_LIMIT) {
    // WM_INITDLG attaches the description field while the dialog loads.
    load();
    place();
    timer = std::make_unique<OTimer>(*this, TIMER_ID, TIMEOUT_MS);
    timer->start();
    WinSetDlgItemText(hwnd, IDENTIFY_NUMBER, this->number.safeText());
    offerName(suggestion);
    // Listed once nothing can throw any more: a dialog that failed to load
    // never stays on the list.
    openDialogs().push_back(this);
    present();
}

IdentifyDlg::~IdentifyDlg() {
    std::erase(openDialogs(), this);
}

void IdentifyDlg::place() {
    if (openDialogs().empty()) {
        center(0);
        return;
    }
    SWP before{};
    SWP own{};
    WinQueryWindowPos(openDialogs().back()->hwnd, &before);
    WinQueryWindowPos(hwnd, &own);
    const LONG step = std::max(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), MIN_CASCADE_STEP);
    const LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // Right and down; y grows upwards. A cascade that would leave the
    // screen starts again at its left or upper edge.
    LONG x = before.x + step;
    LONG y = before.y - step;
    if (x < 0 || x + own.cx > screenWidth)
        x = 0;
    if (y < 0 || y + own.cy > screenHeight)
        y = screenHeight - own.cy;
    WinSetWindowPos(hwnd, HWND_TOP, x, std::max<LONG>(y, 0), 0, 0, SWP_MOVE);
}

void IdentifyDlg::present() {
    HWND frame = mainWindow ? mainWindow->frameWindow() : 0;
    if (frame && WinQueryActiveWindow(HWND_DESKTOP) == frame) {
        show();
        return;
    }
    // On top, while the keys go on to where the user was typing.
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
}

void IdentifyDlg::close() {
    hide();
    WinSendMsg(hwnd, WM_CLOSE, 0, 0);
}

MRESULT IdentifyDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        descriptionField.attach(hwnd);
        return 1;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BTN_OK: {
            hide();
            OString description;
            // Named meanwhile, in this writing or another (the Phone book
            // dialog, an import): a second entry would give the caller two
            // names.
            if (const std::string known =
                    phonebook ? namedAlready(*phonebook, number.getText(), e164.getText())
                              : std::string();
                !known.empty()) {
                OMsgs(0, HWND_DESKTOP, hwnd)
                    .warning("Add Identification to Phonebook",
                             (known + " Change it in the Phone book dialog.").c_str());
            } else if (descriptionField.getText(description) && phonebook) {
                // Without holding the book's lock across the save: the
                // monitor's lookups then never wait for the disk. A failed
                // save keeps the entry in memory; the next save writes it.
                // The user hears of each failure once: a save failing as the
                // one before did has nothing new to tell.
                const APIRET before = phonebook->saveError();
                const bool failedAnew = phonebook->add(number.getText(), description.getText()) &&
                                        !phonebook->save() && phonebook->saveError() != before;
                if (failedAnew && mainWindow) {
                    mainWindow->phonebookNotSaved();
                }
            }
            close();
            return 1;
        }
        case BTN_CANCEL:
            close();
            return 1;
        case IDENTIFY_HELP:
            showHelpPanel(mainWindow, PANEL_IDENTIFY);
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_IDENTIFY);
        return 1;
    case WM_TIMER:
        // The minute ran out: closed as a close request closes it.
        return SelfOwnedDialog::handleMessage(WM_CLOSE, 0, 0);
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
