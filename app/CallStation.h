#pragma once
// The program's call side, apart from the window: the line's binding once
// the window adopted it, the monitor thread, the desk of each run of the
// line and the sinks that outlive it (log, publisher, history). The window
// starts and stops it and is one of its sinks.
//
// Threads: the start-up thread starts the sinks and the monitor; the main
// thread stops them. The binding is published through an atomic pointer
// once it is complete; stopFlag is atomic; the rest belongs to whoever
// starts or stops, which never happens at once (a restart waits for the
// start-up thread first).

#include "calls/CallDesk.h"
#include "calls/LogSink.h"
#include "calls/Problems.h"
#include "lib/base/OThread.h"
#include "publish/PublishSettings.h"
#include "settings/AlertSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CommandSink;
class HistorySink;
class MediaSink;
class OCapi11;
class PublishSink;
class SoundSink;

class CallStation {
public:
    // statusLine shows the sinks' problems; loggedLine shows and logs the
    // publisher's news, which the log keeps as it keeps every line the
    // window shows of the network.
    CallStation(Problems::StatusLine statusLine, Problems::StatusLine loggedLine);
    CallStation(const CallStation&) = delete;
    CallStation& operator=(const CallStation&) = delete;
    // Stops the line and the sinks.
    ~CallStation();

    LogSink& log() { return logSink; }
    Problems& problems() { return news; }
    // Set to stop the monitor, and a start-up under way; any thread.
    std::atomic<BOOL>& stopFlag() { return stop; }

    // Start-up thread, once: the history's sink (reading the log into a new
    // history) and, when publishing is on, the publisher's.
    void startSinks(const std::string& historyFile, const std::string& logFile,
                    std::optional<PublishSettings> publish, CallDesk::Sources sources);

    // Start-up thread, once, after startSinks: what a ring sets off (media
    // players paused, a sound, the user's command), each asking settings at
    // every call. The command's failures are shown and logged; what the
    // desktop lacks goes to standard error.
    void startAlerts(std::function<AlertSettings::Alerts()> settings);

    // The monitor runs and has not been asked to stop; any thread.
    bool monitoring() const { return monitorStarted && !stop; }
    // The adopted binding, or null; any thread.
    OCapi11* binding() const { return adopted.load(); }
    // Main thread, or the start-up thread when the window has none.
    void adopt(OCapi11* binding) { adopted.store(binding); }

    // Start-up thread: the desk of the adopted binding with the sinks in
    // their order (the log, the window, the publisher, the history, the
    // list of last calls, the alerts), then the monitor. FALSE when the monitor thread
    // could not be started.
    bool startMonitor(CallSink& window, CallSink& lastCalls);
    // Main thread: stops the monitor, closes the desk and releases the
    // binding; stopFlag is left set.
    void stopLine() {
        stopMonitor();
        releaseBinding();
    }
    // The two halves of stopLine.
    void stopMonitor();
    void releaseBinding();
    // After the last line: stores what is queued, says offline, ends both
    // sinks. What they still say goes to standard error only.
    void stopSinks();

private:
    int monitor();

    Problems news;
    Problems publisherNews;
    // What the desktop lacks for the alerts (a session bus, a sound device)
    // goes to standard error only, as the notifications' lack does: said at
    // a ring on the status line, it would take the caller's place there.
    Problems desktopLacks;
    LogSink logSink;
    std::atomic<BOOL> stop{FALSE};
    std::atomic<OCapi11*> adopted{nullptr};
    CallDesk::Sources sources;
    std::unique_ptr<HistorySink> historySink;
    std::unique_ptr<PublishSink> publishSink;
    std::unique_ptr<MediaSink> mediaSink;
    std::unique_ptr<SoundSink> soundSink;
    std::unique_ptr<CommandSink> commandSink;
    // One per run of a line: made before the monitor starts, gone after it.
    std::unique_ptr<CallDesk::Line> deskLine;
    std::unique_ptr<CallDesk> desk;
    OThread<CallStation> monitorThread;
    std::atomic<bool> monitorStarted{false};
};
