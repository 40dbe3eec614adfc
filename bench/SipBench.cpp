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

#include "bench/SipLineModule.h"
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

using namespace sipbench;

constexpr int APPLICATIONS = 20;
constexpr int ACCOUNTS_EACH = 9;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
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
