// Settings of a line bridge: the environment first, then the file
// "ringtrak-line.conf" beside the module, KEY=VALUE lines, then what the
// program handed over through API_MANUFACTURER (the user's choice in its
// Line dialog), in the same form.
#ifndef RINGTRAK_DRIVERS_LINE_SETTINGS_H
#define RINGTRAK_DRIVERS_LINE_SETTINGS_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

class LineSettings {
public:
    static constexpr const char* FileName = "ringtrak-line.conf";
    // The API_MANUFACTURER function that hands the program's settings over;
    // its data is a NUL-terminated text of KEY=VALUE lines.
    static constexpr uint16_t ProgramSettingsFunction = 0x5253;

    // Any thread: replaces what the program handed over; counts from the
    // next load(). The text is copied.
    static void setProgramSettings(std::string_view text);
    // The driver's API_MANUFACTURER: takes the program's settings and
    // answers 0, or answers 0x1004 for any other function.
    static uint16_t manufacturerFunction(uint16_t function, const void* data);

    // Reads the file beside the module that holds this code, and takes what
    // the program handed over; a missing file is no settings at all.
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
    using Values = std::map<std::string, std::string, std::less<>>;
    static Values parseValues(std::string_view text);

    Values file;
    Values program;
};

} // namespace bridge

#endif
