/*
 * Plays a TCP server on loopback that holds at most one client at a time. An accept thread stores
 * each new socket in a shared field and signals waiters, while test threads write to it, drop it
 * or wait for it under the same lock. Stopping ends that thread and closes both sockets but keeps
 * the port number, so a later start listens there again.
 */
#include "FakeCallMonitor.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

FakeCallMonitor::FakeCallMonitor() {
    bindListener(0);
}

FakeCallMonitor::~FakeCallMonitor() {
    stop();
}

void FakeCallMonitor::bindListener(uint16_t port) {
    listenPort = port;
    listenFd = listenOnLoopback(listenPort, 4, "fake call monitor");
    acceptor = std::thread([this] { acceptLoop(); });
}

void FakeCallMonitor::acceptLoop() {
    while (true) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard guard(lock);
        // Like a router with room for one client here: the newest wins.
        if (client >= 0)
            close(client);
        client = fd;
        ++accepted;
        changed.notify_all();
    }
}

bool FakeCallMonitor::waitForConnections(size_t n) {
    std::unique_lock guard(lock);
    // The total does not go down when a client leaves: after one client came and was dropped,
    // waiting for 1 blocks until a second connects.
    return changed.wait_for(guard, std::chrono::seconds(20),
                            [&] { return accepted >= n && client >= 0; });
}

size_t FakeCallMonitor::connections() {
    std::lock_guard guard(lock);
    return accepted;
}

bool FakeCallMonitor::send(std::string_view text) {
    std::lock_guard guard(lock);
    if (client < 0)
        return false;
    while (!text.empty()) {
        const ssize_t n = ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A send may take just part of the text, so the loop goes on with the rest.
        text.remove_prefix(size_t(n));
    }
    return true;
}

void FakeCallMonitor::dropClient() {
    std::lock_guard guard(lock);
    if (client >= 0)
        close(client);
    client = -1;
}

void FakeCallMonitor::stop() {
    {
        std::lock_guard guard(lock);
        if (listenFd < 0)
            return;
        shutdown(listenFd, SHUT_RDWR);
    }
    // Joined without the lock, since acceptLoop() takes it for each new client and could otherwise
    // never finish.
    acceptor.join();
    std::lock_guard guard(lock);
    close(listenFd);
    listenFd = -1;
    if (client >= 0)
        close(client);
    client = -1;
}

void FakeCallMonitor::start() {
    bindListener(listenPort);
}
