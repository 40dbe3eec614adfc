/*
 * Creates a help manager instance, ties it to one window and turns help commands into HM_ messages
 * for that instance. initialize has to succeed before showHelp, which relies on the associated
 * flag rather than on hwndHelp. The handle in hwndHelp is owned here: the destructor destroys it,
 * and so does initialize before it builds a replacement.
 */
#include "lib/pm/OHelp.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OApp.h"
#include "lib/pm/OPMException.h"

OHelp::OHelp(USHORT helpTableId)
    : helpTableId(helpTableId), hwndHelp(0), hwndAssociated(0), associated(FALSE) {}

OHelp::~OHelp() {
    if (hwndHelp)
        WinDestroyHelpInstance(hwndHelp);
}

void OHelp::initialize(const char* helpFile, const char* title, HWND hwnd) {
    // Both tests are needed: hwndAssociated is set before the new instance exists, so after a
    // failed attempt it may already name this window while associated is still FALSE.
    if (associated && hwndAssociated == hwnd)
        return;
    hwndAssociated = hwnd;
    // An instance of an earlier window would otherwise be left behind.
    if (hwndHelp) {
        WinDestroyHelpInstance(hwndHelp);
        hwndHelp = 0;
    }
    associated = FALSE;

    HELPINIT init{};
    init.cb = sizeof init;
    init.ulReturnCode = 0;
    init.pszTutorialName = nullptr;
    init.phtHelpTable = PMHELPTABLEFROMID(helpTableId);
    init.hmodHelpTableModule = 0;
    init.hmodAccelActionBarModule = 0;
    init.idAccelTable = 0;
    init.idActionBar = 0;
    init.pszHelpWindowTitle = title;
    init.fShowPanelId = 0;
    init.pszHelpLibraryName = helpFile;

    HWND created = WinCreateHelpInstance(OApp::current()->hab(), &init);
    if (!created || init.ulReturnCode != 0) {
        if (created)
            WinDestroyHelpInstance(created);
        throw OPMException(libraryMessage(180).getText(), static_cast<LONG>(init.ulReturnCode));
    }
    // Stored before the association is tried, so that an instance whose association fails is still
    // destroyed by the next initialize or by the destructor.
    hwndHelp = created;
    associated = WinAssociateHelpInstance(hwndHelp, hwnd);
    if (!associated)
        throw OPMException(libraryMessage(181).getText());
}

void OHelp::showHelp(ULONG command) {
    if (!associated)
        throw OPMException(libraryMessage(182).getText());
    switch (command) {
    case usingHelp:
        WinSendMsg(hwndHelp, HM_DISPLAY_HELP, 0, 0);
        break;
    case extendedHelp:
        WinSendMsg(hwndHelp, HM_EXT_HELP, 0, 0);
        break;
    case helpIndex:
        WinSendMsg(hwndHelp, HM_HELP_INDEX, 0, 0);
        break;
    case helpContents:
        WinSendMsg(hwndHelp, HM_HELP_CONTENTS, 0, 0);
        break;
    case keysHelp:
        WinSendMsg(hwndHelp, HM_KEYS_HELP, 0, 0);
        break;
    default:
        // HM_RESOURCEID marks the first parameter as a panel id; 0x10005, for example, shows panel
        // 5.
        WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(static_cast<USHORT>(command & 0xFFFF)),
                   MPFROMSHORT(HM_RESOURCEID));
        break;
    }
}
