/*
 * Ties a dialog template to an object, either modeless through load or modal through run. Both
 * pass the object to dialogProc as the creation parameter, so messages can reach it before the
 * call returns. The other methods act on the handle in hwnd and need a dialog that exists.
 */
#include "lib/pm/ODialog.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OPMException.h"
#include "lib/pm/WindowProcedures.h"

ODialog::ODialog(HWND parent, HWND owner, HMODULE module, ULONG id)
    : OWindow(id, 0, 0), module(module) {
    OWindow::parent = parent;
    OWindow::owner = owner;
}

ODialog::ODialog(HWND parent, HWND owner, ULONG id) : ODialog(parent, owner, 0, id) {}

ODialog::ODialog(ULONG id) : ODialog(HWND_DESKTOP, HWND_DESKTOP, 0, id) {}

ODialog::~ODialog() {
    destroyWindow();
}

ODialog* ODialog::load() {
    // The parameter travels as an untyped pointer, so the OCommandHandler address is taken first.
    // The field needs its qualified name because the method owner() hides it.
    OCommandHandler* self = this;
    HWND created = WinLoadDlg(parent, OWindow::owner, dialogProc, module, id, self);
    if (!created)
        throw OPMException(libraryMessage(160).getText());
    hwnd = created;
    return this;
}

ULONG ODialog::run() {
    OCommandHandler* self = this;
    ULONG result = WinDlgBox(parent, OWindow::owner, dialogProc, module, id, self);
    // The window is already gone; clearing hwnd leaves no dead handle for the destructor.
    hwnd = 0;
    return result;
}

BOOL ODialog::dismiss(ULONG result) {
    return WinDismissDlg(hwnd, result);
}

void ODialog::show() {
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
}

void ODialog::hide() {
    WinShowWindow(hwnd, FALSE);
}

void ODialog::center(int mode) {
    if (mode != 0 && mode != 1)
        return;
    WinQueryWindowPos(hwnd, &swp);
    LONG w = swp.cx;
    LONG h = swp.cy;
    LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG x;
    LONG y;
    // On a screen 1024 wide, a dialog of 1200 gets x = -88 in mode 0. In mode 1, a dialog of 600
    // over a parent of 400 gives -100, which becomes 0.
    if (mode == 0) {
        x = (screenWidth - w) / 2;
        y = (screenHeight - h) / 2;
    } else {
        SWP parentPos{};
        WinQueryWindowPos(parent, &parentPos);
        x = (parentPos.cx - w) / 2;
        y = (parentPos.cy - h) / 2;
        if (x < 0)
            x = 0;
        else if (x + w > screenWidth)
            x = screenWidth - w;
        if (y < 0)
            y = 0;
        else if (y + h > screenHeight)
            y = screenHeight - h;
    }
    WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE);
}
