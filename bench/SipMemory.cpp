// The SIP line's memory across bursts of calls: BURSTS bursts (default 3)
// of CALLS calls (default 1,000), each rung, given up and acknowledged, one
// right after another. libre keeps each finished transaction for its
// retransmission timers (the INVITE's for 5 s after its ACK; none longer
// than 32 s), about 4.4 KB a call, so the heap grows during a burst; what
// counts is that it falls back once those timers have run out, and that
// burst after burst leaves nothing behind.
//
// The heap in use (malloc's own count, every arena) and the resident set are
// sampled right after each burst and every few seconds for 36 s after it;
// the first burst warms up. Prints what each burst held and what it left,
// per call. Exits 1 when a call goes missing or a target printed beside a
// figure is missed. Needs Kamailio (as in the tests); not a test.
//
//   bench_sip_memory [CALLS] [BURSTS]

#include "bench/SipLineModule.h"
#include "tests/support/SipPeers.h"

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <thread>

using namespace sipbench;

namespace {

// libre's longest: 64 times T1 (500 ms), a non-INVITE server transaction's
// wait over UDP; and a margin for the timer that fires last.
constexpr int SettleSeconds = 36;
constexpr int SampleSeconds = 4;

long heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return long(m.uordblks + m.hblkhd);
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int bursts = argc > 2 ? std::max(2, std::atoi(argv[2])) : 3;
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    if (!registrar.ok()) {
        std::fprintf(stderr, "bench_sip_memory: no registrar: %s\n", registrar.why().c_str());
        return 1;
    }
    Module sip(binDir() + "/drivers/sip/CAPI.so");
    if (!sip.ok()) {
        std::fprintf(stderr, "bench_sip_memory: the SIP line is not built in %s\n",
                     binDir().c_str());
        return 1;
    }
    const std::string registrarAddress = "127.0.0.1:" + std::to_string(registrar.port());
    setenv("RINGTRAK_SIP_REGISTRAR", registrarAddress.c_str(), 1);
    setenv("RINGTRAK_SIP_DOMAIN", "pbx.test", 1);
    setenv("RINGTRAK_SIP_USER", "2001", 1);
    setenv("RINGTRAK_SIP_PASSWORD", "secret", 1);
    const int linePort = freeSipPort();
    setenv("RINGTRAK_SIP_LOCAL_PORT", std::to_string(linePort).c_str(), 1);
    const uint16_t line = sip.open();
    if (!line || sip.waitFor(line, isConnected).empty()) {
        std::fprintf(stderr, "bench_sip_memory: the SIP line did not register within 30 s\n");
        return 1;
    }

    Caller caller(linePort);
    int next = 1;
    long settledHeap = 0, settledResident = 0;
    long firstSettledHeap = 0, firstSettledResident = 0;
    bool missed = false;
    const auto mark = [&](bool ok) {
        missed = missed || !ok;
        return ok ? "" : "  MISSED";
    };
    for (int burst = 1; burst <= bursts; ++burst) {
        const long heapBefore = heapInUse();
        const auto start = Clock::now();
        for (int n = 0; n < calls; ++n, ++next) {
            caller.invite(next);
            bool lost = sip.waitFor(line, isRing).empty();
            caller.cancel(next);
            lost = lost || sip.waitFor(line, isEnd).empty();
            caller.finish(next);
            if (lost) {
                std::fprintf(stderr, "bench_sip_memory: call %d went missing\n", next);
                return 1;
            }
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        const long heapAfter = heapInUse();
        std::printf("burst %d: %d calls in %.2f s; heap in use %+.0f bytes a call right after; "
                    "after",
                    burst, calls, took, double(heapAfter - heapBefore) / calls);
        for (int s = SampleSeconds; s <= SettleSeconds; s += SampleSeconds) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(took) +
                                          std::chrono::seconds(s));
            std::printf(" %ds %+.0f", s, double(heapInUse() - heapBefore) / calls);
            std::fflush(stdout);
        }
        settledHeap = heapInUse();
        settledResident = residentBytes();
        std::printf("; resident %.1f MB\n", double(settledResident) / 1e6);
        if (burst == 1) {
            firstSettledHeap = settledHeap;
            firstSettledResident = settledResident;
        }
    }
    (void)sip.release(line);

    const int measured = calls * (bursts - 1);
    const double heapPerCall = double(settledHeap - firstSettledHeap) / measured;
    const double residentPerCall = double(settledResident - firstSettledResident) / measured;
    std::printf("after the timers, bursts 2 to %d left %.1f bytes a call on the heap "
                "(target: at most 64%s) and %.1f bytes a call in the resident set "
                "(target: at most 256%s)\n",
                bursts, heapPerCall, mark(heapPerCall <= 64), residentPerCall,
                mark(residentPerCall <= 256));
    return missed ? 1 : 0;
}
