// Files that replace another one whole, and the removal of those that a
// killed process left behind. "In use" is an exclusive flock on the file:
// the system drops it when the last descriptor goes, however the process
// ends, so a file that can be locked is written by nobody.

#include "platform/dos/Dos.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t HEX_DIGITS = 16;
constexpr const char* SUFFIX = ".tmp";
constexpr size_t SUFFIX_LENGTH = 4;

// "<base>.<16 lower-case hex digits>.tmp", and nothing else.
bool isReplacementOf(const char* entry, const std::string& base) {
    const size_t length = std::strlen(entry);
    if (length != base.size() + 1 + HEX_DIGITS + SUFFIX_LENGTH ||
        std::strncmp(entry, base.c_str(), base.size()) != 0 || entry[base.size()] != '.')
        return false;
    const char* digits = entry + base.size() + 1;
    for (size_t i = 0; i < HEX_DIGITS; ++i)
        if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f')))
            return false;
    return std::strcmp(digits + HEX_DIGITS, SUFFIX) == 0;
}

} // namespace

APIRET DosOpenReplacement(PCSZ target, HFILE* phf, PSZ name, ULONG cbName) {
    if (!target || !*target || !phf || !name)
        return ERROR_INVALID_PARAMETER;
    std::random_device random;
    // A name that is taken already is tried again with other digits.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t digits = (uint64_t(random()) << 32) ^ random();
        char hex[HEX_DIGITS + 1];
        std::snprintf(hex, sizeof hex, "%016" PRIx64, digits);
        const std::string path = std::string(target) + "." + hex + SUFFIX;
        if (path.size() + 1 > cbName)
            return ERROR_BUFFER_OVERFLOW;
        HFILE hf = 0;
        ULONG action = 0;
        APIRET rc = DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                            OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT,
                            nullptr);
        if (rc == ERROR_OPEN_FAILED)
            continue;
        if (rc != NO_ERROR)
            return rc;
        // A file system without locks leaves it unmarked; the removal then
        // finds it in use too, so it is never taken for a stale one.
        (void)flock(static_cast<int>(hf), LOCK_EX | LOCK_NB);
        std::memcpy(name, path.c_str(), path.size() + 1);
        *phf = hf;
        return NO_ERROR;
    }
    return ERROR_OPEN_FAILED;
}

ULONG DosRemoveStaleReplacements(PCSZ target) {
    if (!target || !*target)
        return 0;
    const std::string path(target);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return 0;
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* entries = fdopendir(dirFd);
    if (!entries) {
        close(dirFd);
        return 0;
    }
    const time_t now = time(nullptr);
    ULONG removed = 0;
    while (const dirent* entry = readdir(entries)) {
        if (!isReplacementOf(entry->d_name, base))
            continue;
        // Without following links, and without waiting on a pipe of that
        // name. For writing where possible: a file system that makes locks
        // of flock (NFS) takes an exclusive one on such a descriptor only.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = openat(dirFd, entry->d_name, O_RDWR | flags);
        if (fd < 0 && errno == EACCES)
            fd = openat(dirFd, entry->d_name, O_RDONLY | flags);
        if (fd < 0)
            continue;
        struct stat seen {};
        const bool stale = fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode) &&
                           seen.st_uid == geteuid() &&
                           seen.st_mtime <= now - time_t(DOS_STALE_REPLACEMENT_SECONDS) &&
                           flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name must still lead to the file that was examined.
        struct stat named {};
        if (stale && fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == seen.st_dev && named.st_ino == seen.st_ino &&
            unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(entries);
    return removed;
}
