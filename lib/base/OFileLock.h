#pragma once
// The lock between programs over a file's read, merge and rename: an
// exclusive lock on a file of its own beside the one it guards, which no save
// replaces (a lock on the guarded file would go with the file that the
// rename takes away). The lock file stays: removing it would let a program
// that opened it before the removal lock a file that nobody else sees.
// Released when the object goes.

#include "platform/dos/OsTypes.h"

#include <string>

class OFileLock {
public:
    OFileLock() = default;
    OFileLock(const OFileLock&) = delete;
    OFileLock& operator=(const OFileLock&) = delete;
    ~OFileLock();

    // Opens (or makes) lockFile and waits up to waitMs for its lock. A file
    // system without locks goes on unguarded, yet not refused: NO_ERROR.
    APIRET take(const std::string& lockFile, ULONG waitMs);

private:
    HFILE file = 0;
};
