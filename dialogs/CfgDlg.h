#pragma once
// "Options": which of the MSNs/EAZs 0 to 9 the program listens on, the alias
// each is shown as in call lines, the names of the phone book and log files,
// and whether calls are shown as desktop notifications (AlertSettings.h);
// Alerts... opens the rest of what a ring sets off (AlertsDlg).
//
// OK writes the aliases and activation flags to the settings (SlotSettings)
// and, when the CAPI binding exists at that moment, into its table as well;
// the file names go to the settings only (FileSettings), as does the
// notifications switch, which the next call reads. Before the binding exists (the first second
// after start) or after a failed start-up, the dialog shows what the
// settings hold, or the defaults, so it always works.
//
// Modeless; created with new on the main thread, deletes itself when it
// closes. Several may be open at once; the last one confirmed wins.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OEntryField.h"
#include "settings/FileSettings.h"

class CfgDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG ALIAS_LIMIT = 20;
    // What the file name fields take when typed into. A longer stored name
    // (written by hand) is shown whole, up to FILE_NAME_ROOM, the most an
    // entry field holds.
    static constexpr ULONG FILE_NAME_LIMIT = 259;
    static constexpr ULONG FILE_NAME_ROOM = 0xFFFF;

    // Builds, fills and shows the dialog.
    explicit CfgDlg(DialogHost* mainWindow);
    ~CfgDlg() override;

    const char* className() const override { return "CfgDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Writes what the dialog shows, as OK does.
    void apply();

private:
    void showTable();
    void showFileName(OEntryField& field, FileSettings::Name which);
    // A field the user left as it was leaves a stored name as it is, even
    // one the field could not show as stored.
    void storeFileName(OEntryField& field, FileSettings::Name which);
    // Hides the dialog and closes it; the object is deleted on return.
    void close();

    DialogHost* mainWindow;
    OEntryField logFileField;
    OEntryField phonebookField;
};
