#pragma once
// A modeless dialog that owns itself: created with new for a command or a
// call, it deletes itself when it closes (WM_CLOSE, which a dialog's own
// handleMessage passes on here; nothing may touch the object after it). Those still open when the
// program ends are deleted by deleteOpenDialogs(), so that none outlives the main window whose
// help, settings and phone book it uses.
//
// Main thread only, as every dialog.

#include "lib/pm/ODialog.h"

class SelfOwnedDialog : public ODialog {
public:
    // Deletes every self-owned dialog that is still open, newest first.
    static void deleteOpenDialogs();

    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

protected:
    SelfOwnedDialog(HWND parent, HWND owner, ULONG id);
    ~SelfOwnedDialog() override;
};
