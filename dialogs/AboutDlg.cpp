/*
 * Centres and shows the dialog on construction, then turns each WM_COMMAND, whatever control it
 * names, into WM_CLOSE; other messages except WM_INITDLG go to the base class.
 */
#include "dialogs/AboutDlg.h"

#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

AboutDlg::AboutDlg() : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, ResourceIds::DLG_ABOUT) {
    load();
    center(0);
    show();
}

AboutDlg::~AboutDlg() = default;

MRESULT AboutDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        WinSendMsg(hwnd, WM_CLOSE, 0, 0);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
