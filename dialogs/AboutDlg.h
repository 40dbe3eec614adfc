#pragma once
// "About": the program's icon, name and version. Any push button, Enter,
// Escape or a close request ends it.
//
// Modeless; created with new on the main thread for each About command, and
// deletes itself when it closes.

#include "dialogs/SelfOwnedDialog.h"

class AboutDlg : public SelfOwnedDialog {
public:
    // Builds, centres and shows the dialog.
    AboutDlg();
    ~AboutDlg() override;

    const char* className() const override { return "AboutDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;
};
