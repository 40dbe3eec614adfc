#include "app/CallStation.h"

#include "calls/CallMonitor.h"
#include "calls/CommandSink.h"
#include "calls/HistorySink.h"
#include "calls/MediaSink.h"
#include "calls/PublishSink.h"
#include "calls/SoundSink.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"

CallStation::CallStation(Problems::StatusLine statusLine, Problems::StatusLine loggedLine)
    : news(std::move(statusLine)), publisherNews(std::move(loggedLine)),
      monitorThread(this, &CallStation::monitor, 65535, TRUE) {}

CallStation::~CallStation() {
    stopLine();
    stopSinks();
}

void CallStation::startSinks(const std::string& historyFile, const std::string& logFile,
                             std::optional<PublishSettings> publish, CallDesk::Sources from) {
    sources = std::move(from);
    historySink = std::make_unique<HistorySink>(historyFile, logFile, news, sources.plan);
    if (publish) {
        publishSink = std::make_unique<PublishSink>(std::move(*publish), publisherNews);
    }
}

void CallStation::startAlerts(std::function<AlertSettings::Alerts()> settings) {
    mediaSink = std::make_unique<MediaSink>(settings, desktopLacks);
    soundSink = std::make_unique<SoundSink>(settings, desktopLacks);
    commandSink = std::make_unique<CommandSink>(settings, publisherNews);
}

bool CallStation::startMonitor(CallSink& window, CallSink& lastCalls) {
    OCapi11* line = adopted.load();
    deskLine = CallDesk::lineOf(*line);
    desk = std::make_unique<CallDesk>(*deskLine, sources, news);
    // The log first, as always: a call is in the log before anything else
    // has it.
    desk->addSink(logSink, "log");
    // The window and the list only post: no lane of their own to wait for.
    desk->addSink(window, "window", true);
    if (publishSink) {
        desk->addSink(*publishSink, "publisher");
    }
    if (historySink) {
        desk->addSink(*historySink, "history");
    }
    desk->addSink(lastCalls, "list of last calls", true);
    // What a ring sets off comes last. Each only queues for a thread of its
    // own, so it is called on the monitor thread: a lane's wake-up for each
    // event would keep the monitor from the next call for longer.
    if (mediaSink) {
        desk->addSink(*mediaSink, "media players", true);
    }
    if (soundSink) {
        desk->addSink(*soundSink, "sound", true);
    }
    if (commandSink) {
        desk->addSink(*commandSink, "command", true);
    }
    monitorStarted = true;
    if (!monitorThread.start()) {
        monitorStarted = false;
        return false;
    }
    return true;
}

int CallStation::monitor() {
    CallMonitor::run(*adopted.load(), *desk, stop);
    return 0;
}

void CallStation::stopMonitor() {
    stop = TRUE;
    capiSignal.post();
    if (monitorStarted) {
        monitorThread.wait();
        monitorStarted = false;
    }
    desk.reset();
    deskLine.reset();
}

void CallStation::releaseBinding() {
    if (OCapi11* line = adopted.exchange(nullptr)) {
        // Only a registration that exists is released.
        if (line->applId) {
            line->release();
        }
        delete line;
    }
}

void CallStation::stopSinks() {
    news.quiet();
    publisherNews.quiet();
    historySink.reset();
    publishSink.reset();
    mediaSink.reset();
    soundSink.reset();
    commandSink.reset();
}
