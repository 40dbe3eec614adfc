#pragma once
// "Add Identification to Phonebook": offered for a caller the phone book
// does not know. Shows the number, takes a description and, on Add, appends
// the pair to the phone book and saves its file at once.
//
// Modeless, one per unknown call. Created with new on the main thread; the
// object deletes itself when the dialog closes: after Add, Cancel, a close
// request, or the first timer message, which comes after one minute, so
// that dialogs nobody answers do not pile up.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/base/OString.h"
#include "lib/pm/OEntryField.h"
#include "lib/pm/OTimer.h"

#include <memory>

class IdentifyDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG TIMER_ID = 32567;
    static constexpr ULONG TIMEOUT_MS = 60000;
    static constexpr ULONG DESCRIPTION_LIMIT = 260;

    // Builds and shows the dialog. phonebook may be null (no book loaded):
    // Add then stores nothing. The number is copied.
    IdentifyDlg(DialogHost* mainWindow, Phonebook* phonebook, const char* number);
    ~IdentifyDlg() override;

    const char* className() const override { return "IdentifyDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

private:
    // Hides the dialog and closes it; the object is deleted on return.
    void close();

    Phonebook* phonebook;
    DialogHost* mainWindow;
    OString number;
    OEntryField descriptionField;
    std::unique_ptr<OTimer> timer;
};
