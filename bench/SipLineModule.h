// The SIP line's driver module loaded into a benchmark, and a caller that
// sends INVITEs straight to the line from the registrar's address, as the
// registrar would. Shared by bench_sip and bench_sip_memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sipbench {

using Clock = std::chrono::steady_clock;
// Bounds a whole waitFor() call, however many messages or wake-ups it goes through, because the
// deadline is computed once on entry.
constexpr auto LIMIT = std::chrono::seconds(30);

// One set for the process, shared by every Module: a signal for one line also wakes a waiter on
// another, which then finds its own queue empty and waits again.
inline std::mutex signalLock;
inline std::condition_variable signalled;
inline unsigned signals = 0;

// Counts as well as notifies, so a signal that comes while nobody is waiting still shows as a
// changed number.
inline void signalRoutine() {
    std::lock_guard guard(signalLock);
    ++signals;
    signalled.notify_all();
}

// A driver loaded at run time and called through five entry points looked up by name. Check ok()
// before open(), since a failed load or lookup leaves null pointers.
struct Module {
    explicit Module(const std::string& path) {
        // RTLD_LOCAL keeps the modules apart, as each exports the same names; the lookups below go
        // through this handle.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        reg = reinterpret_cast<decltype(reg)>(dlsym(handle, "API_REGISTER"));
        release = reinterpret_cast<decltype(release)>(dlsym(handle, "API_RELEASE"));
        get = reinterpret_cast<decltype(get)>(dlsym(handle, "API_GET_MESSAGE"));
        put = reinterpret_cast<decltype(put)>(dlsym(handle, "API_PUT_MESSAGE"));
        setSignal = reinterpret_cast<decltype(setSignal)>(dlsym(handle, "API_SET_SIGNAL"));
    }
    bool ok() const { return handle && reg && release && get && put && setSignal; }

    // Registers an application and starts it listening; returns its id, or 0 if registration
    // failed. The signal routine is set before the listen message goes out, so the answers to it
    // are signalled.
    uint16_t open() {
        const uint16_t id = reg(nullptr, 200, 2, 12, 2048);
        if (!id)
            return 0;
        setSignal(id, signalRoutine);
        // Starts with its own length, 17, then the id, both low byte first: id 0x0102 is stored as
        // 02 01.
        uint8_t listen[17] = {
            17,   0,    uint8_t(id), uint8_t(id >> 8), 0x05, 0, 0, 0, 0, 0x40, 0, 0, 0, 0xFF,
            0x03, 0x8F, 0x00};
        put(id, listen);
        return id;
    }

    // The next message for which `wanted` holds, until the limit.
    template <typename F> std::vector<uint8_t> waitFor(uint16_t id, F wanted) {
        const auto until = Clock::now() + LIMIT;
        for (;;) {
            unsigned seen;
            {
                // The count must be read before the queue is polled. If it is 7 here and a signal
                // arrives just after an empty poll, it becomes 8 and the wait below returns at
                // once instead of sleeping through that message.
                std::lock_guard guard(signalLock);
                seen = signals;
            }
            void* m = nullptr;
            const uint16_t code = get(id, &m);
            if (code == 0) {
                const auto* b = static_cast<const uint8_t*>(m);
                // The length is in the first two bytes, low byte first: 17, 0 gives 17.
                std::vector<uint8_t> bytes(b, b + (b[0] | b[1] << 8));
                if (wanted(bytes))
                    return bytes;
                // A message that does not match is dropped, so callers must wait for events in the
                // order they happen.
                continue;
            }
            if (code != 0x1006)
                continue;
            std::unique_lock guard(signalLock);
            // An empty vector means the time ran out; callers take that as a lost call or a line
            // that did not come up.
            if (!signalled.wait_until(guard, until, [&] { return signals != seen; }))
                return {};
        }
    }

    void* handle = nullptr;
    uint16_t (*reg)(void*, uint16_t, uint16_t, uint16_t, uint16_t) = nullptr;
    uint16_t (*release)(uint16_t) = nullptr;
    uint16_t (*get)(uint16_t, void**) = nullptr;
    uint16_t (*put)(uint16_t, const void*) = nullptr;
    uint16_t (*setSignal)(uint16_t, void (*)()) = nullptr;
};

inline bool isRing(const std::vector<uint8_t>& m) {
    return m.size() >= 15 && m[4] == 0x02 && m[5] == 0x02;
}
inline bool isEnd(const std::vector<uint8_t>& m) {
    return m.size() >= 12 && m[4] == 0x04 && m[5] == 0x02;
}
// The size test comes first because byte 12 is read; only the value 1 there counts as connected.
inline bool isConnected(const std::vector<uint8_t>& m) {
    return m.size() >= 13 && m[4] == 0xFF && m[8] == 'R' && m[10] == 'L' && m[12] == 1;
}

inline std::string binDir() {
    const char* bin = std::getenv("RINGTRAK_BIN_DIR");
    return bin ? bin : RINGTRAK_BENCH_BIN_DIR;
}

// A caller on the registrar's address, sending straight to the line.
class Caller {
public:
    Caller(int linePort) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // Port 0 lets the system choose; getsockname() then fetches the number that Via and
        // Contact must carry for replies to arrive.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        line = a;
        line.sin_port = htons(uint16_t(linePort));
        // Keeps finish() from blocking forever when no reply comes.
        timeval wait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Caller() { close(fd); }

    void invite(int n) { send(request("INVITE", n, "")); }
    void cancel(int n) { send(request("CANCEL", n, "")); }
    // Reads until the 487, and acknowledges it.
    void finish(int n) {
        char buffer[4096];
        // Other replies, such as the one to the CANCEL, may come before the 487, so up to four are
        // read.
        for (int i = 0; i < 4; ++i) {
            const ssize_t got = recv(fd, buffer, sizeof buffer - 1, 0);
            if (got <= 0)
                return;
            buffer[got] = 0;
            if (std::strncmp(buffer, "SIP/2.0 487", 11) == 0) {
                const char* to = std::strstr(buffer, "\r\nTo: ");
                std::string toLine = "To: <sip:2001@pbx.test>";
                if (to) {
                    const char* end = std::strstr(to + 2, "\r\n");
                    // The ACK repeats the To line as received, including any tag the line added;
                    // the offsets strip the line breaks on both sides.
                    toLine.assign(to + 2, end ? size_t(end - to - 2) : 0);
                }
                send(request("ACK", n, toLine));
                return;
            }
        }
    }

private:
    std::string request(const char* method, int n, const std::string& toLine) {
        const std::string id = std::to_string(n);
        return std::string(method) + " sip:2001@127.0.0.1:" + std::to_string(ntohs(line.sin_port)) +
               " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) +
               ";branch=z9hG4bK-bench-" + id + "\r\nFrom: <sip:0301" + id + "@pbx.test>;tag=b" +
               id + "\r\n" + (toLine.empty() ? "To: <sip:2001@pbx.test>" : toLine) +
               "\r\nCall-ID: bench-" + id + "@127.0.0.1\r\nCSeq: 1 " + method +
               "\r\nContact: <sip:bench@127.0.0.1:" + std::to_string(port) +
               ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    void send(const std::string& text) {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&line), sizeof line);
    }

    int fd;
    int port = 0;
    sockaddr_in line{};
};

inline double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace sipbench
