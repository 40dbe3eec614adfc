// One instance per key: a lock that the kernel drops with the process, and a
// socket beside it on which later starts ask the holder to come forward.
#include "platform/desktop/Desktop.h"
#include "platform/pm/PmWin.h"

#include <atomic>
#include <cerrno>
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
constexpr int ANSWER_WAIT_MS = 2000;

std::atomic<HWND> frontWindow{0};
std::atomic<ULONG> frontMessage{0};
int listener = -1;
std::atomic<bool> serving{false};

bool socketAddress(const std::string& path, sockaddr_un& addr) {
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Tells the holder; whether it answered changes nothing for the caller.
void askHolder(const std::string& path) {
    sockaddr_un addr{};
    if (!socketAddress(path, addr))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, REQUEST, sizeof REQUEST - 1) == ssize_t(sizeof REQUEST - 1)) {
        pollfd p{fd, POLLIN, 0};
        char answer[8];
        if (poll(&p, 1, ANSWER_WAIT_MS) > 0)
            (void)!read(fd, answer, sizeof answer);
    }
    close(fd);
}

void serve() {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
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
            (void)!write(fd, "ok\n", 3);
        }
        close(fd);
    }
}

} // namespace

APIRET DskClaimInstance(PCSZ key) {
    if (!key || !*key || std::strchr(key, '/'))
        return ERROR_INVALID_PARAMETER;
    char dir[512];
    if (APIRET rc = DskQueryPlace(DSK_PLACE_RUNTIME, nullptr, sizeof dir, dir); rc != NO_ERROR)
        return rc;
    const std::string base = std::string(dir) + "/" + key;
    const std::string socketPath = base + ".sock";

    int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return DSK_INSTANCE_FAILED;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        if (errno != EWOULDBLOCK)
            return DSK_INSTANCE_FAILED;
        askHolder(socketPath);
        return DSK_INSTANCE_RUNNING;
    }
    // Held until the process ends: the descriptor is never closed.

    sockaddr_un addr{};
    if (!socketAddress(socketPath, addr))
        return NO_ERROR; // the instance is ours; it only cannot be called forward
    struct stat st {};
    // What stands there was left by an earlier holder, since the lock is ours;
    // only a socket is removed.
    if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(socketPath.c_str());
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 &&
        (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
         listen(listener, 4) != 0)) {
        close(listener);
        listener = -1;
    }
    return NO_ERROR;
}

APIRET DskServeInstance(HWND hwnd, ULONG msg) {
    frontMessage.store(msg);
    frontWindow.store(hwnd);
    if (listener < 0)
        return DSK_INSTANCE_FAILED;
    if (!serving.exchange(true))
        std::thread(serve).detach();
    return NO_ERROR;
}
