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
    // the bus and the player and writes the settings, with every action on,
    // or (on false) every action off, so that the desktop alone can be
    // measured against it. Empty when all is done, else why not.
    std::string start(bool on = true) { return start(on, on, on); }
    // Only those chosen on: to tell what each action costs.
    std::string start(bool players, bool sound, bool command);
    // The player's playback status ("Playing", "Paused"), asked on a bus
    // connection of the benchmark's own; "" when it does not answer. The
    // benchmark's thread.
    std::string playerStatus();

private:
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<MediaPlayer> player;
};

} // namespace bench
