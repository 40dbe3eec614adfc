// One application registered with a line bridge: its CAPI 1.1 queue and the
// bridge thread that feeds it.
//
// The bridge thread runs run() from start() until stop(). Application threads
// call putMessage() and reach the queue; they never touch the line itself
// unless the subclass says so.
#ifndef RINGTRAK_DRIVERS_BRIDGE_APPLICATION_H
#define RINGTRAK_DRIVERS_BRIDGE_APPLICATION_H

#include "drivers/common/Capi11Messages.h"
#include "drivers/common/Capi11Queue.h"
#include "drivers/common/LineState.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace bridge {

class BridgeApplication {
public:
    explicit BridgeApplication(size_t queueCapacity);
    virtual ~BridgeApplication();
    BridgeApplication(const BridgeApplication&) = delete;
    BridgeApplication& operator=(const BridgeApplication&) = delete;

    // Called once, by the application table, before any other call.
    void start(uint16_t id);
    // Ends the bridge thread and waits for it; no signal follows.
    void stop();

    // Any application thread; the header has been read and its length checked
    // to be at least a header's. Answers a CAPI 1.1 code. A LISTEN_REQ is left
    // for the bridge thread (wantedListen); the responses to indications are
    // accepted, since the bridge has answered the line itself; nothing else
    // can be done, as a bridge never takes part in a call.
    [[nodiscard]] uint16_t putMessage(const capi11::Header& header, const uint8_t* message);

    Capi11Queue& queue() { return messages; }
    uint16_t applId() const { return id; }

protected:
    // The bridge thread. Returns once stopRequested() is true.
    virtual void run() = 0;
    bool stopRequested() const { return stopping.load(); }

    // Wakes the bridge thread out of waitFor() or pause(): for stop, or for
    // work an application thread left for it.
    void wake();
    // The descriptor wake() makes readable, for a bridge thread that waits in
    // an event loop of its own; it reads the descriptor empty itself.
    int wakeDescriptor() const { return wakeFd; }

    struct Readiness {
        bool woken;    // wake() was called (or stop)
        short revents; // of fd, 0 on time-out
    };
    // Bridge thread: waits for fd (may be -1), a wake-up or the time-out (-1: none).
    Readiness waitFor(int fd, short events, int timeoutMs);
    // Bridge thread: false when stop was requested during the pause. Work
    // left by application threads meanwhile is done by onWake.
    bool pause(std::chrono::milliseconds duration, const std::function<void()>& onWake = {});

    // Bridge thread: queues a line state indication when the state differs
    // from the last one queued. Attempts that fail alike, or for another
    // reason, say nothing new to a user.
    void reportLineState(LineState state, std::chrono::milliseconds nextTry, std::string_view what,
                         std::string_view reason = {});

    // The next CAPI 1.1 message number of an indication; bridge thread only.
    uint16_t nextNumber() { return counter++; }

    // Bridge thread: whether a new LISTEN_REQ came since the last call.
    bool takeListenChange();
    // The latest LISTEN_REQ, none before the first.
    std::optional<capi11::ListenRequest> wantedListen();

private:
    std::mutex listenLock;
    std::optional<capi11::ListenRequest> wanted;
    bool listenChanged = false;

    Capi11Queue messages;
    std::optional<LineState> reportedState;
    uint16_t id = 0;
    uint16_t counter = 1;
    std::atomic<bool> stopping{false};
    int wakeFd;
    std::thread thread;
};

} // namespace bridge

#endif
