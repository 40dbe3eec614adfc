#pragma once
// A sound at each ring, where the user wants one: the sound theme's
// "phone-incoming-call" event, or a file of the user's. The ringing
// notification carries the sound where the notification server plays
// sounds itself (so the desktop's own sound settings rule it); else the
// sink plays it through libcanberra. A blocked call makes no sound.
//
// The settings are read and the sound played on a thread of the sink's own
// (Errands): never on the monitor thread, and the sink itself only queues,
// so the desk may call it on the monitor thread.

#include "calls/CallSink.h"
#include "calls/Errands.h"
#include "calls/Problems.h"
#include "platform/desktop/DskMedia.h"
#include "settings/AlertSettings.h"

#include <functional>
#include <string>

class SoundSink : public CallSink {
public:
    using Settings = std::function<AlertSettings::Alerts()>;
    static constexpr const char* EVENT = "phone-incoming-call";
    // The ringing notification's category, which carries the sound hints.
    static constexpr const char* CATEGORY = "call.incoming";

    // The desktop's sound services; a test gives its own.
    struct Speaker {
        std::function<bool()> notifierPlays = [] { return DskNotifierPlaysSound() != FALSE; };
        std::function<APIRET(const char* event, const char* file)> play =
            [](const char* event, const char* file) { return DskPlaySound(event, file); };
    };

    SoundSink(Settings settings, Problems& problems);
    SoundSink(Settings settings, Problems& problems, Speaker speaker);

    void callRang(const CallReport& call) override;

    void settle() { errands.settle(); }

    // Gives the ringing notifications the sound hints these settings want.
    static void announce(const AlertSettings::Alerts& alerts);

private:
    Settings settings;
    Problems& problems;
    Speaker speaker;
    bool saidNoSound = false;
    Errands errands;
};
