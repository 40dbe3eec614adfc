// The one profile operation that needs a window: the names into a dialog
// item. Kept with the windowing half, so that reading settings does not.

#include "lib/profile/OProfile.h"

#include "platform/pm/PmControls.h"

BOOL OProfile::fillItem(HWND hwndDialog, ULONG itemId) {
    for (OListNode* node = names.firstNode(); node; node = node->next) {
        const char* name = static_cast<const OString*>(node->element)->getText();
        if (!name)
            break;
        MRESULT inserted =
            WinSendDlgItemMsg(hwndDialog, itemId, LM_INSERTITEM,
                              MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(name));
        if (static_cast<SHORT>(SHORT1FROMMR(inserted)) == LIT_MEMERROR)
            return FALSE;
    }
    if (OListNode* first = names.firstNode())
        if (const char* name = static_cast<const OString*>(first->element)->getText())
            WinSetDlgItemText(hwndDialog, itemId, name);
    return TRUE;
}
