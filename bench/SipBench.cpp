// The SIP line against the router line: how long an incoming call takes from
// its INVITE (its RING line) reaching the line to the CONNECT_IND being
// fetched from the driver's queue, one call at a time; the calls per second
// the SIP line sustains that way (each rung, given up and its end fetched
// before the next); and how many registrations the line holds at once.
//
// Both lines are the real driver modules loaded into this process; the SIP
// line registers at a Kamailio of its own (in a temporary folder), and the
// INVITEs come straight from this program's socket on the registrar's
// address, as the registrar would send them. The router line reads the
// tests' fake call monitor. What the program itself adds from the
// CONNECT_IND to the log line is the same for every line
// (bench_ring_to_line).
//
//   bench_sip [CALLS]        (default 1000)
//
// Exits 1 when a line does not come up, a call goes missing, or a target
// printed beside a figure is missed.

#include "tests/support/FakeCallMonitor.h"
#include "tests/support/SipPeers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int APPLICATIONS = 20;
constexpr int ACCOUNTS_EACH = 9;
constexpr auto LIMIT = std::chrono::seconds(30);

std::mutex signalLock;
std::condition_variable signalled;
unsigned signals = 0;

void signalRoutine() {
    std::lock_guard guard(signalLock);
    ++signals;
    signalled.notify_all();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Module {
    explicit Module(const std::string& path) {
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

    uint16_t open() {
        const uint16_t id = reg(nullptr, 200, 2, 12, 2048);
        if (!id)
            return 0;
        setSignal(id, signalRoutine);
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
                std::lock_guard guard(signalLock);
                seen = signals;
            }
            void* m = nullptr;
            const uint16_t code = get(id, &m);
            if (code == 0) {
                const auto* b = static_cast<const uint8_t*>(m);
                std::vector<uint8_t> bytes(b, b + (b[0] | b[1] << 8));
                if (wanted(bytes))
                    return bytes;
                continue;
            }
            if (code != 0x1006)
                continue;
            std::unique_lock guard(signalLock);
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

bool isRing(const std::vector<uint8_t>& m) {
    return m.size() >= 15 && m[4] == 0x02 && m[5] == 0x02;
}
bool isEnd(const std::vector<uint8_t>& m) {
    return m.size() >= 12 && m[4] == 0x04 && m[5] == 0x02;
}
bool isConnected(const std::vector<uint8_t>& m) {
    return m.size() >= 13 && m[4] == 0xFF && m[8] == 'R' && m[10] == 'L' && m[12] == 1;
}

std::string binDir() {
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
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        line = a;
        line.sin_port = htons(uint16_t(linePort));
        timeval wait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Caller() { close(fd); }

    void invite(int n) { send(request("INVITE", n, "")); }
    void cancel(int n) { send(request("CANCEL", n, "")); }
    // Reads until the 487, and acknowledges it.
    void finish(int n) {
        char buffer[4096];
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

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    std::vector<std::pair<std::string, std::string>> users = {{"2001", "secret"}};
    for (int i = 0; i < APPLICATIONS * ACCOUNTS_EACH; ++i)
        users.emplace_back(std::to_string(3000 + i), "pw" + std::to_string(i));
    Kamailio registrar({users, 3600});
    std::string why;
    if (!registrar.ok() || !Sipp::available(why)) {
        std::fprintf(stderr, "bench_sip: no registrar: %s\n",
                     registrar.ok() ? why.c_str() : registrar.why().c_str());
        return 1;
    }
    Module sip(binDir() + "/drivers/sip/CAPI.so");
    Module router(binDir() + "/drivers/callmonitor/CAPI.so");
    if (!sip.ok() || !router.ok()) {
        std::fprintf(stderr, "bench_sip: the line modules are not built in %s\n", binDir().c_str());
        return 1;
    }
    const std::string registrarAddress = "127.0.0.1:" + std::to_string(registrar.port());
    setenv("RINGTRAK_SIP_REGISTRAR", registrarAddress.c_str(), 1);
    setenv("RINGTRAK_SIP_DOMAIN", "pbx.test", 1);
    setenv("RINGTRAK_SIP_USER", "2001", 1);
    setenv("RINGTRAK_SIP_PASSWORD", "secret", 1);
    const int linePort = freeSipPort();
    setenv("RINGTRAK_SIP_LOCAL_PORT", std::to_string(linePort).c_str(), 1);
    const uint16_t sipLine = sip.open();
    if (!sipLine || sip.waitFor(sipLine, isConnected).empty()) {
        std::fprintf(stderr, "bench_sip: the SIP line did not register within 30 s\n");
        return 1;
    }
    FakeCallMonitor monitor;
    setenv("RINGTRAK_CALLMONITOR_HOST", "127.0.0.1", 1);
    setenv("RINGTRAK_CALLMONITOR_PORT", std::to_string(monitor.port()).c_str(), 1);
    const uint16_t routerLine = router.open();
    if (!routerLine || router.waitFor(routerLine, isConnected).empty() ||
        !monitor.waitForConnections(1)) {
        std::fprintf(stderr, "bench_sip: the router line did not connect within 30 s\n");
        return 1;
    }

    // One call at a time on each line; the first few of each warm up.
    Caller caller(linePort);
    std::vector<double> sipTimes, routerTimes;
    bool lost = false;
    const auto sipStart = Clock::now();
    for (int n = 1; n <= calls + 20 && !lost; ++n) {
        const auto sent = Clock::now();
        caller.invite(n);
        lost = sip.waitFor(sipLine, isRing).empty();
        const auto rang = Clock::now();
        if (n > 20)
            sipTimes.push_back(micros(rang - sent));
        caller.cancel(n);
        lost = lost || sip.waitFor(sipLine, isEnd).empty();
        caller.finish(n);
    }
    const double sipSeconds = std::chrono::duration<double>(Clock::now() - sipStart).count();
    for (int n = 1; n <= calls + 20 && !lost; ++n) {
        const std::string id = std::to_string(n);
        const auto sent = Clock::now();
        monitor.send("01.01.27 10:00:00;RING;" + id + ";0301" + id + ";0301234567;SIP0;\n");
        lost = router.waitFor(routerLine, isRing).empty();
        const auto rang = Clock::now();
        if (n > 20)
            routerTimes.push_back(micros(rang - sent));
        monitor.send("01.01.27 10:00:01;DISCONNECT;" + id + ";0;\n");
        lost = lost || router.waitFor(routerLine, isEnd).empty();
    }
    (void)sip.release(sipLine);
    (void)router.release(routerLine);
    if (lost) {
        std::fprintf(stderr, "bench_sip: a call went missing\n");
        return 1;
    }

    // Registrations held: applications of nine accounts each.
    std::vector<uint16_t> held;
    const auto registering = Clock::now();
    for (int a = 0; a < APPLICATIONS; ++a) {
        for (int k = 1; k <= ACCOUNTS_EACH; ++k) {
            const std::string prefix =
                k == 1 ? "RINGTRAK_SIP_" : "RINGTRAK_SIP" + std::to_string(k) + "_";
            const int i = a * ACCOUNTS_EACH + k - 1;
            setenv((prefix + "REGISTRAR").c_str(), registrarAddress.c_str(), 1);
            setenv((prefix + "DOMAIN").c_str(), "pbx.test", 1);
            setenv((prefix + "USER").c_str(), std::to_string(3000 + i).c_str(), 1);
            setenv((prefix + "PASSWORD").c_str(), ("pw" + std::to_string(i)).c_str(), 1);
        }
        unsetenv("RINGTRAK_SIP_LOCAL_PORT");
        held.push_back(sip.open());
    }
    int registered = 0;
    for (uint16_t id : held)
        for (int k = 0; k < ACCOUNTS_EACH && id; ++k)
            registered += !sip.waitFor(id, isConnected).empty();
    const double registerSeconds =
        std::chrono::duration<double>(Clock::now() - registering).count();
    for (uint16_t id : held)
        if (id)
            (void)sip.release(id);

    const double sipMedian = percentile(sipTimes, 0.5), sipP99 = percentile(sipTimes, 0.99);
    const double routerMedian = percentile(routerTimes, 0.5);
    const double rate = double(calls + 20) / sipSeconds;
    const int wanted = APPLICATIONS * ACCOUNTS_EACH;
    bool missed = false;
    const auto mark = [&](bool ok) {
        missed = missed || !ok;
        return ok ? "" : "  MISSED";
    };
    std::printf("SIP line, INVITE to CONNECT_IND: median %.0f us, 99th percentile %.0f us over %d "
                "calls (target: median at most 1000 us%s, 99th at most 5000 us%s)\n",
                sipMedian, sipP99, calls, mark(sipMedian <= 1000), mark(sipP99 <= 5000));
    std::printf("router line, RING to CONNECT_IND: median %.0f us, 99th percentile %.0f us\n",
                routerMedian, percentile(routerTimes, 0.99));
    std::printf("SIP line, calls rung, given up and ended one at a time: %.0f a second "
                "(target: at least 200%s)\n",
                rate, mark(rate >= 200));
    std::printf("registrations held: %d of %d accounts (%d lines of %d) in %.2f s "
                "(target: all within 10 s%s)\n",
                registered, wanted, APPLICATIONS, ACCOUNTS_EACH, registerSeconds,
                mark(registered == wanted && registerSeconds <= 10));
    return missed ? 1 : 0;
}
