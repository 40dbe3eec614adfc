#include "drivers/common/LineSettings.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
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

} // namespace

std::string LineSettings::moduleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LineSettings::moduleDirectory), &info) == 0 ||
        !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

LineSettings LineSettings::load() {
    const std::string dir = moduleDirectory();
    if (dir.empty())
        return {};
    std::ifstream in(dir + "/" + FileName);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

LineSettings LineSettings::parse(std::string_view text) {
    LineSettings settings;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (!key.empty())
            settings.file[std::string(key)] = std::string(trim(line.substr(eq + 1)));
    }
    return settings;
}

std::optional<std::string> LineSettings::value(const char* key) const {
    if (const char* env = std::getenv(key); env && *env)
        return std::string(env);
    if (auto it = file.find(key); it != file.end() && !it->second.empty())
        return it->second;
    return std::nullopt;
}

long LineSettings::number(const char* key, long fallback, long low, long high) const {
    const auto text = value(key);
    if (!text)
        return fallback;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0' || n < low || n > high)
        return fallback;
    return n;
}

std::chrono::milliseconds LineSettings::reconnectMax() const {
    return std::chrono::milliseconds(number("RINGTRAK_RECONNECT_MAX_MS", 30000, 50, 30000));
}

} // namespace bridge
