#include "dialogs/IdentifyDlg.h"

#include "phonebook/Phonebook.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

using namespace ResourceIds;

IdentifyDlg::IdentifyDlg(DialogHost* mainWindow, Phonebook* phonebook, const char* number)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_IDENTIFY), phonebook(phonebook),
      mainWindow(mainWindow), number(number),
      descriptionField(IDENTIFY_DESCRIPTION, *this, ES_MARGIN | ES_AUTOSCROLL, DESCRIPTION_LIMIT) {
    // WM_INITDLG attaches the description field while the dialog loads.
    load();
    center(0);
    timer = std::make_unique<OTimer>(*this, TIMER_ID, TIMEOUT_MS);
    timer->start();
    const char* text = this->number.getText();
    WinSetDlgItemText(hwnd, IDENTIFY_NUMBER, text ? text : "");
    show();
}

IdentifyDlg::~IdentifyDlg() = default;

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
            if (descriptionField.getText(description) && phonebook) {
                // Without holding the book's lock across the save: the
                // monitor's lookups then never wait for the disk.
                phonebook->add(number.getText(), description.getText());
                // A failed save keeps the entry in memory; the next save
                // writes it.
                static_cast<void>(phonebook->save());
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
    case WM_CLOSE:
        ODialog::handleMessage(msg, mp1, mp2);
        // The destructor stops the timer and destroys the window; nothing
        // may touch the object after this.
        delete this;
        return 1;
    default:
        return ODialog::handleMessage(msg, mp1, mp2);
    }
}
