#pragma once
// Whether calls are shown as desktop notifications: a setting the user
// switches in Options, stored as "[ALERTS] NOTIFICATIONS=on|off" so that it
// reads well in the settings file. Missing or anything but "off" means on:
// a hand-edited typo must not silence the calls.

#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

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

// settings may be null (no settings file): then on.
BOOL notificationsWanted(OProfile* settings);
// FALSE when the settings file could not be written.
BOOL storeNotificationsWanted(OProfile* settings, BOOL wanted);

// The words of CALL_BACK; empty when it is unset or blank: the desktop's
// handler then dials.
std::vector<std::string> callBackCommand(OProfile* settings);

} // namespace AlertSettings
