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

std::vector<std::string> callBackCommand(OProfile* settings) {
    std::vector<std::string> words;
    OString value;
    if (!settings || !settings->queryText(APP, CALL_BACK, value) || !value.getText()) {
        return words;
    }
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char* c = value.getText(); *c; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (*c == ' ' || *c == '\t')) {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

} // namespace AlertSettings
