// The user's folders, after the XDG base directory rules.
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DskFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A relative value counts as unset: with XDG_CACHE_HOME=cache this gives an empty string, and the
// caller takes its fallback.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// HOME wins over the password database; empty when neither gives an absolute path.
std::string home() {
    std::string h = absoluteVariable("HOME");
    if (!h.empty())
        return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// Writes out only on success. The folder may come from the environment or have existed before,
// hence the check here.
APIRET runtimePlace(std::string& out) {
    std::string dir = dsk::runtimeFolder();
    if (dir.empty())
        return DSK_CANNOT_CREATE;
    if (!dsk::isPrivateFolder(dir))
        return DSK_UNSAFE_PLACE;
    out = dir;
    return NO_ERROR;
}

} // namespace

namespace dsk {

bool makeFolders(const std::string& path) {
    // Starting at 1 skips the root slash. For "/a/b" the parts are "/a", then "/a/b", since substr
    // with npos takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also what mkdir reports for a plain file, so the end result is checked here. stat
    // follows links: a link to a folder passes.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the path itself, so a link is refused even when its target would pass. On
// success, why is set to empty.
bool isPrivateFolder(const std::string& path, std::string* why) {
    struct stat st {};
    std::string reason;
    if (lstat(path.c_str(), &st) != 0)
        reason = std::string("cannot be read (") + std::strerror(errno) + ")";
    else if (S_ISLNK(st.st_mode))
        reason = "is a link";
    else if (!S_ISDIR(st.st_mode))
        reason = "is not a folder";
    else if (st.st_uid != getuid())
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if ((st.st_mode & 0077) != 0) {
        // Any group or other bit leads here: 0750 & 0077 leaves 0050.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        reason = std::string("is open to others (mode ") + mode + ")";
    }
    if (why)
        *why = reason;
    return reason.empty();
}

std::string runtimeFolder() {
    std::string dir = absoluteVariable("XDG_RUNTIME_DIR");
    if (!dir.empty())
        return dir;
    std::string tmp = absoluteVariable("TMPDIR");
    dir = (tmp.empty() ? std::string("/tmp") : tmp) + "/runtime-" + std::to_string(getuid());
    // A folder left from an earlier run is accepted as it is; runtimePlace checks its owner and
    // mode.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return dir;
}

std::string cacheFolder() {
    std::string dir = absoluteVariable("XDG_CACHE_HOME");
    if (!dir.empty())
        return dir;
    std::string h = home();
    return h.empty() ? std::string() : h + "/.cache";
}

} // namespace dsk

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
    // "/home/u/.config/" loses its last slash, while a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (sub && *sub)
        dir += (dir == "/" ? "" : "/") + std::string(sub);
    // Comes before the size check, so the folder exists even when DSK_BUFFER_SMALL is returned.
    if (!dsk::makeFolders(dir))
        return DSK_CANNOT_CREATE;
    // runtimePlace checked only the base; sub may have existed with another owner or mode.
    if (place == DSK_PLACE_RUNTIME && sub && *sub && !dsk::isPrivateFolder(dir))
        return DSK_UNSAFE_PLACE;
    // The terminating null counts: "/tmp/app" needs 9 bytes. A smaller buffer is left untouched.
    if (dir.size() + 1 > cbBuffer)
        return DSK_BUFFER_SMALL;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}
