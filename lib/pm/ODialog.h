#pragma once
// A dialog built from a dialog template of a module's resources and bound to
// this object through dialogProc, so that every message of the dialog
// reaches handleMessage (WM_INITDLG first, while load() or run() is still
// running).
//
// Modeless dialogs (load) live until their object is deleted; the program's
// dialogs delete their own object while handling WM_CLOSE, which the dialog
// procedure allows for. A modal dialog (run) ends with dismiss; its object
// lives on until its owner deletes it. Used on the GUI thread.

#include "lib/pm/OWindow.h"

class ODialog : public OWindow {
public:
    // module 0: the program's own resources; id: the template.
    ODialog(HWND parent, HWND owner, HMODULE module, ULONG id);
    ODialog(HWND parent, HWND owner, ULONG id);
    explicit ODialog(ULONG id);
    // Destroys the dialog window; the WM_DESTROY still reaches this object,
    // answered as an ODialog (not handled).
    ~ODialog() override;

    const char* className() const override { return "ODialog"; }

    // Creates the dialog, hidden unless its template says otherwise. Throws
    // OPMException (library message 160) when the template is missing or the
    // dialog cannot be created.
    ODialog* load();
    // Shows the dialog and runs it modally: returns the value given to
    // dismiss, or DID_ERROR when it cannot be created. The window is gone
    // when it returns.
    ULONG run();
    BOOL dismiss(ULONG result);
    void show();
    void hide();
    // 0: the middle of the screen (no clamping); 1: the middle of the parent,
    // kept on the screen; any other mode: nothing.
    void center(int mode);

    HWND owner() const { return OWindow::owner; }
    // Only the field; the window keeps its owner.
    void setOwnerField(HWND hwndOwner) { OWindow::owner = hwndOwner; }

protected:
    HMODULE module;
};
