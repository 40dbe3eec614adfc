#include "drivers/mqtt/MqttLineApplication.h"

#include "drivers/common/CallDetails.h"

#include <chrono>

#include <mosquitto.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>

namespace bridge::mqtt {

namespace {

constexpr int Keepalive = 30;
// Calls whose hang-up never came are forgotten beyond this many.
constexpr size_t MaxCalls = 64;
// Ids remembered against a second delivery of the same call.
constexpr size_t MaxSeen = 4096;
// Publishers' runs whose call numbers are followed.
constexpr size_t MaxRuns = 64;

// The messages a hang-up queues: an answer and its talk come before the end.
size_t messagesFor(const std::optional<PublishedHangUp>& hangUp) {
    return hangUp && hangUp->outcome && hangUp->outcome->kind == HangUpOutcome::Kind::Answered ? 3
                                                                                             : 1;
}

// Whole seconds of a talk, or "not known" for none.
uint32_t wholeSeconds(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds >= 0xFFFFFFFE)
        return UnknownSeconds;
    return uint32_t(std::llround(*seconds));
}

// The static local runs mosquitto_lib_init once per process, even if several lines start at the
// same moment on different threads.
void libraryOnce() {
    static const int done = (mosquitto_lib_init(), 0);
    static_cast<void>(done);
}

} // namespace

MqttLineApplication::MqttLineApplication(size_t queueCapacity, MqttLineOptions opts)
    : BridgeApplication(queueCapacity), options(std::move(opts)) {
    queue().onRoom([this] { wake(); });
}

MqttLineApplication::~MqttLineApplication() = default;

void MqttLineApplication::onConnect(struct mosquitto* m, void* self, int rc) {
    auto* line = static_cast<MqttLineApplication*>(self);
    if (rc != 0) {
        std::fprintf(stderr, "ringtrak MQTT line: the broker %s:%d refused the line: %s\n",
                     line->options.host.c_str(), line->options.port, mosquitto_connack_string(rc));
        line->arrivedState(LineState::Refused, mosquitto_connack_string(rc));
        return;
    }
    // Subscribed before it says so: a line released at once after
    // "connected" leaves its subscriptions in its session, ahead of its
    // disconnect.
    for (const std::string& prefix : line->options.prefixes) {
        mosquitto_subscribe(m, nullptr, (prefix + "/call").c_str(), 1);
        mosquitto_subscribe(m, nullptr, (prefix + "/hangup").c_str(), 1);
    }
    line->arrivedState(LineState::Connected, "");
    std::fprintf(stderr, "ringtrak MQTT line: connected to %s:%d\n", line->options.host.c_str(),
                 line->options.port);
}

void MqttLineApplication::onMessage(struct mosquitto*, void* self,
                                    const struct mosquitto_message* message) {
    // An empty payload, which MQTT uses to clear a retained message, carries no call.
    if (message && message->topic && message->payloadlen > 0) {
        static_cast<MqttLineApplication*>(self)->arrived(message->topic, message->payload,
                                                         size_t(message->payloadlen));
    }
}

// rc is 0 when the line itself asked to disconnect, which is no news.
void MqttLineApplication::onDisconnect(struct mosquitto*, void* self, int rc) {
    // A TLS failure is reported from the log, as refused.
    if (rc != 0 && rc != MOSQ_ERR_TLS)
        static_cast<MqttLineApplication*>(self)->arrivedState(LineState::Unreachable,
                                                              mosquitto_strerror(rc));
}

void MqttLineApplication::onLog(struct mosquitto*, void* self, int level, const char* text) {
    // A failed TLS handshake ends libmosquitto's network thread without a
    // disconnect: its error log is the only news of it.
    if (level == MOSQ_LOG_ERR && text && std::strstr(text, "OpenSSL")) {
        auto* line = static_cast<MqttLineApplication*>(self);
        std::fprintf(stderr, "ringtrak MQTT line: TLS with %s:%d failed: %s\n",
                     line->options.host.c_str(), line->options.port, text);
        line->arrivedState(LineState::Refused, std::string("TLS: ") + text);
    }
}

void MqttLineApplication::arrivedState(LineState state, std::string reason) {
    Arrival arrival;
    arrival.state = state;
    arrival.reason = std::move(reason);
    {
        std::lock_guard guard(lock);
        arrivals.push_back(std::move(arrival));
        ++left;
    }
    wake();
}

void MqttLineApplication::reportState(const Arrival& change) {
    // givenUp is not set back, so after one refusal later changes stay unreported.
    if (givenUp)
        return;
    const std::string what = "MQTT broker " + options.host + ":" + std::to_string(options.port);
    uint16_t next = 0;
    if (*change.state == LineState::Connected) {
        // failures counts the Unreachable reports since the last connection: the third in a row
        // announces 3 seconds, the 61st still 60, and the first after a connection 1 again.
        failures = 0;
    } else if (*change.state == LineState::Unreachable) {
        // libmosquitto's pauses: 1, 2, 3 ... seconds, up to a minute.
        next = uint16_t(std::min(60u, ++failures));
    } else if (*change.state == LineState::Refused) {
        // Trying again would be refused again: the line waits for new settings.
        givenUp = true;
        // Ends libmosquitto's own retries. mosq is set by now, because states arrive only after
        // run() has made the client.
        mosquitto_disconnect(mosq);
    }
    queue().post(bridge::lineStateInd(applId(), nextNumber(), *change.state,
                                      std::chrono::seconds(next), what, change.reason));
}

void MqttLineApplication::arrived(const std::string& topic, const void* payload, size_t length) {
    // Garbage and oversized payloads are dropped here, on the network thread.
    Arrival arrival;
    const auto ends = [&](const char* tail) {
        const std::string t(tail);
        return topic.size() >= t.size() && topic.compare(topic.size() - t.size(), t.size(), t) == 0;
    };
    if (ends("/call")) {
        arrival.call = CallMessage::parseCall(payload, length);
    } else if (ends("/hangup")) {
        arrival.hangUp = CallMessage::parseHangUp(payload, length);
    }
    if (!arrival.call && !arrival.hangUp) {
        return;
    }
    std::unique_lock guard(lock);
    if (closing)
        return;
    arrivals.push_back(std::move(arrival));
    const uint64_t number = ++left;
    wake();
    // Returning acknowledges the message: not before it is queued.
    handledChanged.wait(guard, [&] { return handled >= number || closing; });
}

void MqttLineApplication::takeListenRequest() {
    if (!takeListenChange())
        return;
    std::optional<capi11::ListenRequest> request = wantedListen();
    // The request is kept because ring() tests each call against its masks. The confirmation
    // repeats the request's number, by which the program matches the two.
    listening = request;
    queue().post(capi11::listenConf(applId(), request->number, request->controller, 0));
}

void MqttLineApplication::run() {
    libraryOnce();
    // A session the broker keeps: calls published while this line was away
    // (the broker restarted, the line reconnects later than the publisher)
    // wait for it there.
    mosq = mosquitto_new(options.clientId.c_str(), false, this);
    if (!mosq) {
        std::fprintf(stderr, "ringtrak MQTT line: no MQTT client could be made\n");
    } else {
        mosquitto_connect_callback_set(mosq, onConnect);
        mosquitto_message_callback_set(mosq, onMessage);
        mosquitto_disconnect_callback_set(mosq, onDisconnect);
        mosquitto_log_callback_set(mosq, onLog);
        // Pauses of 1, 2, 3 ... seconds, up to a minute.
        mosquitto_reconnect_delay_set(mosq, 1, 60, false);
        if (!options.user.empty())
            mosquitto_username_pw_set(mosq, options.user.c_str(),
                                      options.password.empty() ? nullptr
                                                               : options.password.c_str());
        if (!options.caFile.empty())
            mosquitto_tls_set(mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        queue().post(bridge::lineStateInd(
            applId(), nextNumber(), LineState::Connecting, std::chrono::milliseconds(0),
            "MQTT broker " + options.host + ":" + std::to_string(options.port), ""));
        if (mosquitto_connect_async(mosq, options.host.c_str(), options.port, Keepalive) !=
            MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "ringtrak MQTT line: cannot reach %s:%d; trying again\n",
                         options.host.c_str(), options.port);
            arrivedState(LineState::Unreachable, "cannot connect");
        }
        mosquitto_loop_start(mosq);
    }
    while (!stopRequested()) {
        takeListenRequest();
        handleArrivals();
        // Woken by an arrival, by room in the queue, a listen request or stop.
        waitFor(-1, 0, -1);
    }
    closeConnection();
}

void MqttLineApplication::handleArrivals() {
    for (;;) {
        if (undelivered && queue().hasRoom())
            reportGap();
        Arrival a;
        {
            std::lock_guard guard(lock);
            // Each arrival queues one message, a hang-up of an answered call
            // three, at most. A call waits for the application's first
            // listen request, which says whether it wants it.
            if (arrivals.empty() || (!arrivals.front().state && !listening) ||
                !queue().hasRoom(messagesFor(arrivals.front().hangUp)))
                return;
            a = std::move(arrivals.front());
            arrivals.pop_front();
        }
        if (a.state)
            reportState(a);
        else if (a.call)
            ring(*a.call);
        else if (a.hangUp)
            hangUp(*a.hangUp);
        {
            std::lock_guard guard(lock);
            ++handled;
        }
        handledChanged.notify_all();
    }
}

void MqttLineApplication::closeConnection() {
    if (!mosq)
        return;
    // A message whose callback still waits must not be acknowledged: with
    // the socket shut first, the broker keeps it for the next session.
    bool waiting;
    {
        std::lock_guard guard(lock);
        waiting = handled < left;
        closing = true;
    }
    if (waiting && mosquitto_socket(mosq) >= 0)
        shutdown(mosquitto_socket(mosq), SHUT_RDWR);
    handledChanged.notify_all();
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosq = nullptr;
}

void MqttLineApplication::ring(const PublishedCall& call) {
    if (!options.ownSource.empty() && call.source == options.ownSource)
        return;
    // A broker delivers a QoS 1 message again after a reconnect.
    const std::string key = call.source + "\n" + call.id;
    if (!seen.insert(key).second)
        return;
    seenOrder.push_back(key);
    if (seenOrder.size() > MaxSeen) {
        seen.erase(seenOrder.front());
        seenOrder.pop_front();
    }
    countGap(call);
    if (!listening || !(listening->siMask & (1u << capi11::SiTelephony)))
        return;
    const char eaz = char('0' + (call.slot ? *call.slot : 0));
    if (!(listening->eazMask & (1u << (eaz - '0'))))
        return;
    std::vector<uint8_t> calling;
    if (!call.number.empty()) {
        calling.push_back(capi11::UnknownIsdnNumber);
        // Passed on whole: a cut here would look like a whole, shorter
        // number, shown unmarked and found in the phone book. The program
        // marks a number longer than it keeps, and the structure's length
        // octet still leaves far more than that.
        calling.insert(calling.end(), call.number.begin(), call.number.end());
    }
    capi11::CallIndication indication{};
    indication.plci = newPlci();
    indication.controller = 0;
    indication.serviceIndicator = capi11::SiTelephony;
    indication.additionalServiceIndicator = 0;
    indication.eaz = eaz;
    indication.calling = std::span<const uint8_t>(calling.data(), calling.size());
    queue().post(capi11::connectInd(applId(), nextNumber(), indication));
    calls.emplace_back(key, indication.plci);
    if (calls.size() > MaxCalls)
        calls.pop_front();
}

void MqttLineApplication::countGap(const PublishedCall& call) {
    // A publisher numbers its calls: "<its id>-<its start>-<number>".
    const size_t dash = call.id.rfind('-');
    if (dash == std::string::npos || dash + 1 == call.id.size() || dash + 21 < call.id.size())
        return;
    unsigned long long number = 0;
    for (size_t i = dash + 1; i < call.id.size(); ++i) {
        if (call.id[i] < '0' || call.id[i] > '9')
            return;
        number = number * 10 + unsigned(call.id[i] - '0');
    }
    const std::string run = call.source + "\n" + call.id.substr(0, dash);
    auto [at, isNew] = lastNumber.try_emplace(run, number);
    if (isNew) {
        // The first of a run says nothing: the line may have come later.
        runOrder.push_back(run);
        if (runOrder.size() > MaxRuns) {
            lastNumber.erase(runOrder.front());
            runOrder.pop_front();
        }
        return;
    }
    if (number > at->second + 1) {
        undelivered += number - at->second - 1;
        if (undeliveredFrom.find(call.source) == std::string::npos)
            undeliveredFrom += (undeliveredFrom.empty() ? "" : ", ") + call.source;
    }
    at->second = std::max(at->second, number);
}

void MqttLineApplication::reportGap() {
    const std::string what = "MQTT broker " + options.host + ":" + std::to_string(options.port);
    const std::string reason = std::to_string(undelivered) +
                               (undelivered == 1 ? " call" : " calls") + " from " +
                               undeliveredFrom + " never reached this line";
    std::fprintf(stderr, "ringtrak MQTT line: %s\n", reason.c_str());
    queue().post(bridge::lineStateInd(applId(), nextNumber(), LineState::Connected,
                                      std::chrono::seconds(0), what, reason));
    undelivered = 0;
    undeliveredFrom.clear();
}

void MqttLineApplication::hangUp(const PublishedHangUp& end) {
    const std::string key = end.source + "\n" + end.id;
    auto it =
        std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == key; });
    if (it == calls.end())
        return;
    const uint16_t plci = it->second;
    calls.erase(it);
    // Told as a line tells it (capi/CapiDriver.h): an answer elsewhere with
    // who took it and the talk's length, nobody took it, or nothing said.
    uint16_t info = 0;
    if (end.outcome && end.outcome->kind == HangUpOutcome::Kind::Answered) {
        queue().post(callDetailsInd(applId(), nextNumber(), plci, CallDetail::Answered, 0,
                                    end.outcome->answeredBy.value_or("")));
        queue().post(callDetailsInd(applId(), nextNumber(), plci, CallDetail::Ended,
                                    wholeSeconds(end.outcome->talkSeconds), {}));
        info = AnsweredElsewhere;
    } else if (end.outcome && end.outcome->kind == HangUpOutcome::Kind::Missed) {
        info = NormalClearing;
    }
    queue().post(capi11::disconnectInd(applId(), nextNumber(), plci, info));
}

// Counts up and wraps from 65535 past 0 to 1. calls holds at most 64 numbers, so a free one turns
// up quickly.
uint16_t MqttLineApplication::newPlci() {
    do {
        ++lastPlci;
    } while (lastPlci == 0 || std::any_of(calls.begin(), calls.end(),
                                          [&](const auto& c) { return c.second == lastPlci; }));
    return lastPlci;
}

} // namespace bridge::mqtt
