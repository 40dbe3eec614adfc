#pragma once
// "Alerts": what a ring sets off besides the notification: media players
// paused while a call rings or is talked, a sound, and a command of the
// user's own (AlertSettings.h). Reached from Options.
//
// OK writes the [ALERTS] settings, which the next call reads; a command
// that cannot be split, a time limit that is no number of seconds from 1 to
// an hour, or a sound file that cannot be read keeps the dialog open and
// says why. Modeless; created with new on the main thread, deletes itself
// when it closes.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"

class AlertsDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG COMMAND_LIMIT = 1000;
    static constexpr ULONG FILE_LIMIT = 259;

    // Builds, fills and shows the dialog.
    explicit AlertsDlg(DialogHost* mainWindow);
    ~AlertsDlg() override;

    const char* className() const override { return "AlertsDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Writes what the dialog shows, as OK does; FALSE, writing nothing, when
    // a value is not one the settings can take (the dialog then says why).
    BOOL apply();

private:
    DialogHost* mainWindow;
};
