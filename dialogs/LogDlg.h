#pragma once
// "Logged actions and calls": the whole call log file in a multi-line edit
// control, with a Clear button that empties the view and deletes the file.
//
// Modeless; created with new on the main thread for each Logfile command, so
// several may be open at once, each with the text of the moment it opened.
// The object deletes itself when the dialog closes. A big log shows its end
// at once; a timer of the dialog puts the older part in front of it, one
// part at a time, so the dialog answers the user meanwhile.

#include "dialogs/DialogHost.h"
#include "dialogs/LogView.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/base/OString.h"
#include "lib/pm/OTimer.h"

class LogDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG SHOW_TIMER_ID = 32568;

    // Builds, loads, fills and shows the dialog. The file is read on this
    // thread and created empty when it is missing; a null name means the
    // default log file.
    LogDlg(DialogHost* mainWindow, const char* logFileName);
    ~LogDlg() override;

    const char* className() const override { return "LogDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

private:
    LogView logView;
    OString logFileName;
    DialogHost* mainWindow;
    // Runs while the log's older part is still to be shown.
    OTimer showTimer;
};
