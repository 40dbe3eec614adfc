#pragma once
// Media players as a sink: the players that play when a call rings are
// paused, and stay so while it rings and while it is talked; when the last
// such call ends, those that are still paused play again. A player the user
// started or stopped meanwhile is left as the user left it. A blocked call
// pauses nothing, nor does a call the line cannot end (it has no id).
//
// Everything is done on a thread of the sink's own (Errands), the settings
// asked at each ring there too: the sink itself only queues, so the desk
// may call it on the monitor thread.

#include "calls/CallSink.h"
#include "calls/Errands.h"
#include "calls/Problems.h"
#include "platform/desktop/DskMedia.h"
#include "settings/AlertSettings.h"

#include <functional>
#include <set>
#include <vector>

class MediaSink : public CallSink {
public:
    using Settings = std::function<AlertSettings::Alerts()>;
    // The desktop's players; a test gives its own.
    struct Players {
        std::function<APIRET(HDSKPAUSED*)> pause = [](HDSKPAUSED* paused) {
            return DskPausePlayers(paused, nullptr);
        };
        std::function<void(HDSKPAUSED)> resume = [](HDSKPAUSED paused) {
            static_cast<void>(DskResumePlayers(paused, nullptr));
        };
    };

    MediaSink(Settings settings, Problems& problems);
    MediaSink(Settings settings, Problems& problems, Players players);
    // Plays again what it paused.
    ~MediaSink() override;

    void callRang(const CallReport& call) override;
    void callEnded(const CallEnd& end) override;

    // Waits until the players were told everything handed so far.
    void settle() { errands.settle(); }

private:
    Settings settings;
    Problems& problems;
    Players players;
    // The errands' thread alone: the calls that paused, by PLCI, and what
    // their pauses stopped.
    std::set<int> open;
    std::vector<HDSKPAUSED> held;
    bool saidNoBus = false;
    // Last: its jobs are done before the rest goes.
    Errands errands;
};
