// Calls through a broker: one publisher, 20 MQTT lines on one mosquitto.
// Measures from handing a call to the publisher to its CONNECT_IND being
// fetched from each line's driver queue (median and 99th percentile over
// calls one at a time), then sends 1,000 calls in a burst and counts what
// every line received. The lines are the real driver module, registered 20
// times in this process, each with a session of its own. Beside it, the same
// calls one at a time from a bare libmosquitto client to 20 bare ones: what
// the broker and the library cost alone.
//
//   bench_mqtt [--port N]
//
// Without --port a broker of its own is started in a temporary folder; with
// it, the broker already listening at 127.0.0.1:N is used. The lines and the
// publisher must connect within 30 s, or the benchmark says so and exits 1;
// it exits 1 too when a call was lost or came twice, or a target is missed.

#include "publish/CallPublisher.h"
#include "tests/support/MqttBroker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <mosquitto.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LINES = 20;
// Single calls take the indices 0 to 199 and the burst 200 to 1,199, so one pair of tables indexed
// by call serves both phases.
constexpr int SINGLE_CALLS = 200;
constexpr int BURST = 1000;

using Register = uint16_t (*)(void*, uint16_t, uint16_t, uint16_t, uint16_t);
using GetMessage = uint16_t (*)(uint16_t, void**);
using PutMessage = uint16_t (*)(uint16_t, const void*);

// Takes its samples by value, so the sort leaves the caller's vector in its order. The index is p
// times the count, cut down to a whole number and capped at the last sample: with 4,000 samples,
// 0.5 picks index 2,000. An empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Applied twice, each time from a fresh start: to the lines with the publisher, and later to the
// bare clients.
constexpr auto CONNECT_LIMIT = std::chrono::seconds(30);

// The drivers' signal routine wakes the reader, as it wakes the program.
std::mutex signalLock;
std::condition_variable signalled;
// A count rather than a flag, guarded by signalLock: the reader compares it with the value it saw
// before emptying the queues, so a signal that comes in between is noticed. Only inequality
// matters, so wrapping round does no harm.
unsigned signals = 0;

// It has no argument to tell which line has a message, which is why the reader goes through all
// the lines after a wake-up.
void signalRoutine() {
    {
        std::lock_guard guard(signalLock);
        ++signals;
    }
    // Notified after the lock is released, so the woken reader does not at once block on it.
    signalled.notify_one();
}

// A plain libmosquitto client: publishes, or subscribes and notes when each
// call arrived.
struct BareClient {
    struct mosquitto* mosq = nullptr;
    // Set from the library's network thread and polled by the main thread. For a publisher it
    // means connected, for a subscriber that the broker has acknowledged the subscription.
    std::atomic<bool> ready{false};
    // One slot for each call, holding the steady clock's ticks on arrival; 0 means not arrived. A
    // second copy of a call overwrites the first time.
    std::vector<std::atomic<long long>> arrived;
    // Empty for a client that only publishes.
    std::string topic;

    BareClient(int port, const std::string& id, const std::string& subscribeTo, int calls)
        : arrived(size_t(calls)), topic(subscribeTo) {
        // The library keeps this pointer and hands it to each callback, so the object must stay at
        // its address; the subscribers are therefore held by unique_ptr and not by value in the
        // vector.
        mosq = mosquitto_new(id.c_str(), true, this);
        mosquitto_connect_callback_set(mosq, [](struct mosquitto* m, void* self, int rc) {
            auto* c = static_cast<BareClient*>(self);
            // A refused connection leaves ready false, and the wait in bareRoundTrips then ends at
            // its limit.
            if (rc != 0)
                return;
            if (c->topic.empty())
                c->ready = true;
            else
                mosquitto_subscribe(m, nullptr, c->topic.c_str(), 1);
        });
        // A subscriber is not ready on connecting: a call published before the subscription stands
        // would not reach it.
        mosquitto_subscribe_callback_set(mosq,
                                         [](struct mosquitto*, void* self, int, int, const int*) {
                                             static_cast<BareClient*>(self)->ready = true;
                                         });
        mosquitto_message_callback_set(mosq, [](struct mosquitto*, void* self,
                                                const struct mosquitto_message* m) {
            auto* c = static_cast<BareClient*>(self);
            // The payload is a length and bytes without a promised terminating zero, so it is
            // copied into a string before atoi reads it.
            const int call = std::atoi(
                std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)).c_str());
            if (call >= 0 && size_t(call) < c->arrived.size())
                c->arrived[size_t(call)] = Clock::now().time_since_epoch().count();
        });
        // The callbacks are all set by now, because the network thread started on the next line
        // may call them at once.
        mosquitto_connect_async(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
    }
    ~BareClient() {
        // The order matters: disconnecting lets the network thread finish, loop_stop without force
        // waits for it, and only then may the handle its callbacks use be freed.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }
};

// From publishing a call to its arrival at each of LINES bare subscribers,
// in ms; empty when they could not connect.
std::vector<double> bareRoundTrips(int port) {
    std::vector<std::unique_ptr<BareClient>> subscribers;
    for (int i = 0; i < LINES; ++i)
        subscribers.push_back(std::make_unique<BareClient>(port, "bench-bare-" + std::to_string(i),
                                                           "bench/bare", SINGLE_CALLS));
    BareClient publisher(port, "bench-bare-publisher", "", 0);
    const auto until = Clock::now() + CONNECT_LIMIT;
    auto allReady = [&] {
        return publisher.ready && std::all_of(subscribers.begin(), subscribers.end(),
                                              [](const auto& s) { return s->ready.load(); });
    };
    while (!allReady()) {
        if (Clock::now() > until)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> latencies;
    for (int i = 0; i < SINGLE_CALLS; ++i) {
        const std::string payload = std::to_string(i);
        // Read before the publish, so the cost of handing the call over is part of the figure, as
        // it is for the publisher measured in main.
        const auto sent = Clock::now();
        mosquitto_publish(publisher.mosq, nullptr, "bench/bare", int(payload.size()),
                          payload.data(), 1, false);
        const auto limit = sent + std::chrono::seconds(10);
        auto allHave = [&] {
            return std::all_of(subscribers.begin(), subscribers.end(),
                               [&](const auto& s) { return s->arrived[size_t(i)] != 0; });
        };
        while (!allHave() && Clock::now() < limit) {
            // The polling step does not blur the figure, since arrival times are taken in the
            // callback; it only delays the next call.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        for (const auto& s : subscribers) {
            // A subscriber that missed the call adds no sample, so the printed number of
            // deliveries falls below 4,000.
            if (const long long at = s->arrived[size_t(i)]) {
                latencies.push_back(std::chrono::duration<double, std::milli>(
                                        Clock::time_point(Clock::duration(at)) - sent)
                                        .count());
            }
        }
    }
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    // 0 stands for a broker of its own, and -1 for arguments that could not be read.
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            port = -1;
            break;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
        return 2;
    }
    // Declared before the publisher, so it is destroyed after it and the broker outlasts that
    // connection.
    std::unique_ptr<MqttBroker> own;
    if (port == 0) {
        own = std::make_unique<MqttBroker>();
        if (!own->ok()) {
            std::fprintf(stderr, "no broker: %s\n", own->why().c_str());
            return 1;
        }
        port = own->port();
    }
    mosquitto_lib_init();
    const std::string module = std::string(RINGTRAK_BENCH_BIN_DIR) + "/drivers/mqtt/CAPI.so";
    // RTLD_NOW resolves the module's functions here, so a missing one fails the load and not a
    // call in mid-measurement.
    void* driver = dlopen(module.c_str(), RTLD_NOW);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto reg = reinterpret_cast<Register>(dlsym(driver, "API_REGISTER"));
    auto get = reinterpret_cast<GetMessage>(dlsym(driver, "API_GET_MESSAGE"));
    auto put = reinterpret_cast<PutMessage>(dlsym(driver, "API_PUT_MESSAGE"));
    using SetSignal = uint16_t (*)(uint16_t, void (*)());
    auto setSignal = reinterpret_cast<SetSignal>(dlsym(driver, "API_SET_SIGNAL"));
    setenv("RINGTRAK_MQTT_HOST", "127.0.0.1", 1);
    setenv("RINGTRAK_MQTT_PORT", std::to_string(port).c_str(), 1);
    setenv("RINGTRAK_MQTT_TOPICS", "bench/a", 1);
    std::vector<uint16_t> lines;
    for (int i = 0; i < LINES; ++i) {
        // Set anew before each registration: a broker drops a connected client when another
        // connects under the same id, so the lines would push each other out with a shared one.
        setenv("RINGTRAK_MQTT_CLIENTID", ("bench-line-" + std::to_string(i)).c_str(), 1);
        const uint16_t id = reg(nullptr, 4096, 2, 7, 2048);
        // LISTEN_REQ: every EAZ, telephony.
        const uint8_t listen[17] = {
            17,   0,    uint8_t(id), uint8_t(id >> 8), 0x05, 0x00, 1, 0, 0, 0, 0, 0, 0, 0xFF,
            0x03, 0x02, 0x00};
        // Whatever is queued before the signal routine is set is not missed, because the reader
        // starts by emptying every queue before it first waits.
        put(id, listen);
        setSignal(id, signalRoutine);
        lines.push_back(id);
    }

    // Received[call] per line, and when.
    const int total = SINGLE_CALLS + BURST;
    std::vector<std::vector<Clock::time_point>> received(LINES,
                                                         std::vector<Clock::time_point>(total));
    // How often each line received each call: 0 is lost, more than 1 is a repeat. The entries in
    // received hold the time of the latest copy only.
    std::vector<std::vector<int>> count(LINES, std::vector<int>(total, 0));
    std::atomic<int> connected{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            unsigned seen;
            {
                std::lock_guard guard(signalLock);
                // Noted before the queues are emptied. A signal during the pass makes the count
                // differ from seen, so the wait below returns at once instead of sleeping on a
                // queued message.
                seen = signals;
            }
            bool any = false;
            for (int l = 0; l < LINES; ++l) {
                void* message = nullptr;
                // Emptied until get returns non-zero, as several messages may be queued behind one
                // signal.
                while (get(lines[size_t(l)], &message) == 0) {
                    any = true;
                    const auto* m = static_cast<const uint8_t*>(message);
                    // The line's state: connected to the broker.
                    if (m[4] == 0xFF && m[5] == 0x02 && std::memcmp(m + 8, "RTLS", 4) == 0 &&
                        m[12] == 1) {
                        ++connected;
                    } else if (m[4] == 0x02 && m[5] == 0x02) {
                        // The length counts one byte that stands before the digits. A length of 7
                        // gives the six digits from offset 16, for example "100005", which is call
                        // 5. The max keeps a length of 0 from turning into a huge size.
                        const int length = m[14];
                        const std::string digits(reinterpret_cast<const char*>(m + 16),
                                                 size_t(std::max(0, length - 1)));
                        const int call = std::atoi(digits.c_str()) - 100000;
                        // Text without digits reads as 0 and gives -100000, so it is dropped here
                        // together with numbers outside the run.
                        if (call >= 0 && call < total) {
                            received[size_t(l)][size_t(call)] = Clock::now();
                            ++count[size_t(l)][size_t(call)];
                        }
                    }
                }
            }
            if (!any) {
                std::unique_lock guard(signalLock);
                // Setting stop sends no signal, so the time limit is what lets the reader notice
                // it, within about 10 ms.
                signalled.wait_for(guard, std::chrono::milliseconds(10),
                                   [&] { return signals != seen; });
            }
        }
    });

    PublishSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.clientId = "bench-publisher";
    // The same topic as in RINGTRAK_MQTT_TOPICS above; with different ones the lines would receive
    // nothing.
    settings.prefix = "bench/a";
    CallPublisher publisher(settings, [](const std::string&) {});
    const auto connectUntil = Clock::now() + CONNECT_LIMIT;
    while (!publisher.connected() || connected < LINES) {
        if (Clock::now() > connectUntil) {
            std::fprintf(
                stderr,
                "bench: after %lld s, %d of %d lines and %s publisher connected to "
                "127.0.0.1:%d\n",
                (long long)std::chrono::duration_cast<std::chrono::seconds>(CONNECT_LIMIT).count(),
                connected.load(), LINES, publisher.connected() ? "the" : "no", port);
            // The reader uses locals of main by reference, and destroying a thread that was not
            // joined ends the program, so it is stopped before returning.
            stop = true;
            reader.join();
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Until every line has subscribed: a first call that all of them see.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    auto callOf = [](int i) {
        PublishedCall call;
        // The offset keeps every number at six digits, from "100000" to "101199", and the reader
        // subtracts it again to find the call.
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
        // A lost call holds the run up for 10 s at most; the lines that did receive it still add
        // their samples below.
        while (!allHave(i) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        for (int l = 0; l < LINES; ++l) {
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
    // Waits for the last call alone. The 500 ms after it leave time for others still on their way,
    // and for second copies, to be counted.
    while (!allHave(total - 1) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The fixed pause is taken off again: 1,800 ms on the clock is reported as 1,300.
    const double burstMs =
        std::chrono::duration<double, std::milli>(Clock::now() - burstStart).count() - 500;
    stop = true;
    // Joined before the sums, so the counts no longer change while they are read.
    reader.join();

    long lost = 0, twice = 0;
    for (int l = 0; l < LINES; ++l) {
        for (int i = SINGLE_CALLS; i < total; ++i) {
            // Counted by line and call over the burst only: a call that three lines missed adds 3
            // to lost, while one line receiving a call three times adds 1 to twice.
            lost += count[size_t(l)][size_t(i)] == 0;
            twice += count[size_t(l)][size_t(i)] > 1;
        }
    }
    // Run after the reader has ended, so that thread takes no processor time from the bare
    // clients.
    const std::vector<double> bare = bareRoundTrips(port);
    if (bare.empty()) {
        std::fprintf(stderr, "bench: the bare clients did not connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    // Medians of 0.9 ms and 0.6 ms give 1.5, which still meets the target.
    const double ratio = percentile(latencies, 0.5) / percentile(bare, 0.5);
    std::printf("publisher to %d lines, one call at a time: median %.3f ms, p99 %.3f ms "
                "(%zu deliveries)\n",
                LINES, percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
    std::printf("bare libmosquitto client to %d bare ones: median %.3f ms, p99 %.3f ms "
                "(%zu deliveries)\n",
                LINES, percentile(bare, 0.5), percentile(bare, 0.99), bare.size());
    std::printf("ratio of the medians:\t%.3f\t(target: at most 1.5)%s\n", ratio,
                ratio <= 1.5 ? "" : "  MISSED");
    std::printf("burst of %d calls to %d lines: %.0f ms, lost %ld, twice %ld, dropped by the "
                "publisher %llu\n",
                BURST, LINES, burstMs, lost, twice, (unsigned long long)publisher.dropped());
    return lost || twice || ratio > 1.5 ? 1 : 0;
}
