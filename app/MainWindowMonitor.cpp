// The window's side of the call path: the sinks made at start-up, the desk
// of each run of a line with the sinks in their order, and the monitor
// thread that feeds it.

#include "app/MainWindow.h"

#include "calls/CallMonitor.h"
#include "calls/HistorySink.h"
#include "calls/PublishSink.h"
#include "capi/OCapi11.h"
#include "dialogs/LogLastDlg.h"
#include "settings/FileSettings.h"
#include "settings/NetworkSettings.h"

int MainWindow::monitor() {
    CallMonitor::run(*capi.load(), *desk, stopFlag);
    return 0;
}

void MainWindow::startSinks(const OString& logName) {
    const OString fileName = FileSettings::read(profile).historyFile(places);
    historySink = std::make_unique<HistorySink>(fileName.getText(),
                                                logName.getText() ? logName.getText() : "",
                                                problems, [this] { return numberPlan(); });
    if (PublishSettings settings = NetworkSettings::read(&profile); settings.enabled) {
        publishSink = std::make_unique<PublishSink>(std::move(settings), problems);
    }
}

void MainWindow::stopSinks() {
    // The window goes: what the history and the publisher still say goes to
    // standard error only.
    problems.quiet();
    historySink.reset();
    publishSink.reset();
}

void MainWindow::openDesk(OCapi11& binding) {
    deskLine = CallDesk::lineOf(binding);
    CallDesk::Sources sources;
    sources.book = [this] { return phonebook.load(); };
    sources.plan = [this] { return numberPlan(); };
    desk = std::make_unique<CallDesk>(*deskLine, std::move(sources), problems);
    // The log first, as always: a call is in the log before anything else
    // has it.
    desk->addSink(logSink, "log");
    desk->addSink(*this, "window");
    if (publishSink) {
        desk->addSink(*publishSink, "publisher");
    }
    if (historySink) {
        desk->addSink(*historySink, "history");
    }
    desk->addSink(*lastCalls, "list of last calls");
}

void MainWindow::closeDesk() {
    desk.reset();
    deskLine.reset();
}
