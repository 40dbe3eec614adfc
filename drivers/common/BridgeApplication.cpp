/*
 * Runs the bridge thread of one application and lets other threads hand it work. putMessage()
 * stores a LISTEN_REQ under listenLock and writes to an eventfd, which ends the poll in waitFor()
 * or pause(); the bridge thread can then collect the request through takeListenChange() and
 * wantedListen(). stop() uses the same wake-up together with an atomic flag.
 */
#include "drivers/common/BridgeApplication.h"

#include <utility>

#include <cassert>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bridge {

BridgeApplication::BridgeApplication(size_t queueCapacity)
    : messages(queueCapacity), wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BridgeApplication::~BridgeApplication() {
    // stop() has to come first because run() belongs to the subclass, whose members are already
    // gone when this destructor runs.
    assert(!thread.joinable() && "a bridge application must be stopped before it is destroyed");
    if (wakeFd >= 0)
        close(wakeFd);
}

void BridgeApplication::start(uint16_t applicationId) {
    // Set before the thread exists, so run() sees the number without a lock.
    id = applicationId;
    thread = std::thread([this] { run(); });
}

void BridgeApplication::stop() {
    // The flag goes first: a thread woken by the write must already find it set.
    stopping = true;
    wake();
    if (thread.joinable())
        thread.join();
}

void BridgeApplication::wake() {
    const uint64_t one = 1;
    if (wakeFd >= 0)
        (void)!write(wakeFd, &one, sizeof one);
}

BridgeApplication::Readiness BridgeApplication::waitFor(int fd, short events, int timeoutMs) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
    int n;
    do {
        n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    Readiness r{false, 0};
    if (n > 0 && (fds[0].revents & POLLIN)) {
        // Reading resets the eventfd to zero, so three wake() calls before this point count as one
        // wake-up.
        uint64_t count;
        (void)!read(wakeFd, &count, sizeof count);
        r.woken = true;
    }
    if (n > 0 && fd >= 0)
        r.revents = fds[1].revents;
    // A stop is reported even when an earlier call has already read its wake-up.
    if (stopping)
        r.woken = true;
    return r;
}

bool BridgeApplication::pause(std::chrono::milliseconds duration,
                              const std::function<void()>& onWake) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // The cast drops fractions: with 0.6 ms left it gives 0 and the pause ends.
        if (left.count() <= 0)
            return true;
        // Wake-ups for other work do not shorten the pause.
        if (waitFor(-1, 0, int(left.count())).woken && onWake && !stopping)
            onWake();
    }
    return false;
}

uint16_t BridgeApplication::putMessage(const capi11::Header& header, const uint8_t* message) {
    // Command in the low byte, subcommand in the high one: a disconnect response is 0x0304.
    const uint16_t word = uint16_t(header.command | (header.subcommand << 8));
    switch (word) {
    case capi11::Listen | (capi11::Req << 8): {
        auto request = capi11::parseListenRequest(header, message);
        if (!request)
            return capi11::MessageLengthError;
        {
            std::lock_guard guard(listenLock);
            wanted = request;
            listenChanged = true;
        }
        // The bridge thread listens and confirms: only it signals.
        wake();
        return 0;
    }
    case capi11::Disconnect | (capi11::Resp << 8):
    case capi11::Info | (capi11::Resp << 8):
        return header.length < 10 ? capi11::MessageLengthError : 0;
    default:
        return capi11::WrongCommand;
    }
}

void BridgeApplication::reportLineState(LineState state, std::chrono::milliseconds nextTry,
                                        std::string_view what, std::string_view reason) {
    if (reportedState == state)
        return;
    // Empty before the first report, so the first state is queued whatever it is.
    reportedState = state;
    messages.post(lineStateInd(id, nextNumber(), state, nextTry, what, reason));
}

bool BridgeApplication::takeListenChange() {
    std::lock_guard guard(listenLock);
    return std::exchange(listenChanged, false);
}

std::optional<capi11::ListenRequest> BridgeApplication::wantedListen() {
    std::lock_guard guard(listenLock);
    return wanted;
}

} // namespace bridge
