/*
 * Translates alert choices between the profile's text entries under APP and an Alerts value, and
 * splits command lines into words. Reading goes through one helper that turns an unavailable entry
 * into nullopt, so each setting picks its own fallback. Writing goes through a second helper,
 * which takes text that the reading side understands. The profile is passed into each call and no
 * state is kept here between calls.
 */
#include "settings/AlertSettings.h"

#include <cstdlib>
#include <cstring>

namespace AlertSettings {

namespace {

constexpr const char* OFF = "off";
constexpr const char* ON = "on";

// A null profile, a failed query and a null text all give nullopt, so callers need no checks of
// their own.
std::optional<std::string> text(OProfile* settings, const char* key) {
    OString value;
    if (!settings || !settings->queryText(APP, key, value) || !value.getText()) {
        return std::nullopt;
    }
    return std::string(value.getText());
}

// The match is exact, so "OFF" does not switch anything off. A missing entry gives false, which
// leaves notifications and the media pause on by default.
bool switchedOff(const std::optional<std::string>& value) {
    return value && (*value == OFF || *value == "0");
}

BOOL write(OProfile* settings, const char* key, const std::string& value) {
    return settings && settings->writeData(APP, key, value.data(), value.size());
}

} // namespace

Alerts read(OProfile* settings) {
    Alerts alerts;
    alerts.notifications = !switchedOff(text(settings, NOTIFICATIONS));
    alerts.pauseMedia = !switchedOff(text(settings, PAUSE_MEDIA));
    // A missing, empty, "0" or "off" entry keeps the sound that a new Alerts starts with; text
    // other than "1" or "on" is taken as a file name.
    if (const auto sound = text(settings, SOUND); sound && !sound->empty() && !switchedOff(sound)) {
        if (*sound == "1" || *sound == ON) {
            alerts.sound = Alerts::SOUND_THEME;
        } else {
            alerts.sound = Alerts::SOUND_FILE;
            alerts.soundFile = *sound;
        }
    }
    alerts.command = text(settings, COMMAND).value_or("");
    if (const auto timeout = text(settings, COMMAND_TIMEOUT)) {
        char* end = nullptr;
        const long seconds = std::strtol(timeout->c_str(), &end, 10);
        // The whole text must be a number: "30s" stops at the s and is dropped. The range is
        // checked as a long, before the cast to int.
        if (end != timeout->c_str() && *end == '\0' && seconds >= 1 &&
            seconds <= MOST_COMMAND_TIMEOUT) {
            alerts.commandTimeout = static_cast<int>(seconds);
        }
    }
    return alerts;
}

BOOL store(OProfile* settings, const Alerts& alerts) {
    std::string sound = "0";
    if (alerts.sound == Alerts::SOUND_THEME) {
        sound = "1";
    } else if (alerts.sound == Alerts::SOUND_FILE && !alerts.soundFile.empty()) {
        sound = alerts.soundFile;
    }
    // The chain stops at the first failed write, so entries before it are already stored.
    return write(settings, NOTIFICATIONS, alerts.notifications ? ON : OFF) &&
           write(settings, PAUSE_MEDIA, alerts.pauseMedia ? "1" : "0") &&
           write(settings, SOUND, sound) && write(settings, COMMAND, alerts.command) &&
           write(settings, COMMAND_TIMEOUT, std::to_string(alerts.commandTimeout));
}

std::optional<std::vector<std::string>> commandWords(const std::string& line, std::string* why) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from the word's text so that "" counts as an empty word.
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash escapes only inside quotes and only before a quote or another backslash,
            // so "C:\dir" keeps its backslash.
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        if (why) {
            *why = "a double quote is not closed";
        }
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

BOOL notificationsWanted(OProfile* settings) {
    return read(settings).notifications ? TRUE : FALSE;
}

BOOL storeNotificationsWanted(OProfile* settings, BOOL wanted) {
    return write(settings, NOTIFICATIONS, wanted ? ON : OFF);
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
    // Unlike commandWords, a backslash is an ordinary character here, and an unclosed quote runs
    // to the end of the text.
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
