#pragma once
// What a call sets off on the desktop, as the user reads and edits it in the
// settings file's [ALERTS] section:
//   NOTIFICATIONS=on|off   a desktop notification per call (default on)
//   PAUSE_MEDIA=1|0        media players pause while a call rings (default 1)
//   SOUND=0|1|<file>       no sound, the theme's ringing sound, or this file
//   COMMAND=<program and arguments>   run at each ring and each end
//   COMMAND_TIMEOUT=<seconds>         a command still running is ended (10)
// A switch is off only when it says so ("off", "0"): a hand-edited typo
// must not silence the calls.

#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

#include <optional>
#include <string>
#include <vector>

namespace AlertSettings {

constexpr const char* APP = Sections::ALERTS;
constexpr const char* NOTIFICATIONS = "NOTIFICATIONS";
// The command a missed call's "Call back" runs instead of the desktop's
// handler for tel: links: "[ALERTS] CALL_BACK=/usr/local/bin/dial %u". Words are
// parted by blanks, "..." keeps blanks in one; %u stands for the tel: link,
// %n for the E.164 number; without either the link is the last argument.
// It is run as it stands, never through a shell.
constexpr const char* CALL_BACK = "CALL_BACK";
constexpr const char* PAUSE_MEDIA = "PAUSE_MEDIA";
constexpr const char* SOUND = "SOUND";
constexpr const char* COMMAND = "COMMAND";
constexpr const char* COMMAND_TIMEOUT = "COMMAND_TIMEOUT";

// A command's time from 1 s to an hour; anything else is the default.
constexpr int DEFAULT_COMMAND_TIMEOUT = 10;
constexpr int MOST_COMMAND_TIMEOUT = 3600;

struct Alerts {
    enum Sound { SOUND_OFF, SOUND_THEME, SOUND_FILE };

    bool notifications = true;
    bool pauseMedia = true;
    Sound sound = SOUND_OFF;
    // SOUND_FILE: the file the user chose.
    std::string soundFile;
    // As the user wrote it; empty: none.
    std::string command;
    int commandTimeout = DEFAULT_COMMAND_TIMEOUT;
};

// settings may be null (no settings file): then the defaults. Any thread:
// the profile keeps its own lock.
Alerts read(OProfile* settings);
// FALSE when the settings file could not be written.
BOOL store(OProfile* settings, const Alerts& alerts);

// The words of a command line, split without a shell: blanks part the words,
// double quotes hold a word with blanks, and inside them \" is a quote and
// \\ a backslash (any other backslash is itself). Nothing else is special:
// no variables, no field codes. None, with why set, for a quote left open;
// an empty list for a line of blanks.
std::optional<std::vector<std::string>> commandWords(const std::string& line,
                                                     std::string* why = nullptr);

// The old single switch, which the notifications read as they go.
BOOL notificationsWanted(OProfile* settings);
BOOL storeNotificationsWanted(OProfile* settings, BOOL wanted);

// The words of CALL_BACK; empty when it is unset or blank: the desktop's
// handler then dials.
std::vector<std::string> callBackCommand(OProfile* settings);

} // namespace AlertSettings
