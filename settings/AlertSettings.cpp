#include "settings/AlertSettings.h"

#include <cstring>

namespace AlertSettings {

namespace {
constexpr const char* OFF = "off";
constexpr const char* ON = "on";
} // namespace

BOOL notificationsWanted(OProfile* settings) {
    OString value;
    if (!settings || !settings->queryText(APP, NOTIFICATIONS, value)) {
        return TRUE;
    }
    const char* text = value.getText();
    return !(text && std::strcmp(text, OFF) == 0);
}

BOOL storeNotificationsWanted(OProfile* settings, BOOL wanted) {
    const char* value = wanted ? ON : OFF;
    return settings && settings->writeData(APP, NOTIFICATIONS, value, std::strlen(value));
}

} // namespace AlertSettings
