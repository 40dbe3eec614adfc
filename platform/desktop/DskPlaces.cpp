// The user's folders, after the XDG base directory rules.
#include "platform/desktop/Desktop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty string for a variable that is unset, empty or relative, so callers need only test
// empty() before they fall back.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string home() {
    std::string h = absoluteVariable("HOME");
    if (!h.empty())
        return h;
    // The password database is asked only when HOME gives no absolute path.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// Makes every missing folder of path, the new ones 0700.
bool makeFolders(const std::string& path) {
    // The search starts at 1 to skip the root's slash. For "/home/u/.config" the passes make
    // "/home", "/home/u" and, once find gives npos, the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        // EEXIST also comes back for a plain file, so the stat after the loop decides whether path
        // is really a folder.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that holds sockets and locks: ours alone, and no link to elsewhere.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // Any permission bit for group or others fails the mask: 0700 passes, 0750 does not.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 0077) == 0;
}

APIRET runtimePlace(std::string& out) {
    std::string dir = absoluteVariable("XDG_RUNTIME_DIR");
    if (dir.empty()) {
        std::string tmp = absoluteVariable("TMPDIR");
        dir = (tmp.empty() ? std::string("/tmp") : tmp) + "/runtime-" + std::to_string(getuid());
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return DSK_CANNOT_CREATE;
    }
    // Checked before DskQueryPlace makes any folder, so a missing $XDG_RUNTIME_DIR is refused
    // here, not created.
    if (!isPrivateFolder(dir))
        return DSK_UNSAFE_PLACE;
    out = dir;
    return NO_ERROR;
}

} // namespace

APIRET DskQueryPlace(ULONG place, PCSZ sub, ULONG cbBuffer, PSZ buffer) {
    std::string dir;
    switch (place) {
    case DSK_PLACE_CONFIG:
    case DSK_PLACE_DATA: {
        dir = absoluteVariable(place == DSK_PLACE_CONFIG ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
        if (dir.empty()) {
            std::string h = home();
            if (h.empty())
                return DSK_NO_PLACE;
            dir = h + (place == DSK_PLACE_CONFIG ? "/.config" : "/.local/share");
        }
        break;
    }
    case DSK_PLACE_RUNTIME:
        if (APIRET rc = runtimePlace(dir); rc != NO_ERROR)
            return rc;
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // "/a//" becomes "/a", while a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (sub && *sub)
        dir += (dir == "/" ? "" : "/") + std::string(sub);
    if (!makeFolders(dir))
        return DSK_CANNOT_CREATE;
    // mkdir leaves an existing folder's mode alone, so sub needs its own check.
    if (place == DSK_PLACE_RUNTIME && sub && *sub && !isPrivateFolder(dir))
        return DSK_UNSAFE_PLACE;
    // The 1 is for the NUL: 511 characters just fit a buffer of 512.
    if (dir.size() + 1 > cbBuffer)
        return DSK_BUFFER_SMALL;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}
