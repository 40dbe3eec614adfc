/*
 * Decides at each ring who makes the sound: announce sets the notification's sound hints, then the
 * posted job plays the sound itself unless it is off or the notifier will play it. Both steps use
 * one reading of the settings.
 */
#include "calls/SoundSink.h"

SoundSink::SoundSink(Settings settings, Problems& problems)
    : SoundSink(std::move(settings), problems, Speaker()) {}

SoundSink::SoundSink(Settings settings, Problems& problems, Speaker speaker)
    : settings(std::move(settings)), problems(problems), speaker(std::move(speaker)) {
    // Announced at the start, so that hints are set before the first ring. The member is read
    // because the parameter of the same name has been moved from.
    announce(this->settings ? this->settings() : AlertSettings::Alerts{});
}

void SoundSink::announce(const AlertSettings::Alerts& alerts) {
    using Alerts = AlertSettings::Alerts;
    static_cast<void>(DskSetNotificationSound(
        CATEGORY, alerts.sound == Alerts::SOUND_OFF ? nullptr : EVENT,
        alerts.sound == Alerts::SOUND_FILE ? alerts.soundFile.c_str() : nullptr));
}

void SoundSink::callRang(const CallReport& call) {
    if (call.blocked) {
        return;
    }
    errands.post([this] {
        const AlertSettings::Alerts alerts = settings ? settings() : AlertSettings::Alerts{};
        // Kept as the settings are now, for the next ring's notification.
        announce(alerts);
        // The notifier is asked only when notifications are on; without them no notification would
        // carry the sound.
        if (alerts.sound == AlertSettings::Alerts::SOUND_OFF ||
            (alerts.notifications && speaker.notifierPlays())) {
            return;
        }
        const bool file = alerts.sound == AlertSettings::Alerts::SOUND_FILE;
        // A failure is said once in the sink's life, but later rings still try to play.
        if (speaker.play(EVENT, file ? alerts.soundFile.c_str() : nullptr) != NO_ERROR &&
            !saidNoSound) {
            saidNoSound = true;
            problems.say(file ? "the sound " + alerts.soundFile + " could not be played"
                              : std::string("the ringing sound could not be played: no sound "
                                            "device, or no sound theme that has it"));
        }
    });
}
