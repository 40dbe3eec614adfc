#include "drivers/callmonitor/CallMonitorApplication.h"

#include "drivers/common/Backoff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace bridge::callmonitor {

namespace {

constexpr int ConnectTimeoutMs = 10000;
// Calls whose DISCONNECT never came are forgotten beyond this many.
constexpr size_t MaxCalls = 64;

// A router that vanishes without closing (power cut, cable) is noticed
// after about 90 seconds instead of never.
void keepAlive(int fd) {
    const int on = 1, idle = 60, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

CallMonitorApplication::CallMonitorApplication(size_t queueCapacity, CallMonitorOptions opts)
    : BridgeApplication(queueCapacity), options(std::move(opts)) {}

CallMonitorApplication::~CallMonitorApplication() = default;

void CallMonitorApplication::takeListenRequest() {
    if (!takeListenChange())
        return;
    std::optional<capi11::ListenRequest> request = wantedListen();
    listening = request;
    queue().post(capi11::listenConf(applId(), request->number, request->controller, 0));
}

void CallMonitorApplication::run() {
    Backoff backoff(options.reconnectMax);
    bool first = true;
    bool reported = false; // the current outage has been noted on stderr
    while (!stopRequested()) {
        takeListenRequest();
        if (!first && !pause(backoff.next(), [this] { takeListenRequest(); }))
            break;
        first = false;
        const int fd = connectToRouter();
        if (fd < 0) {
            if (!reported && !stopRequested())
                std::fprintf(stderr, "ringtrak call monitor bridge: cannot reach %s port %s\n",
                             options.host.c_str(), options.port.c_str());
            reported = true;
            continue;
        }
        std::fprintf(stderr, "ringtrak call monitor bridge: connected to %s port %s\n",
                     options.host.c_str(), options.port.c_str());
        reported = false;
        backoff.connected();
        readEvents(fd);
        close(fd);
        splitter.reset();
        calls.clear();
        if (!stopRequested()) {
            // Rings while the connection is down never reach the application.
            std::fprintf(stderr, "ringtrak call monitor bridge: connection lost; reconnecting\n");
            queue().postLost();
        }
    }
}

int CallMonitorApplication::connectToRouter() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (addrinfo* a = found; a && connected < 0 && !stopRequested(); a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            const Readiness r = waitFor(fd, POLLOUT, ConnectTimeoutMs);
            int error = 0;
            socklen_t length = sizeof error;
            ok = (r.revents & POLLOUT) &&
                 getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (ok) {
            keepAlive(fd);
            connected = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return connected;
}

void CallMonitorApplication::readEvents(int fd) {
    char buffer[4096];
    while (!stopRequested()) {
        // A request whose wake-up was spent while connecting is taken here.
        takeListenRequest();
        const Readiness r = waitFor(fd, POLLIN, -1);
        // A listen request and a ring can wake the thread together: the
        // request was made first, so it applies to the ring.
        takeListenRequest();
        if (r.revents == 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return;
        }
        splitter.feed(std::string_view(buffer, size_t(n)), [this](std::string_view line) {
            if (auto event = CallMonitorEvent::parse(line))
                handle(*event);
        });
    }
}

void CallMonitorApplication::handle(const CallMonitorEvent& event) {
    switch (event.kind) {
    case CallMonitorEvent::Kind::Ring:
        ring(event);
        break;
    case CallMonitorEvent::Kind::Disconnect:
        disconnect(event);
        break;
    case CallMonitorEvent::Kind::Call:    // our own outgoing calls
    case CallMonitorEvent::Kind::Connect: // someone answered: nothing new to say
        break;
    }
}

void CallMonitorApplication::ring(const CallMonitorEvent& event) {
    // A connection id the router reuses ends whatever call it named before.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [&](const auto& c) { return c.first == event.connId; }),
                calls.end());
    if (!listening || !(listening->siMask & (1u << capi11::SiTelephony)))
        return;
    const char eaz = options.msnMap.eazFor(event.called);
    if (!(listening->eazMask & (1u << (eaz - '0'))))
        return;

    std::vector<uint8_t> calling;
    if (!event.caller.empty()) {
        calling.push_back(capi11::UnknownIsdnNumber);
        calling.insert(calling.end(), event.caller.begin(), event.caller.end());
    }
    capi11::CallIndication call{};
    call.plci = newPlci();
    call.controller = 0;
    call.serviceIndicator = capi11::SiTelephony;
    call.additionalServiceIndicator = 0;
    call.eaz = eaz;
    call.calling = std::span<const uint8_t>(calling.data(), calling.size());
    queue().post(capi11::connectInd(applId(), nextNumber(), call));
    calls.emplace_back(event.connId, call.plci);
    if (calls.size() > MaxCalls)
        calls.pop_front();
}

void CallMonitorApplication::disconnect(const CallMonitorEvent& event) {
    auto it = std::find_if(calls.begin(), calls.end(),
                           [&](const auto& c) { return c.first == event.connId; });
    if (it == calls.end())
        return;
    queue().post(capi11::disconnectInd(applId(), nextNumber(), it->second, 0));
    calls.erase(it);
}

uint16_t CallMonitorApplication::newPlci() {
    // Skip 0 and any PLCI still standing for a call.
    do {
        ++lastPlci;
    } while (lastPlci == 0 || std::any_of(calls.begin(), calls.end(),
                                          [&](const auto& c) { return c.second == lastPlci; }));
    return lastPlci;
}

} // namespace bridge::callmonitor
