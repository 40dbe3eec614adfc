#pragma once
// "Numbers": the user's country and area code, which make E.164 numbers of
// the line's numbers and of the phone book's, and write the numbers to dial
// back. Reached from Options.
//
// OK writes both to the settings ([NUMBERS] COUNTRY and AREACODE) and tells
// the main window, which reads the phone book's numbers anew in the new
// plan. A value that is no country or area code keeps the dialog open and
// says why. Modeless; created with new on the main thread, deletes itself
// when it closes.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"

class NumbersDlg : public SelfOwnedDialog {
public:
    // Builds, fills and shows the dialog.
    explicit NumbersDlg(DialogHost* mainWindow);
    ~NumbersDlg() override;

    const char* className() const override { return "NumbersDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Writes what the dialog shows, as OK does; FALSE, writing nothing, when
    // a value is not one the settings can take (the dialog then says why).
    BOOL apply();

private:
    DialogHost* mainWindow;
};
