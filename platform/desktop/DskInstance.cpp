// One instance per key: a lock that the kernel drops with the process, and a
// socket beside it on which later starts ask the holder to come forward.
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DskFolders.h"
#include "platform/pm/PmWin.h"

#include <atomic>
#include <cerrno>
#include <chrono>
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
// The handler of other requests, and what it is handed.
std::atomic<PFNDSKREQUEST> requestHandler{nullptr};
std::atomic<PVOID> requestUser{nullptr};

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

// Reads one request line from fd, up to its line end; false when none
// came within the wait or it is longer than the room.
bool readRequest(int fd, std::string& request) {
    request.clear();
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ANSWER_WAIT_MS) <= 0)
            return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        request.append(buf, size_t(n));
        if (const size_t end = request.find('\n'); end != std::string::npos) {
            request.resize(end);
            return true;
        }
        if (request.size() > DSK_REQUEST_ROOM)
            return false;
    }
}

void sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// One connection of a later start: coming forward at once, anything else
// answered by the handler on this thread.
void answer(int fd) {
    std::string request;
    if (readRequest(fd, request)) {
        if (request + "\n" == REQUEST) {
            if (HWND hwnd = frontWindow.load())
                WinPostMsg(hwnd, frontMessage.load(), 0, 0);
            sendAll(fd, ANSWER, sizeof ANSWER - 1);
        } else {
            std::string text(DSK_REQUEST_ROOM, '\0');
            if (PFNDSKREQUEST handler = requestHandler.load())
                handler(request.c_str(), text.data(), ULONG(text.size()), requestUser.load());
            text.back() = '\0';
            sendAll(fd, text.c_str(), std::strlen(text.c_str()));
        }
    }
    close(fd);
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
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
            close(fd);
            continue;
        }
        // A request that takes its time (a sync) holds up no other.
        std::thread(answer, fd).detach();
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

APIRET DskServeRequests(PFNDSKREQUEST handler, PVOID user) {
    requestHandler.store(nullptr);
    requestUser.store(user);
    requestHandler.store(handler);
    return NO_ERROR;
}

APIRET DskAskInstance(PCSZ key, PCSZ request, ULONG msWait, PSZ answer, ULONG cbAnswer) {
    if (!key || !*key || std::strchr(key, '/') || !request || std::strchr(request, '\n') ||
        std::strlen(request) > DSK_REQUEST_ROOM || !answer || cbAnswer == 0)
        return ERROR_INVALID_PARAMETER;
    answer[0] = '\0';
    std::string dir;
    if (instanceFolder(dir, nullptr) != NO_ERROR)
        return DSK_INSTANCE_FAILED;
    sockaddr_un addr{};
    if (!socketAddress(dir + "/" + key + ".sock", addr))
        return DSK_INSTANCE_FAILED;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return DSK_INSTANCE_FAILED;
    ucred peer{};
    socklen_t len = sizeof peer;
    // Nothing there, or a socket nobody listens on: no holder runs. One of
    // another user's is told nothing.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer ||
        peer.uid != getuid()) {
        close(fd);
        return DSK_INSTANCE_UNREACHED;
    }
    const std::string line = std::string(request) + "\n";
    sendAll(fd, line.data(), line.size());
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msWait);
    APIRET rc = NO_ERROR;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) {
            rc = ERROR_TIMEOUT;
            break;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    close(fd);
    std::snprintf(answer, cbAnswer, "%s", text.c_str());
    return rc;
}
