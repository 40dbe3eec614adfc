// The main routine of ringtrak: the application object, the main window,
// the message loop, and the shutdown in its fixed order.

#include "app/CommandLine.h"
#include "app/ContactsCommand.h"
#include "app/HistoryCommand.h"
#include "app/ImportCommand.h"
#include "app/MainWindow.h"
#include "app/TestControl.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/pm/OMsgs.h"
#include "lib/pm/OXApp.h"
#include "platform/desktop/Desktop.h"
#include "resources/ProgramResources.h"

#include <cstdio>
#include <cstdlib>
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
    // Commands of their own, without a window, a display or a word to a
    // running instance.
    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.mode) {
    case CommandLine::HELP:
        std::fputs(COMMAND_LINE_USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::VERSION:
        std::printf("%s\n", COMMAND_LINE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::REFUSED:
        std::fprintf(stderr, "ringtrak: %s. ringtrak --help lists the options.\n",
                     commandLine.why.c_str());
        return COMMAND_LINE_REFUSED;
    case CommandLine::IMPORT:
        return importCommand(commandLine.file.c_str());
    case CommandLine::HISTORY:
        return runHistoryCommand(argc, argv);
    case CommandLine::CONTACTS:
        return runContactsCommand(argc, argv);
    case CommandLine::MONITOR:
        break;
    }
    // The desktop groups the window with the launcher of this desktop entry.
    (void)DskSetApplicationId(RINGTRAK_APP_ID);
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
