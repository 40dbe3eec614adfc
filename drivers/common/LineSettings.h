// Settings of a line bridge: the environment first, then the file
// "ringtrak-line.conf" beside the module, KEY=VALUE lines.
#ifndef RINGTRAK_DRIVERS_LINE_SETTINGS_H
#define RINGTRAK_DRIVERS_LINE_SETTINGS_H

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

class LineSettings {
public:
    static constexpr const char* FileName = "ringtrak-line.conf";

    // Reads the file beside the module that holds this code; a missing file
    // is no settings at all.
    static LineSettings load();
    // Blank lines and lines starting with '#' are ignored; so is a line
    // without '=' or without a key, which keeps a damaged file usable.
    static LineSettings parse(std::string_view text);

    // A variable that is set and not empty wins over the file.
    [[nodiscard]] std::optional<std::string> value(const char* key) const;
    // A value that is not a whole number in [low, high] counts as unset.
    [[nodiscard]] long number(const char* key, long fallback, long low, long high) const;
    // The longest pause between reconnection attempts: 30 s, or less for tests.
    [[nodiscard]] std::chrono::milliseconds reconnectMax() const;

    // The directory of the module that holds this code, found through the
    // dynamic loader; empty when it cannot be found.
    static std::string moduleDirectory();

private:
    std::map<std::string, std::string, std::less<>> file;
};

} // namespace bridge

#endif
