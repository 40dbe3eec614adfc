/*
 * Collects KEY=VALUE settings from three sources and looks them up in order of rank. load() parses
 * the text the program handed over and the file beside the module into two separate maps; value()
 * asks the environment first, then the file, then the program's text. The program's text is shared
 * by the whole process and guarded by programLock(), while a loaded object is a snapshot that
 * later changes do not touch.
 */
#include "drivers/common/LineSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sstream>

namespace bridge {

namespace {

std::string_view trim(std::string_view s) {
    const char* space = " \t\r";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Function-local statics are built on first use, so the lock and the text are ready even for a
// call made during static initialization.
std::mutex& programLock() {
    static std::mutex lock;
    return lock;
}

std::string& programText() {
    static std::string text;
    return text;
}

} // namespace

void LineSettings::setProgramSettings(std::string_view text) {
    std::lock_guard guard(programLock());
    programText() = std::string(text);
}

uint16_t LineSettings::manufacturerFunction(uint16_t function, const void* data) {
    constexpr uint16_t WrongCommand = 0x1004;
    // More would be no settings a person wrote.
    constexpr size_t MostText = 65536;
    if (function != ProgramSettingsFunction || !data)
        return WrongCommand;
    const char* text = static_cast<const char*>(data);
    // strnlen stops at the NUL or after 65536 bytes, whichever comes first, so longer text is cut
    // there.
    setProgramSettings(std::string_view(text, strnlen(text, MostText)));
    return 0;
}

std::string LineSettings::moduleDirectory() {
    Dl_info info{};
    // Looking up the address of a function in this module yields the path of the file the loader
    // mapped it from.
    if (dladdr(reinterpret_cast<void*>(&LineSettings::moduleDirectory), &info) == 0 ||
        !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

LineSettings LineSettings::load() {
    LineSettings settings;
    {
        std::lock_guard guard(programLock());
        // Parsed under the lock because parseValues() reads views into the shared string; the map
        // it returns holds copies.
        settings.program = parseValues(programText());
    }
    const std::string dir = moduleDirectory();
    if (dir.empty())
        return settings;
    std::ifstream in(dir + "/" + FileName);
    if (!in)
        return settings;
    std::ostringstream text;
    text << in.rdbuf();
    settings.file = parseValues(text.str());
    return settings;
}

LineSettings LineSettings::parse(std::string_view text) {
    LineSettings settings;
    settings.file = parseValues(text);
    return settings;
}

LineSettings::Values LineSettings::parseValues(std::string_view text) {
    Values values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        // Split at the first '=' only, so A=b=c gives A the value b=c. A key that comes twice
        // keeps its last value.
        if (!key.empty())
            values[std::string(key)] = std::string(trim(line.substr(eq + 1)));
    }
    return values;
}

std::optional<std::string> LineSettings::value(const char* key) const {
    if (const char* env = std::getenv(key); env && *env)
        return std::string(env);
    // An empty value counts as unset here too, so KEY= in the file lets the program's value
    // through.
    if (auto it = file.find(key); it != file.end() && !it->second.empty())
        return it->second;
    if (auto it = program.find(key); it != program.end() && !it->second.empty())
        return it->second;
    return std::nullopt;
}

long LineSettings::number(const char* key, long fallback, long low, long high) const {
    const auto text = value(key);
    if (!text)
        return fallback;
    // strtol sets errno on overflow but does not clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0' || n < low || n > high)
        return fallback;
    return n;
}

std::chrono::milliseconds LineSettings::reconnectMax() const {
    // Out of range falls back instead of being clamped: both 10 and 60000 give 30000.
    return std::chrono::milliseconds(number("RINGTRAK_RECONNECT_MAX_MS", 30000, 50, 30000));
}

} // namespace bridge
