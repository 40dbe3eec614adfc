// One instance per key: a lock that the kernel drops with the process, and a
// socket beside it on which later starts ask the holder to come forward.
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DskFolders.h"
#include "platform/pm/PmWin.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char REQUEST[] = "front\n";
constexpr char ANSWER[] = "ok\n";
constexpr int ANSWER_WAIT_MS = 2000;

std::atomic<HWND> frontWindow{0};
std::atomic<ULONG> frontMessage{0};
// The latest claim's socket, and the one a thread serves already: each
// socket gets a thread of its own, which lives as long as the process.
std::atomic<int> listener{-1};
std::atomic<int> served{-1};

bool socketAddress(const std::string& path, sockaddr_un& addr) {
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Asks the holder to come forward; true when it said it would. Whoever
// listens at the path is checked first: a socket of another user's is told
// nothing, since it is not our holder.
bool askHolder(const std::string& path) {
    sockaddr_un addr{};
    if (!socketAddress(path, addr))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer &&
        peer.uid == getuid() &&
        send(fd, REQUEST, sizeof REQUEST - 1, MSG_NOSIGNAL) == ssize_t(sizeof REQUEST - 1)) {
        pollfd p{fd, POLLIN, 0};
        char answer[sizeof ANSWER] = {};
        answered = poll(&p, 1, ANSWER_WAIT_MS) > 0 && read(fd, answer, sizeof answer - 1) > 0 &&
                   std::strcmp(answer, ANSWER) == 0;
    }
    close(fd);
    return answered;
}

// A host name as a part of a file name.
std::string hostPart() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    std::string part;
    for (const char* c = name; *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '-' || *c == '.' || *c == '_';
        part += plain ? *c : '_';
    }
    return part;
}

void copyText(char* target, size_t size, const std::string& text) {
    std::snprintf(target, size, "%s", text.c_str());
}

// The folder for the key's files: the runtime folder when it is safe, else
// a private one in the cache folder.
APIRET instanceFolder(std::string& folder, DSKINSTANCEPLACE* place) {
    const std::string runtime = dsk::runtimeFolder();
    std::string why = "cannot be made";
    if (!runtime.empty() && dsk::isPrivateFolder(runtime, &why)) {
        folder = runtime;
        if (place)
            copyText(place->szFolder, sizeof place->szFolder, folder);
        return NO_ERROR;
    }
    const std::string cache = dsk::cacheFolder();
    const std::string fallback = cache.empty() ? std::string() : cache + "/runtime-" + hostPart();
    if (place) {
        place->fFallback = TRUE;
        copyText(place->szRuntime, sizeof place->szRuntime, runtime);
        copyText(place->szWhy, sizeof place->szWhy, why);
        copyText(place->szFolder, sizeof place->szFolder, fallback);
    }
    if (fallback.empty())
        return DSK_NO_PLACE;
    if (!dsk::makeFolders(fallback))
        return DSK_CANNOT_CREATE;
    if (!dsk::isPrivateFolder(fallback))
        return DSK_UNSAFE_PLACE;
    folder = fallback;
    return NO_ERROR;
}

// What stands at path in our private folder was put there by one of our
// own processes: a socket of a holder that died, or a link. Either goes; a
// file of another kind is left alone.
void removeStale(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISLNK(st.st_mode)))
        unlink(path.c_str());
}

void serve(int socketFd) {
    for (;;) {
        int fd = accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Only the user's own processes may ask: the folder is private, and
        // the peer is checked as well.
        ucred peer{};
        socklen_t len = sizeof peer;
        char request[sizeof REQUEST] = {};
        pollfd p{fd, POLLIN, 0};
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid() &&
            poll(&p, 1, ANSWER_WAIT_MS) > 0 && read(fd, request, sizeof request - 1) > 0 &&
            std::strcmp(request, REQUEST) == 0) {
            if (HWND hwnd = frontWindow.load())
                WinPostMsg(hwnd, frontMessage.load(), 0, 0);
            (void)!send(fd, ANSWER, sizeof ANSWER - 1, MSG_NOSIGNAL);
        }
        close(fd);
    }
}

} // namespace

APIRET DskClaimInstance(PCSZ key, DSKINSTANCEPLACE* pPlace) {
    if (pPlace)
        *pPlace = DSKINSTANCEPLACE{};
    if (!key || !*key || std::strchr(key, '/'))
        return ERROR_INVALID_PARAMETER;
    std::string dir;
    if (APIRET rc = instanceFolder(dir, pPlace); rc != NO_ERROR)
        return rc;
    const std::string base = dir + "/" + key;
    const std::string lockPath = base + ".lock";
    const std::string socketPath = base + ".sock";

    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 && errno == ELOOP) {
        // A link is never a holder's lock file, which is a plain file.
        removeStale(lockPath);
        lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (lock < 0)
        return DSK_INSTANCE_FAILED;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(lock);
        if (err != EWOULDBLOCK)
            return DSK_INSTANCE_FAILED;
        return askHolder(socketPath) ? DSK_INSTANCE_RUNNING : DSK_INSTANCE_UNREACHED;
    }
    // Held until the process ends: the descriptor is never closed.

    sockaddr_un addr{};
    if (!socketAddress(socketPath, addr))
        return NO_ERROR; // the instance is ours; it only cannot be called forward
    // What stands there was left by an earlier holder, since the lock is ours.
    removeStale(socketPath);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)) {
        close(fd);
        fd = -1;
    }
    listener.store(fd);
    return NO_ERROR;
}

APIRET DskServeInstance(HWND hwnd, ULONG msg) {
    frontMessage.store(msg);
    frontWindow.store(hwnd);
    const int fd = listener.load();
    if (fd < 0)
        return DSK_INSTANCE_FAILED;
    if (served.exchange(fd) != fd)
        std::thread(serve, fd).detach();
    return NO_ERROR;
}
