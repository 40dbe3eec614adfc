#include "dialogs/SelfOwnedDialog.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<SelfOwnedDialog*>& openDialogs() {
    static std::vector<SelfOwnedDialog*> open;
    return open;
}

} // namespace

SelfOwnedDialog::SelfOwnedDialog(HWND parent, HWND owner, ULONG id) : ODialog(parent, owner, id) {
    openDialogs().push_back(this);
}

SelfOwnedDialog::~SelfOwnedDialog() {
    std::erase(openDialogs(), this);
}

MRESULT SelfOwnedDialog::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_CLOSE) {
        return ODialog::handleMessage(msg, mp1, mp2);
    }
    ODialog::handleMessage(msg, mp1, mp2);
    // The destructor stops the dialog's timers and destroys its window.
    delete this;
    return 1;
}

void SelfOwnedDialog::deleteOpenDialogs() {
    // Each deletion takes its dialog off the list.
    while (!openDialogs().empty()) {
        delete openDialogs().back();
    }
}
