#include "drivers/callmonitor/CallMonitorApplication.h"

#include "drivers/common/Backoff.h"
#include "drivers/common/CallDetails.h"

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

// Counts for each address of the host in turn: two addresses that never answer take about 20
// seconds.
constexpr int ConnectTimeoutMs = 10000;
// Calls whose DISCONNECT never came are forgotten beyond this many.
constexpr size_t MaxCalls = 64;

// A router that vanishes without closing (power cut, cable) is noticed
// after about 90 seconds instead of never.
void keepAlive(int fd) {
    // The first probe goes out after 60 idle seconds, then three unanswered ones 10 seconds apart
    // end the connection: 60 + 3 * 10 = 90.
    const int on = 1, idle = 60, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// A system's error text as a reason within a line: "connection refused".
std::string plainReason(const char* text) {
    std::string reason = text ? text : "";
    // A second capital marks an abbreviation, which stays as it is: "Connection refused" becomes
    // "connection refused", but "DNS failure" is kept.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = char(reason[0] - 'A' + 'a');
    return reason;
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
    // Confirmed at once with info 0, as the router is never told of it: the request only serves as
    // the filter that ring() applies.
    queue().post(capi11::listenConf(applId(), request->number, request->controller, 0));
}

void CallMonitorApplication::run() {
    const std::string what = "router " + options.host + ":" + options.port;
    if (options.host.empty()) {
        // Nothing to try until the settings change, which means a new registration.
        reportLineState(LineState::NotSetUp, {}, "router", "no host set");
        while (pause(std::chrono::hours(1), [this] { takeListenRequest(); })) {
        }
        return;
    }
    Backoff backoff(options.reconnectMax);
    bool reported = false; // the current outage has been noted on stderr
    std::chrono::milliseconds wait{0};
    while (!stopRequested()) {
        takeListenRequest();
        // Zero only before the first try. Pausing here, at the top, covers both a failed connect
        // and a lost connection.
        if (wait.count() > 0 && !pause(wait, [this] { takeListenRequest(); }))
            break;
        std::string why;
        const int fd = connectToRouter(why);
        if (fd < 0) {
            // A stop also makes connectToRouter() return -1; it must not be reported as an outage.
            if (stopRequested())
                break;
            // The line state is reported at each failed try, with the new wait; the note on stderr
            // comes once per outage.
            wait = backoff.next();
            reportLineState(LineState::Unreachable, wait, what, why);
            if (!reported)
                std::fprintf(stderr, "ringtrak call monitor bridge: cannot reach %s port %s\n",
                             options.host.c_str(), options.port.c_str());
            reported = true;
            continue;
        }
        std::fprintf(stderr, "ringtrak call monitor bridge: connected to %s port %s\n",
                     options.host.c_str(), options.port.c_str());
        reported = false;
        backoff.connected();
        reportLineState(LineState::Connected, {}, what);
        readEvents(fd);
        close(fd);
        // Half a line left from the old connection would otherwise be joined to the first line of
        // the new one. The calls go too, since their DISCONNECT may have passed unseen.
        splitter.reset();
        calls.clear();
        if (!stopRequested()) {
            // Rings while the connection is down never reach the application.
            std::fprintf(stderr, "ringtrak call monitor bridge: connection lost; reconnecting\n");
            queue().postLost();
            wait = backoff.next();
            reportLineState(LineState::Unreachable, wait, what, "connection lost");
        }
    }
}

// Tries the host's addresses, IPv4 or IPv6, in the order the resolver gives them and keeps the
// first that connects. If none does, `why` holds the reason of the last one tried.
int CallMonitorApplication::connectToRouter(std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found);
        rc != 0) {
        why = plainReason(gai_strerror(rc));
        return -1;
    }
    int connected = -1;
    why = "no address";
    for (addrinfo* a = found; a && connected < 0 && !stopRequested(); a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = plainReason(std::strerror(errno));
            continue;
        }
        int error = 0;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        // The socket is non-blocking, so EINPROGRESS is the usual answer and the wait below gives
        // the result.
        if (!ok && errno == EINPROGRESS) {
            const Readiness r = waitFor(fd, POLLOUT, ConnectTimeoutMs);
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            ok = (r.revents & POLLOUT) &&
                 getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            if (!ok && error == 0 && !(r.revents & POLLOUT))
                error = ETIMEDOUT;
        } else if (!ok) {
            error = errno;
        }
        if (ok) {
            keepAlive(fd);
            connected = fd;
        } else {
            why = plainReason(std::strerror(error));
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
        // Waits without a time limit, so a quiet line costs nothing; a wake-up without socket
        // events returns revents 0 and goes round the loop again.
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
            // Nothing to read after all, which a non-blocking socket may report: the connection
            // still stands. Other errors end it, like an orderly close, and run() connects anew.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return;
        }
        // One read may hold several lines or end within one; the splitter keeps the rest for the
        // next read. Lines that do not parse are passed over.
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
    case CallMonitorEvent::Kind::Connect:
        connect(event);
        break;
    case CallMonitorEvent::Kind::Call: // our own outgoing calls
        break;
    }
}

void CallMonitorApplication::ring(const CallMonitorEvent& event) {
    // A connection id the router reuses ends whatever call it named before.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [&](const Call& c) { return c.connId == event.connId; }),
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
    calls.push_back({event.connId, call.plci, false});
    if (calls.size() > MaxCalls)
        calls.pop_front();
}

void CallMonitorApplication::connect(const CallMonitorEvent& event) {
    auto it = std::find_if(calls.begin(), calls.end(),
                           [&](const Call& c) { return c.connId == event.connId; });
    // A call never passed on, or one answered already, has nothing new to say.
    if (it == calls.end() || it->answered)
        return;
    it->answered = true;
    queue().post(
        callDetailsInd(applId(), nextNumber(), it->plci, CallDetail::Answered, 0, event.extension));
}

void CallMonitorApplication::disconnect(const CallMonitorEvent& event) {
    auto it = std::find_if(calls.begin(), calls.end(),
                           [&](const Call& c) { return c.connId == event.connId; });
    if (it == calls.end())
        return;
    if (it->answered)
        queue().post(callDetailsInd(applId(), nextNumber(), it->plci, CallDetail::Ended,
                                    event.duration.value_or(UnknownSeconds), {}));
    queue().post(capi11::disconnectInd(applId(), nextNumber(), it->plci,
                                       it->answered ? AnsweredElsewhere : NormalClearing));
    calls.erase(it);
}

uint16_t CallMonitorApplication::newPlci() {
    // Skip 0 and any PLCI still standing for a call.
    do {
        ++lastPlci;
    } while (lastPlci == 0 || std::any_of(calls.begin(), calls.end(),
                                          [&](const Call& c) { return c.plci == lastPlci; }));
    return lastPlci;
}

} // namespace bridge::callmonitor
