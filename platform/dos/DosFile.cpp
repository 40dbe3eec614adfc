// The few file services the library uses, over file descriptors, and the
// system services that must exist but never act.
#include "platform/dos/Dos.h"
#include "platform/dos/DosErrno.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Only descriptors that DosOpen gave out may be closed, so a stale handle
// cannot close a descriptor that someone else owns by now.
struct FileTable {
    std::mutex mutex;
    std::unordered_set<int> open;
};

// The table is created at the first call and never deleted, so file calls made by static
// destructors at exit still find it. C++ makes this first creation thread-safe.
FileTable& table() {
    static FileTable* t = new FileTable;
    return *t;
}

// The range test comes before the cast: a handle above INT_MAX would otherwise turn into some
// other int. The mutex is held for the lookup only.
bool isOurs(HFILE hf) {
    if (hf > INT_MAX)
        return false;
    FileTable& t = table();
    std::lock_guard lock(t.mutex);
    return t.open.count(static_cast<int>(hf)) != 0;
}

// The device that restarts the machine elsewhere; here it is never there.
bool isRebootDevice(const std::string& name) {
    // Either slash ends a directory here, and case is ignored: both "\DEV\dos$" and "DOS$" match.
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    size_t cut = name.find_last_of("/\\");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& c : last)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return last == "DOS$";
}

// ENOENT for a path: the file is missing, or a directory on the way is.
APIRET missing(const std::string& name) {
    // For "a/b/c.txt" the directory "a/b" is looked up: if it is there, only the file is missing,
    // else the path is. Without a slash, or with only a leading one, the directory is the current
    // one or the root, so no lookup is made.
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat st {};
    std::string dir = name.substr(0, slash);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                              : ERROR_PATH_NOT_FOUND;
}

APIRET openError(const std::string& name, int error) {
    return error == ENOENT ? missing(name) : dosErrorFromErrno(error);
}

// Fills both parts in local time. The year counts from 1980 and stops at 127, so 2024 gives 44 and
// anything past 2107 gives 127. Times before 1980 become midnight of 1 January 1980. Seconds are
// kept in pairs: 59 is stored as 29.
void toDosTime(time_t when, FDATE& date, FTIME& time) {
    tm t{};
    localtime_r(&when, &t);
    int year = t.tm_year + 1900 - 1980;
    if (year < 0) {
        date = FDATE{1, 1, 0};
        time = FTIME{0, 0, 0};
        return;
    }
    date.year = static_cast<USHORT>(year > 127 ? 127 : year);
    date.month = static_cast<USHORT>(t.tm_mon + 1);
    date.day = static_cast<USHORT>(t.tm_mday);
    time.hours = static_cast<USHORT>(t.tm_hour);
    time.minutes = static_cast<USHORT>(t.tm_min);
    time.twosecs = static_cast<USHORT>(t.tm_sec / 2);
}

} // namespace

// The handle given out is the descriptor itself, entered in the table so that the other services
// accept it. All flags are checked before the file is touched, and *phf and *action are written
// only on success.
APIRET DosOpen(PCSZ name, HFILE* phf, ULONG* action, ULONG size, ULONG attribute, ULONG openFlags,
               ULONG openMode, PVOID eaBuffer) {
    if (!name || !*name || !phf)
        return ERROR_INVALID_PARAMETER;
    if (eaBuffer)
        return ERROR_NOT_SUPPORTED;
    const std::string path(name);
    if (isRebootDevice(path))
        return ERROR_FILE_NOT_FOUND;

    // The low four bits say what to do with a file that exists, the next four with one that does
    // not: 0x12 splits into 2 and 0x10. If both are zero, no outcome could open anything, so that
    // is refused.
    const ULONG ifExists = openFlags & 0x0F;
    const ULONG ifNew = openFlags & 0xF0;
    if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        (ifNew != 0 && ifNew != OPEN_ACTION_CREATE_IF_NEW) || (openFlags & ~0xFFu) ||
        (ifExists == 0 && ifNew == 0))
        return ERROR_INVALID_PARAMETER;
    int access = 0;
    switch (openMode & 0x7) {
    case OPEN_ACCESS_READONLY:
        access = O_RDONLY;
        break;
    case OPEN_ACCESS_WRITEONLY:
        access = O_WRONLY;
        break;
    case OPEN_ACCESS_READWRITE:
        access = O_RDWR;
        break;
    default:
        return ERROR_INVALID_ACCESS;
    }
    if ((openMode & 0x70) > OPEN_SHARE_DENYNONE)
        return ERROR_INVALID_PARAMETER;
    // Replacing truncates the file, which needs write access; POSIX leaves O_TRUNC with O_RDONLY
    // undefined.
    if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS && access == O_RDONLY)
        return ERROR_ACCESS_DENIED;

    const int base = access | O_CLOEXEC;
    // Matters only when a file is created, and the process's umask still takes bits away. With
    // 0444 the descriptor from the creating open can write all the same.
    const mode_t mode = (attribute & FILE_READONLY) ? 0444 : 0666;
    int fd = -1;
    ULONG done = FILE_EXISTED;
    // Two tries: a file made or removed by someone else between the two
    // opens of one try sends us round once more.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // O_EXCL makes test and creation one step, so this case is settled in one try.
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
            fd = open(name, base | O_CREAT | O_EXCL, mode);
            if (fd < 0)
                return errno == EEXIST ? ERROR_OPEN_FAILED : openError(path, errno);
            done = FILE_CREATED;
            break;
        }
        // This open never creates, so ENOENT shows that the file is missing, and success shows
        // that it was there before.
        const int existing = base | (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ? O_TRUNC : 0);
        fd = open(name, existing);
        if (fd >= 0) {
            done = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ? FILE_TRUNCATED : FILE_EXISTED;
            break;
        }
        if (errno != ENOENT || ifNew != OPEN_ACTION_CREATE_IF_NEW)
            return openError(path, errno);
        // O_EXCL keeps FILE_CREATED true: if someone else has made the file since, this fails with
        // EEXIST and the next try opens theirs.
        fd = open(name, base | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            done = FILE_CREATED;
            break;
        }
        if (errno != EEXIST)
            return openError(path, errno);
    }
    // Both tries lost the race, or the name is a symbolic link to a missing target, which gives
    // ENOENT and then EEXIST each time.
    if (fd < 0)
        return ERROR_OPEN_FAILED;

    struct stat st {};
    // The system lets a directory be opened for reading, so it is turned away here. The descriptor
    // is not in the table yet and is closed directly.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    // The size applies to a new or emptied file only; one that was merely opened keeps its length.
    if (done != FILE_EXISTED && size > 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // errno is translated before close, which may change it.
        APIRET rc = dosErrorFromErrno(errno);
        close(fd);
        return rc;
    }
    {
        FileTable& t = table();
        std::lock_guard lock(t.mutex);
        t.open.insert(fd);
    }
    *phf = static_cast<HFILE>(fd);
    if (action)
        *action = done;
    return NO_ERROR;
}

// Reads until cb bytes are there or the file ends, so a pipe that delivers 60 and then 40 bytes
// fills a request for 100. Fewer bytes with NO_ERROR means end of file. Handle 0, standard input,
// needs no DosOpen.
APIRET DosRead(HFILE hf, PVOID buffer, ULONG cb, ULONG* actual) {
    if (!actual || (!buffer && cb))
        return ERROR_INVALID_PARAMETER;
    if (hf != 0 && !isOurs(hf))
        return ERROR_INVALID_HANDLE;
    ULONG total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < cb) {
        ssize_t n = read(static_cast<int>(hf), p + total, cb - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *actual = total;
            // A valid handle opened for writing only.
            return errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
        }
        if (n == 0)
            break;
        total += static_cast<ULONG>(n);
    }
    *actual = total;
    return NO_ERROR;
}

// Repeats after partial writes until all bytes are taken. On failure *actual still tells how many
// went out. Handles 1 and 2 need no DosOpen.
APIRET DosWrite(HFILE hf, const void* buffer, ULONG cb, ULONG* actual) {
    if (!actual || (!buffer && cb))
        return ERROR_INVALID_PARAMETER;
    if (hf != 1 && hf != 2 && !isOurs(hf))
        return ERROR_INVALID_HANDLE;
    ULONG total = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (total < cb) {
        ssize_t n = write(static_cast<int>(hf), p + total, cb - total);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since repeating a write that takes nothing could loop
        // forever.
        if (n <= 0) {
            *actual = total;
            if (n < 0 && (errno == ENOSPC || errno == EDQUOT))
                return ERROR_DISK_FULL;
            // EBADF: a valid handle opened for reading only.
            return n < 0 && errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
        }
        total += static_cast<ULONG>(n);
    }
    *actual = total;
    return NO_ERROR;
}

APIRET DosClose(HFILE hf) {
    {
        FileTable& t = table();
        std::lock_guard lock(t.mutex);
        // The entry goes before the descriptor is closed. In the other order, another thread's
        // DosOpen could get the same number in between, and its new entry would be erased here. It
        // also lets just one of two simultaneous closes of a handle succeed.
        if (hf > INT_MAX || t.open.erase(static_cast<int>(hf)) == 0)
            return ERROR_INVALID_HANDLE;
    }
    close(static_cast<int>(hf));
    return NO_ERROR;
}

APIRET DosResetBuffer(HFILE hf) {
    if (!isOurs(hf))
        return ERROR_INVALID_HANDLE;
    while (fsync(static_cast<int>(hf)) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
    }
    return NO_ERROR;
}

APIRET DosQueryFileInfo(HFILE hf, ULONG level, PVOID buffer, ULONG cb) {
    if (level != FIL_STANDARD)
        return ERROR_INVALID_LEVEL;
    if (!buffer)
        return ERROR_INVALID_PARAMETER;
    if (cb < sizeof(FILESTATUS3))
        return ERROR_BUFFER_OVERFLOW;
    if (hf > 2 && !isOurs(hf))
        return ERROR_INVALID_HANDLE;
    struct stat st {};
    if (fstat(static_cast<int>(hf), &st) != 0)
        return dosErrorFromErrno(errno);
    FILESTATUS3 info{};
    // The creation fields get st_ctime, the last change of the inode, so a chmod moves them as
    // well.
    toDosTime(st.st_ctime, info.fdateCreation, info.ftimeCreation);
    toDosTime(st.st_atime, info.fdateLastAccess, info.ftimeLastAccess);
    toDosTime(st.st_mtime, info.fdateLastWrite, info.ftimeLastWrite);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 units are 4096
    // bytes.
    const unsigned long long allocated = static_cast<unsigned long long>(st.st_blocks) * 512ull;
    // Sizes that do not fit 32 bits are shown as the largest value; a plain cast would report 5
    // GiB as 1 GiB.
    info.cbFile = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<ULONG>(st.st_size);
    info.cbFileAlloc = allocated > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(allocated);
    info.attrFile = FILE_NORMAL;
    // Looks at the owner's write bit only, not at whether this process may write.
    if (!(st.st_mode & S_IWUSR))
        info.attrFile |= FILE_READONLY;
    if (S_ISDIR(st.st_mode))
        info.attrFile |= FILE_DIRECTORY;
    *static_cast<FILESTATUS3*>(buffer) = info;
    return NO_ERROR;
}

APIRET DosDelete(PCSZ name) {
    if (!name || !*name)
        return ERROR_INVALID_PARAMETER;
    struct stat st {};
    // lstat judges a symbolic link itself, so a link to a directory is deleted and not refused as
    // a directory.
    if (lstat(name, &st) != 0)
        return openError(name, errno);
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (unlink(name) != 0)
        return openError(name, errno);
    return NO_ERROR;
}

APIRET DosForceDelete(PCSZ name) {
    return DosDelete(name);
}

namespace {

// One change of a range's lock through the handle's own open file (an OFD
// lock): a lock of the process would be shared by its threads and dropped
// by any close of the same file.
enum class LockTry { Done, Busy, Failed };

LockTry changeLock(int fd, short type, const FILELOCK& range, bool wait, APIRET& rc) {
    // Zeroing matters: OFD locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.lOffset;
    lock.l_len = range.lRange;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return LockTry::Done;
        if (errno == EINTR)
            continue;
        // POSIX allows either value when another holder has the range.
        if (errno == EAGAIN || errno == EACCES)
            return LockTry::Busy;
        // A file system without locks, or a system without OFD locks.
        rc = errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP ? ERROR_NOT_SUPPORTED
             : errno == EBADF                                          ? ERROR_ACCESS_DENIED
                                                                       : dosErrorFromErrno(errno);
        return LockTry::Failed;
    }
}

// A length of 0 would mean "to the end of the file" to fcntl, and a negative one the bytes before
// the offset, so both are refused.
bool isRange(const FILELOCK* range) {
    return range->lOffset >= 0 && range->lRange > 0;
}

} // namespace

// Both ranges are checked before either is changed. The unlock comes first and is not undone, so
// when the lock then fails, the first range stays released.
APIRET DosSetFileLocks(HFILE hf, const FILELOCK* pflUnlock, const FILELOCK* pflLock,
                       ULONG timeoutMs, ULONG flags) {
    if (!isOurs(hf))
        return ERROR_INVALID_HANDLE;
    if ((flags & ~DOS_LOCK_SHARED) || (pflUnlock && !isRange(pflUnlock)) ||
        (pflLock && !isRange(pflLock)))
        return ERROR_INVALID_PARAMETER;
    const int fd = static_cast<int>(hf);
    APIRET rc = NO_ERROR;
    if (pflUnlock && changeLock(fd, F_UNLCK, *pflUnlock, false, rc) == LockTry::Failed)
        return rc;
    if (!pflLock)
        return NO_ERROR;
    const short type = (flags & DOS_LOCK_SHARED) ? F_RDLCK : F_WRLCK;
    if (timeoutMs == SEM_INDEFINITE_WAIT) {
        const LockTry done = changeLock(fd, type, *pflLock, true, rc);
        return done == LockTry::Done ? NO_ERROR : rc;
    }
    // The system waits for a lock only without limit: a limited wait asks
    // again, soon at first and then less often.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms. With a timeout of 10 they are 1, 2, 4 and a
    // last one cut to about 3, followed by a final try. A timeout of 0 means one try and no sleep.
    ULONG pause = 1;
    for (;;) {
        switch (changeLock(fd, type, *pflLock, false, rc)) {
        case LockTry::Done:
            return NO_ERROR;
        case LockTry::Failed:
            return rc;
        case LockTry::Busy:
            break;
        }
        // Rounding up turns a remainder of 0.3 ms into 1, so the wait does not end before the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ERROR_LOCK_VIOLATION;
        DosSleep(std::min<ULONG>(pause, static_cast<ULONG>(left.count())));
        pause = std::min<ULONG>(pause * 2, 20);
    }
}

// No category is served; the handle only decides which error comes back.
APIRET DosDevIOCtl(HFILE hf, ULONG, ULONG, PVOID, ULONG, ULONG*, PVOID, ULONG, ULONG*) {
    return hf <= 2 || isOurs(hf) ? ERROR_INVALID_CATEGORY : ERROR_INVALID_HANDLE;
}

APIRET DosShutdown(ULONG) {
    return ERROR_NOT_SUPPORTED;
}

APIRET DosStartSession(STARTDATA*, ULONG*, PID*) {
    return ERROR_NOT_SUPPORTED;
}
