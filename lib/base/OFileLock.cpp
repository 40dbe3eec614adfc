#include "lib/base/OFileLock.h"

#include "platform/dos/Dos.h"

OFileLock::~OFileLock() {
    // Closing the handle ends the lock.
    if (file) {
        DosClose(file);
    }
}

APIRET OFileLock::take(const std::string& lockFile, ULONG waitMs) {
    ULONG action = 0;
    APIRET rc =
        DosOpen(lockFile.c_str(), &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr);
    if (rc != NO_ERROR) {
        file = 0;
        return rc;
    }
    const FILELOCK whole{0, 1};
    rc = DosSetFileLocks(file, nullptr, &whole, waitMs, 0);
    return rc == ERROR_NOT_SUPPORTED ? NO_ERROR : rc;
}
