/*
 * Keeps a list of the self-owned dialogs now alive: the constructor adds each one and the
 * destructor removes it, so deleteOpenDialogs() can take the last until none is left.
 */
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

void SelfOwnedDialog::deleteOpenDialogs() {
    // Each deletion takes its dialog off the list.
    while (!openDialogs().empty()) {
        delete openDialogs().back();
    }
}
