#include "drivers/capi20/Capi20Stack.h"

#include "drivers/capi20/Capi20Messages.h"
#include "drivers/common/ByteOrder.h"

#include <capi20.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace bridge::capi20 {

namespace {

std::mutex& stackLock() {
    static std::mutex lock;
    return lock;
}

// libcapi20 writes to a remote CAPI's sockets without asking the system to
// spare it SIGPIPE: a write to a remote that has gone would end the whole
// program. The signal is held back for the calling thread during a call and
// a SIGPIPE the call raised is taken away before it is let through again.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
        wasPending = isPending();
    }
    ~SigpipeHeld() {
        if (!wasPending && isPending()) {
            const timespec none{0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    static bool isPending() {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t pipe;
    sigset_t previous;
    bool wasPending;
};

// libcapi20 traces at its highest level unless its configuration names one,
// so a machine without CAPI would get ten lines of its search on standard
// error at every start. Lowered once, before the first call; a TRACELEVEL in
// the user's capi20 configuration, read by that call, still wins.
bool traceQuietened() {
    capi20ext_set_tracelevel(0);
    return true;
}

// One caller at a time, and no SIGPIPE from the library.
struct StackCall {
    std::lock_guard<std::mutex> guard{stackLock()};
    SigpipeHeld held;
    StackCall() {
        static const bool quiet = traceQuietened();
        (void)quiet;
    }
};

// The library writes up to 64 bytes and does not always end them.
std::string textOf(const unsigned char* buffer, size_t size) {
    const void* nul = std::memchr(buffer, 0, size);
    const size_t n = nul ? size_t(static_cast<const unsigned char*>(nul) - buffer) : size;
    return std::string(reinterpret_cast<const char*>(buffer), n);
}

} // namespace

bool Capi20Stack::isInstalled() {
    StackCall call;
    return capi20_isinstalled() == 0;
}

std::optional<unsigned> Capi20Stack::registerApplication(unsigned maxLogicalConnections,
                                                         unsigned maxBDataBlocks,
                                                         unsigned maxBDataLen) {
    StackCall call;
    unsigned id = 0;
    if (capi20_register(maxLogicalConnections, maxBDataBlocks, maxBDataLen, &id) != 0)
        return std::nullopt;
    return id;
}

void Capi20Stack::release(unsigned applId) {
    StackCall call;
    capi20_release(applId);
}

int Capi20Stack::fileno(unsigned applId) {
    StackCall call;
    return capi20_fileno(applId);
}

unsigned Capi20Stack::putMessage(unsigned applId, std::vector<uint8_t> message) {
    StackCall call;
    return capi20_put_message(applId, message.data());
}

unsigned Capi20Stack::getMessage(unsigned applId, std::vector<uint8_t>& message) {
    StackCall call;
    unsigned char* buffer = nullptr;
    const unsigned rc = capi20_get_message(applId, &buffer);
    if (rc != 0)
        return rc;
    if (!buffer)
        return NoMessage;
    return copyFetched(buffer, message);
}

std::optional<std::string> Capi20Stack::manufacturer(unsigned controller) {
    StackCall call;
    unsigned char buffer[64] = {};
    if (!capi20_get_manufacturer(controller, buffer))
        return std::nullopt;
    return textOf(buffer, sizeof buffer);
}

std::optional<std::string> Capi20Stack::serialNumber(unsigned controller) {
    StackCall call;
    unsigned char buffer[64] = {};
    if (!capi20_get_serial_number(controller, buffer))
        return std::nullopt;
    return textOf(buffer, sizeof buffer);
}

std::optional<std::vector<unsigned>> Capi20Stack::version(unsigned controller) {
    StackCall call;
    unsigned char buffer[64] = {};
    if (!capi20_get_version(controller, buffer))
        return std::nullopt;
    return std::vector<unsigned>{get32(buffer), get32(buffer + 4), get32(buffer + 8),
                                 get32(buffer + 12)};
}

std::optional<unsigned> Capi20Stack::controllerCount() {
    StackCall call;
    unsigned char buffer[64] = {};
    if (capi20_get_profile(0, buffer) != 0)
        return std::nullopt;
    return get16(buffer);
}

} // namespace bridge::capi20
