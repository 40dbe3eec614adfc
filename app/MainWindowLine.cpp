// The line: which driver module is loaded, what it is handed, how it is
// started anew when the user chooses another, and what it says of itself.

#include "app/MainWindow.h"

#include "capi/CapiLineState.h"
#include "capi/OCapi11.h"
#include "dialogs/LogLastDlg.h"
#include "lib/base/OVioException.h"
#include "settings/LineChoice.h"

#include <cstdlib>
#include <mutex>
#include <string>

void MainWindow::startLine() {
    const LineChoice choice = LineChoice::read(profile);
    const std::string module =
        choice.moduleName(app->modulePath() ? app->modulePath() : "", std::getenv("LIBPATH"));
    if (module.empty()) {
        showLine("ERROR: no driver module is chosen (see Line in the menu).");
        return;
    }
    try {
        OCapi11* binding = nullptr;
        try {
            binding = new OCapi11(module.c_str());
        } catch (OException& e) {
            // The module searched as always keeps the system's own report;
            // one the user chose is named with the reason.
            if (module == "CAPI") {
                throw;
            }
            showLine(LineChoice::loadFailure(module, e.errorCode, e.text.safeText()).c_str());
            return;
        }
        if (!WinSendMsg(hwndClient, WM_ADOPTBINDING, MPFROMP(binding), 0)) {
            adoptBinding(binding);
        }
        // A driver that takes no settings answers so; it has its own.
        (void)binding->handOverSettings(choice.driverSettings().c_str());
        binding->registerApplication();
        // The driver's answer to the listen request comes as a message, if at all.
        binding->listen(FALSE);
        if (station.stopFlag()) {
            return;
        }
        // Said before the monitor runs, so that what the driver says of its
        // line follows it in the log.
        {
            std::lock_guard guard(lineLock);
            stampLine(line);
            line.append("ISDN-Interface started for ");
            line.append(binding->manufacturerName());
            line.append("!");
            showCurrentLine();
        }
        if (!station.startMonitor(*this, *lastCalls)) {
            showLine("ERROR: the monitor thread could not be started.");
        }
    } catch (OException& e) {
        showLine(e.text.getText());
    }
}

void MainWindow::restartLine() {
    // A start still under way ends first: it may be building the binding
    // that is about to be replaced.
    startupThread.wait();
    station.stopLine();
    station.stopFlag() = FALSE;
    lineState = CapiLineState::NONE;
    lineOnly = true;
    if (!startupThread.start()) {
        lineOnly = false;
        showLine("ERROR: the start-up thread could not be started.");
    }
}

bool MainWindow::lineListening() {
    // A driver that says nothing of its line is taken at its word that it
    // listens.
    const int state = lineState;
    return station.monitoring() &&
           (state == CapiLineState::CONNECTED || state == CapiLineState::NONE);
}
