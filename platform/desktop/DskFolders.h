#pragma once
// What the desktop services share about folders: which one is the runtime
// folder, and whether a folder is private enough for sockets and locks.
// Internal to platform/desktop.

#include <string>

namespace dsk {

// $XDG_RUNTIME_DIR when it is an absolute path, else runtime-<uid> in
// $TMPDIR or /tmp; made (0700) when missing in the temporary folder. Empty
// when it cannot be made.
std::string runtimeFolder();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty
// without a home folder.
std::string cacheFolder();
// True when the folder is a directory of the user's own that no one else
// may enter, and no link to one; else why says why not, for a person ("is a
// link", "is open to others (mode 0755)"). why may be null.
bool isPrivateFolder(const std::string& path, std::string* why = nullptr);
// Makes every missing folder of path, the new ones 0700; true when path is
// a directory afterwards.
bool makeFolders(const std::string& path);

} // namespace dsk
