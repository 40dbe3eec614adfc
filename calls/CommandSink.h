#pragma once
// The user's own command as a sink: at each ring and each end of a call it
// is run with the call's fields in its environment (RINGTRAK_EVENT "ring" or
// "end", RINGTRAK_NUMBER as the log shows it, RINGTRAK_E164, RINGTRAK_CALLER,
// RINGTRAK_SLOT, RINGTRAK_ALIAS, RINGTRAK_LINE, RINGTRAK_TIME, and at the
// end RINGTRAK_OUTCOME, RINGTRAK_RING_SECONDS, RINGTRAK_TALK_SECONDS,
// RINGTRAK_ANSWERED_BY) and the call's JSON as the publisher sends it on
// standard input. A blocked call runs nothing.
//
// The settings are asked at each event, so that Options takes effect at
// the next call. The sink only queues: a thread of its own (Errands) reads
// the settings and makes each run, which the command runner's own process
// starts (CommandLauncher), so the desk may call it on the monitor thread.

#include "calls/CallSink.h"
#include "calls/CommandLauncher.h"
#include "calls/Errands.h"
#include "calls/Problems.h"
#include "settings/AlertSettings.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class CommandSink : public CallSink {
public:
    using Settings = std::function<AlertSettings::Alerts()>;

    // problems hears a run that failed, a command that cannot be split, and
    // runs left out.
    // runner: the command runner program; empty: found where modules are.
    CommandSink(Settings settings, Problems& problems, std::string runner = {});

    void callRang(const CallReport& call) override;
    void callEnded(const CallEnd& end) override;

    // Waits until every run handed so far has ended.
    void settle() {
        errands.settle();
        runner.settle();
    }
    // The runner's process id; 0 while none runs.
    int runnerProcess() { return runner.runnerProcess(); }

private:
    // The errands' thread.
    void rang(const CallReport& call);
    void ended(const CallEnd& end);
    void launch(const AlertSettings::Alerts& alerts, std::vector<std::string> environment,
                std::string input, const std::string& what);

    Settings settings;
    Problems& problems;
    // The errands' thread alone: the command last refused, said once, and
    // the JSON's id of each call still ringing, by PLCI.
    std::string refused;
    std::map<int, std::string> ids;
    unsigned long counter = 0;
    // The errands go first, handing the runner what they still make; then
    // the runner ends what runs.
    CommandLauncher runner;
    Errands errands;
};
