// ringtrak-shot: renders the program's dialog templates to PNG files, as they
// look on screen, for the README and for checking a layout by eye. Runs
// without a display (QT_QPA_PLATFORM=offscreen is used when none is set).
//
//     ringtrak-shot OUTDIR [DIALOG-ID ...]      (default: every dialog)

#include "platform/pm/Pm.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [DIALOG-ID ...]\n", argv[0]);
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string dir = argv[1];
    std::vector<ULONG> ids;
    for (int i = 2; i < argc; ++i)
        ids.push_back(std::strtoul(argv[i], nullptr, 10));
    if (ids.empty())
        ids = {ResourceIds::DLG_IDENTIFY,   ResourceIds::DLG_OPTIONS,   ResourceIds::DLG_LOG,
               ResourceIds::DLG_LAST_CALLS, ResourceIds::DLG_PHONEBOOK, ResourceIds::DLG_ABOUT};

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 10);
    if (!hmq) {
        std::fprintf(stderr, "%s: the windowing services cannot start\n", argv[0]);
        return 1;
    }
    if (APIRET rc = registerProgramResources(); rc != NO_ERROR) {
        std::fprintf(stderr, "%s: the program's resources cannot be registered (%lu)\n", argv[0],
                     static_cast<unsigned long>(rc));
        return 1;
    }
    int failures = 0;
    for (ULONG id : ids) {
        std::string path = dir + "/dialog-" + std::to_string(id) + ".png";
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, id, nullptr);
        if (!dlg || !WinShotToPng(dlg, path.c_str())) {
            std::fprintf(stderr, "%s: dialog %lu: no picture\n", argv[0],
                         static_cast<unsigned long>(id));
            ++failures;
        } else {
            std::printf("%s\n", path.c_str());
        }
        WinDestroyWindow(dlg);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return failures ? 1 : 0;
}
