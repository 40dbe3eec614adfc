// The line: which driver module is loaded, what it is handed, how it is
// started anew when the user chooses another, and what it says of itself.

#include "app/MainWindow.h"

#include "capi/CapiLineState.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "dialogs/LineChoice.h"
#include "lib/base/OVioException.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::string textOf(const OString& s) {
    return s.getText() ? s.getText() : "";
}

} // namespace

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
            showLine(LineChoice::loadFailure(module, e.errorCode, textOf(e.text)).c_str());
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
        if (stopFlag) {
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
        monitorStarted = true;
        if (!monitorThread.start()) {
            monitorStarted = false;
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
    stopFlag = TRUE;
    capiSignal.post();
    if (monitorStarted) {
        monitorThread.wait();
        monitorStarted = false;
    }
    if (OCapi11* binding = capi.exchange(nullptr)) {
        if (binding->applId) {
            binding->release();
        }
        delete binding;
    }
    stopFlag = FALSE;
    {
        std::lock_guard guard(lineLock);
        shownState = CapiLineState::NONE;
        shownWhat = "";
        shownReason = "";
        stateText = "";
    }
    lineOnly = true;
    if (!startupThread.start()) {
        lineOnly = false;
        showLine("ERROR: the start-up thread could not be started.");
    }
}

void MainWindow::showLineState(const CapiLineState& state) {
    if (state.state == CapiLineState::NONE) {
        return;
    }
    std::lock_guard guard(lineLock);
    // A line that fails again for another reason says nothing new; a
    // connected line gives a reason only for news (calls it lost).
    if (state.state == shownState && textOf(state.what) == textOf(shownWhat) &&
        (state.state != CapiLineState::CONNECTED || textOf(state.reason) == textOf(shownReason))) {
        return;
    }
    shownState = state.state;
    shownWhat = state.what;
    shownReason = state.reason;
    stateText = ("Line: " + textOf(state.describe())).c_str();
    stampLine(line);
    line.append(stateText);
    showCurrentLine();
}

std::string MainWindow::lineName() {
    {
        std::lock_guard guard(lineLock);
        if (!textOf(shownWhat).empty()) {
            return textOf(shownWhat);
        }
    }
    // A driver that reports no line state says only its class.
    OCapi11* binding = capi.load();
    return binding ? binding->manufacturerName() : "";
}

bool MainWindow::lineListening() {
    std::lock_guard guard(lineLock);
    // A driver that says nothing of its line is taken at its word that it
    // listens.
    return monitorStarted && !stopFlag &&
           (shownState == CapiLineState::CONNECTED || shownState == CapiLineState::NONE);
}

OString MainWindow::lineStateText() {
    std::lock_guard guard(lineLock);
    return stateText;
}
