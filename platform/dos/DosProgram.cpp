// The program file's location, read once: it does not move while we run.
#include "platform/dos/DosProgram.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Resolves the running executable's path and derives its directory and installed folders from it.
// Each static is filled on the first call, so a failed lookup stays an empty string for the life
// of the process. The companion search puts the LIBPATH entries ahead of these folders and returns
// the first match.
const std::string& dosProgramPath() {
    static const std::string path = [] {
        char buf[PATH_MAX];
        return realpath("/proc/self/exe", buf) ? std::string(buf) : std::string();
    }();
    return path;
}

const std::string& dosProgramDirectory() {
    static const std::string dir = [] {
        const std::string& p = dosProgramPath();
        size_t slash = p.rfind('/');
        if (slash == std::string::npos)
            return std::string();
        // Cutting at 0 would give an empty string, which callers take as unknown.
        return slash == 0 ? std::string("/") : p.substr(0, slash);
    }();
    return dir;
}

std::string dosInstalledDirectory(const char* kind) {
    const std::string& p = dosProgramPath();
    const std::string& dir = dosProgramDirectory();
    if (p.empty() || dir.empty())
        return {};
    std::string name = p.substr(p.rfind('/') + 1);
    // bin/ringtrak → ../lib/ringtrak; a program in / has no parent to go to.
    size_t up = dir.rfind('/');
    // For /opt/bin/ringtrak, up is 4 and the prefix /opt, so kind "lib" gives /opt/lib/ringtrak.
    std::string prefix = up == std::string::npos || up == 0 ? std::string() : dir.substr(0, up);
    return prefix + "/" + kind + "/" + name;
}

std::vector<std::string> dosPathList(const char* variable) {
    std::vector<std::string> dirs;
    const char* value = std::getenv(variable);
    if (!value)
        return dirs;
    std::string list(value);
    size_t start = 0;
    // For "a::b", start goes 0, 2, 3, then 5, past the size of 4; the empty entry at 2 is dropped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            dirs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

bool dosIsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string dosFindCompanion(const char* name) {
    std::vector<std::string> dirs = dosPathList("LIBPATH");
    // An empty entry would make the candidate "/name", in the root.
    if (!dosProgramDirectory().empty()) {
        dirs.push_back(dosProgramDirectory());
        dirs.push_back(dosInstalledDirectory("lib"));
    }
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        // Directories can pass X_OK too, hence the file test.
        if (dosIsFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}
