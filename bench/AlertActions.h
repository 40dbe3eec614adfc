#pragma once
// Every action a ring sets off, switched on for a benchmark: a private
// session bus of the run's own with a media player (mpv) that plays, and in
// the program's settings [ALERTS] PAUSE_MEDIA=1, SOUND=1 and a command
// (/bin/true) at each ring and end. Nothing reaches the user's own bus.

#include <memory>
#include <string>

class DesktopSession;
class MediaPlayer;

namespace bench {

class AlertActions {
public:
    AlertActions();
    ~AlertActions();

    // In runWithProgram's prepare, once the run's folders are set: starts
    // the bus and the player and writes the settings. Empty when all is on,
    // else why not.
    std::string start();
    // The player's playback status ("Playing", "Paused"), asked on a bus
    // connection of the benchmark's own; "" when it does not answer. The
    // benchmark's thread.
    std::string playerStatus();

private:
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<MediaPlayer> player;
};

} // namespace bench
