#pragma once
// Real media players of a test's own: mpv with its MPRIS plugin on a
// DesktopSession's private bus, playing (or paused on) a short sound the
// test writes, with no audio device (--ao=null). Tests skip when mpv or the
// plugin is missing (scripts/install-deps.sh installs them).

#include "tests/support/DesktopSession.h"

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

class MediaPlayer {
public:
    // Starts mpv on the session's bus and waits until it is there: playing,
    // or paused when paused is set. ok() false when it did not come.
    MediaPlayer(const DesktopSession& session, const std::string& dir, bool paused = false);
    // Ends it, by its process id, unless it was ended.
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    bool ok() const { return !busName.empty(); }
    // Its unique name on the bus.
    const std::string& name() const { return busName; }
    // "Playing", "Paused", "Stopped", or "" when it does not answer.
    std::string status() const;
    // Waits until status() is this, within a generous limit.
    bool waitFor(const std::string& wanted) const;
    // What a user does at the player.
    void play() const { tell("Play"); }
    void pause() const { tell("Pause"); }
    // The player goes away at once (SIGKILL), as a crash would.
    void vanish();

    // Why players cannot be had on this machine; empty when they can.
    static std::string missing();
    // The sound file, written once into dir.
    static std::string soundFile(const std::string& dir);

private:
    void tell(const std::string& method) const;

    const DesktopSession& session;
    pid_t pid = -1;
    // The player's unique name on the bus.
    std::string busName;
};
