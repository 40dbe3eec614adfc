// How the program takes what its settings file holds: the window place and
// size, the colours and the font, the aliases and activation flags of the
// MSNs/EAZs and the file names. The input is the settings file beside the
// program (this target's own file name with ".INI"); for each, the main
// window is built from it as at start-up, the CAPI binding takes its tables
// from it, the log file name is read, and the settings are saved again as at
// the end.
//
// Checked, beyond crashes and undefined behaviour: every alias the binding
// hands out ends within its 20 characters, and there is a log file name.

#include "app/MainWindow.h"
#include "capi/OCapi11.h"
#include "fuzz/FuzzQt.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/pm/OXApp.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace {

OXApp* app = nullptr;
std::string settingsPath;

// The program's own rule: the program file's name with another extension.
std::string besideProgram(const char* extension) {
    std::string name = app->modulePath();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > name.rfind('/'))
        name.resize(dot);
    return name + extension;
}

void writeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzOffscreen();
    // The simulated line's driver and the message files of the fuzz build.
    setenv("LIBPATH", RINGTRAK_FUZZ_BIN_DIR, 1);
    setenv("DPATH", RINGTRAK_FUZZ_BIN_DIR, 1);
    // Kept loaded: each binding loads and frees the driver again.
    if (!dlopen(RINGTRAK_FUZZ_BIN_DIR "/CAPI.so", RTLD_NOW | RTLD_LOCAL))
        std::abort();
    static char name[] = "ringtrak";
    static char* argv[] = {name, nullptr};
    app = new OXApp(1, argv, 10);
    libraryMessageFile = "RINGTRAK.MSG";
    if (registerProgramResources() != NO_ERROR)
        std::abort();
    settingsPath = besideProgram(".INI");
    const char help[] = ".panel 10000 RingTrak\nHelp.\n";
    writeFile(besideProgram(".HLP"), help, sizeof help - 1);
    // No person answers here: a box that comes is answered at once.
    PmSeamAnswerMessageBoxes(std::vector<ULONG>(64, MBID_OK));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(settingsPath, data, size);
    try {
        auto* window = new MainWindow(app);
        window->openWindows();
        // The binding belongs to the window from here on; its tables are read.
        auto* binding = new OCapi11();
        window->handleMessage(WM_ADOPTBINDING, MPFROMP(binding), 0);
        for (ULONG slot = 0; slot < 16; ++slot) {
            char alias[OCapi11::ALIAS_SIZE];
            std::memset(alias, 'x', sizeof alias);
            binding->copyAlias(slot, alias);
            if (!std::memchr(alias, '\0', sizeof alias))
                std::abort();
        }
        if (!window->logFile().getText())
            std::abort();
        window->saveSettings();
        delete window;
        // The window leaves its pop-up menu to the end of the process, which
        // here is far away.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w))
                if (HWND menu = PmSeamWindowFromWidget(w))
                    WinDestroyWindow(menu);
    } catch (OException& e) {
        std::fprintf(stderr, "fuzz_settings: %s\n", e.text.getText() ? e.text.getText() : "");
        std::abort();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const size_t boxes = PmSeamMessageBoxes().size();
    PmSeamClearMessageBoxes();
    PmSeamAnswerMessageBoxes(std::vector<ULONG>(boxes, MBID_OK));
    return 0;
}
