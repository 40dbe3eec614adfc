// Calls through a broker: one publisher, 20 MQTT lines on one mosquitto.
// Measures from handing a call to the publisher to its CONNECT_IND being
// fetched from each line's driver queue (median and 99th percentile over
// calls one at a time), then sends 1,000 calls in a burst and counts what
// every line received. The lines are the real driver module, registered 20
// times in this process, each with a session of its own.

#include "publish/CallPublisher.h"
#include "tests/support/MqttBroker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LINES = 20;
// Calls 0 to 199 are the single ones and 200 to 1199 the burst; one index runs through both. With
// 20 lines the single calls give up to 4,000 latencies.
constexpr int SINGLE_CALLS = 200;
constexpr int BURST = 1000;

using Register = uint16_t (*)(void*, uint16_t, uint16_t, uint16_t, uint16_t);
using GetMessage = uint16_t (*)(uint16_t, void**);
using PutMessage = uint16_t (*)(uint16_t, const void*);

// Sorts its own copy, so the caller's order stays. The index is p times the size: for 4,000 values
// the median is element 2000. The clamp keeps p = 1 inside the vector, and an empty vector gives
// 0.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main() {
    // Declared first and so destroyed last, after the publisher that is connected to it.
    MqttBroker broker;
    if (!broker.ok()) {
        std::fprintf(stderr, "no broker: %s\n", broker.why().c_str());
        return 1;
    }
    const std::string module = std::string(RINGTRAK_BENCH_BIN_DIR) + "/drivers/mqtt/CAPI.so";
    // RTLD_NOW resolves the module's symbols here, so an unresolved one fails at once and not in
    // the middle of a measurement.
    void* driver = dlopen(module.c_str(), RTLD_NOW);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto reg = reinterpret_cast<Register>(dlsym(driver, "API_REGISTER"));
    auto get = reinterpret_cast<GetMessage>(dlsym(driver, "API_GET_MESSAGE"));
    auto put = reinterpret_cast<PutMessage>(dlsym(driver, "API_PUT_MESSAGE"));
    setenv("RINGTRAK_MQTT_HOST", "127.0.0.1", 1);
    setenv("RINGTRAK_MQTT_PORT", std::to_string(broker.port()).c_str(), 1);
    setenv("RINGTRAK_MQTT_TOPICS", "bench/a", 1);
    std::vector<uint16_t> lines;
    for (int i = 0; i < LINES; ++i) {
        // Set anew before each registration, since an MQTT broker drops an older session when a
        // second client connects with the same id.
        setenv("RINGTRAK_MQTT_CLIENTID", ("bench-line-" + std::to_string(i)).c_str(), 1);
        const uint16_t id = reg(nullptr, 4096, 2, 7, 2048);
        // LISTEN_REQ: every EAZ, telephony.
        const uint8_t listen[17] = {
            17,   0,    uint8_t(id), uint8_t(id >> 8), 0x05, 0x00, 1, 0, 0, 0, 0, 0, 0, 0xFF,
            0x03, 0x02, 0x00};
        put(id, listen);
        lines.push_back(id);
    }

    // Received[call] per line, and when.
    const int total = SINGLE_CALLS + BURST;
    // One row per line and one column per call, sized in full before the reader starts, so nothing
    // is reallocated while it runs.
    std::vector<std::vector<Clock::time_point>> received(LINES,
                                                         std::vector<Clock::time_point>(total));
    std::vector<std::vector<int>> count(LINES, std::vector<int>(total, 0));
    std::atomic<int> connected{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            bool any = false;
            for (int l = 0; l < LINES; ++l) {
                void* message = nullptr;
                // Empties one line's queue before going on to the next; a nonzero result ends the
                // turn.
                while (get(lines[size_t(l)], &message) == 0) {
                    any = true;
                    const auto* m = static_cast<const uint8_t*>(message);
                    if (m[4] == 0x05 && m[5] == 0x01) {
                        // The answer to a LISTEN_REQ; main waits until there are as many as lines.
                        ++connected;
                    } else if (m[4] == 0x02 && m[5] == 0x02) {
                        const int length = m[14];
                        // The length byte also counts the byte at 15, before the digits: "100007"
                        // comes with length 7, so six digits are read. The max keeps a length of 0
                        // from becoming a huge size.
                        const std::string digits(reinterpret_cast<const char*>(m + 16),
                                                 size_t(std::max(0, length - 1)));
                        const int call = std::atoi(digits.c_str()) - 100000;
                        // Text that is no number gives 0 - 100000 and is ignored here, like any
                        // call outside the run.
                        if (call >= 0 && call < total) {
                            received[size_t(l)][size_t(call)] = Clock::now();
                            ++count[size_t(l)][size_t(call)];
                        }
                    }
                }
            }
            // Sleeps only after a pass that found every queue empty; this pause is part of the
            // measured latency.
            if (!any) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });

    PublishSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    settings.clientId = "bench-publisher";
    // The same topic that the lines were given in RINGTRAK_MQTT_TOPICS.
    settings.prefix = "bench/a";
    CallPublisher publisher(settings, [](const std::string&) {});
    while (!publisher.connected() || connected < LINES) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Until every line has subscribed: a first call that all of them see.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    auto callOf = [](int i) {
        PublishedCall call;
        // The number carries the call's index: call 7 is "100007", and the reader subtracts 100000
        // again.
        call.number = std::to_string(100000 + i);
        call.slot = 1;
        return call;
    };
    auto allHave = [&](int call) {
        for (int l = 0; l < LINES; ++l) {
            if (!count[size_t(l)][size_t(call)]) {
                return false;
            }
        }
        return true;
    };
    std::vector<double> latencies;
    for (int i = 0; i < SINGLE_CALLS; ++i) {
        const auto sent = Clock::now();
        publisher.publishCall(callOf(i));
        const auto limit = sent + std::chrono::seconds(10);
        // The next call waits until all lines have this one, so no latency includes queuing behind
        // another call. After ten seconds the loop gives up.
        while (!allHave(i) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        for (int l = 0; l < LINES; ++l) {
            // A line that missed the call adds no sample, which shows as fewer deliveries in the
            // output, not in the exit code.
            if (count[size_t(l)][size_t(i)]) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(received[size_t(l)][size_t(i)] - sent)
                        .count());
            }
        }
    }
    const auto burstStart = Clock::now();
    for (int i = SINGLE_CALLS; i < total; ++i) {
        publisher.publishCall(callOf(i));
    }
    const auto limit = burstStart + std::chrono::seconds(60);
    while (!allHave(total - 1) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Leaves time for late or repeated deliveries to be counted; the same 500 ms are taken off the
    // burst's time below.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double burstMs =
        std::chrono::duration<double, std::milli>(Clock::now() - burstStart).count() - 500;
    stop = true;
    // Once the reader has ended, the counts no longer change.
    reader.join();

    long lost = 0, twice = 0;
    for (int l = 0; l < LINES; ++l) {
        for (int i = SINGLE_CALLS; i < total; ++i) {
            // Counts pairs of line and call: a burst call that reaches no line adds 20. Three
            // copies on one line add one to twice.
            lost += count[size_t(l)][size_t(i)] == 0;
            twice += count[size_t(l)][size_t(i)] > 1;
        }
    }
    std::printf("publisher to %d lines, one call at a time: median %.2f ms, p99 %.2f ms "
                "(%zu deliveries)\n",
                LINES, percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
    std::printf("burst of %d calls to %d lines: %.0f ms, lost %ld, twice %ld, dropped by the "
                "publisher %llu\n",
                BURST, LINES, burstMs, lost, twice, (unsigned long long)publisher.dropped());
    return lost || twice ? 1 : 0;
}
