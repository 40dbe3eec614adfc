// The main routine of ringtrak: the application object, the main window,
// the message loop, and the shutdown in its fixed order.

#include "app/HistoryCommand.h"
#include "app/ImportCommand.h"
#include "app/MainWindow.h"
#include "app/TestControl.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/pm/OMsgs.h"
#include "lib/pm/OXApp.h"
#include "resources/ProgramResources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The last resort: a box when there is an application to show it, the text
// on standard error in any case, and the end of the process. Threads of a
// window that never finished may still run, so no static destructor runs.
[[noreturn]] void fail(const OXApp* app, const char* text, int exitCode) {
    std::fprintf(stderr, "ringtrak: %s\n", text ? text : "");
    if (app) {
        OMsgs(0, HWND_DESKTOP, HWND_DESKTOP).warning(text);
    }
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace

int main(int argc, char** argv) {
    if (isHistoryCommand(argc, argv)) {
        return runHistoryCommand(argc, argv);
    }
    // A command of its own, without a window.
    if (argc >= 2 && std::strcmp(argv[1], "--import") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "ringtrak: usage: ringtrak --import FILE (a vCard or CSV file)\n");
            return 1;
        }
        return importCommand(argv[2]);
    }
    std::unique_ptr<OXApp> app;
    try {
        app = std::make_unique<OXApp>(argc, argv, 10);
        libraryMessageFile = "RINGTRAK.MSG";
        if (APIRET rc = registerProgramResources(); rc != NO_ERROR) {
            std::fprintf(stderr,
                         "ringtrak: the program's resources could not be registered (%lu)\n",
                         static_cast<unsigned long>(rc));
        }
        startTestControl();
        // Left alone when an exception ends the program: its threads may run.
        auto* mainWindow = new MainWindow(app.get());
        if (!mainWindow->claimInstance()) {
            // Nothing was registered or written; the running one carries on.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        mainWindow->runApplication();
        // The start-up work reads the settings: it ends before they are closed.
        mainWindow->startupWork().wait();
        mainWindow->saveBookAtExit();
        mainWindow->saveSettings();
        delete mainWindow;
    } catch (OException& e) {
        fail(app.get(), e.text.getText(), 1);
    } catch (...) {
        fail(app.get(), "Unidentified exception thrown.", 2);
    }
    return 0;
}
