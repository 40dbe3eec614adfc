#pragma once
// Whether calls are shown as desktop notifications: a setting the user
// switches in Options, stored as "[ALERTS] NOTIFICATIONS=on|off" so that it
// reads well in the settings file. Missing or anything but "off" means on:
// a hand-edited typo must not silence the calls.

#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

namespace AlertSettings {

constexpr const char* APP = Sections::ALERTS;
constexpr const char* NOTIFICATIONS = "NOTIFICATIONS";

// settings may be null (no settings file): then on.
BOOL notificationsWanted(OProfile* settings);
// FALSE when the settings file could not be written.
BOOL storeNotificationsWanted(OProfile* settings, BOOL wanted);

} // namespace AlertSettings
