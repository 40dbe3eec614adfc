#include "publish/CallPublisher.h"

#include "publish/Mosquitto.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

// At least once: the broker acknowledges each message, which drives onPublish, and a message may
// arrive twice with the same id.
constexpr int QOS = 1;
constexpr int KEEPALIVE_S = 30;
// libmosquitto's own pauses between tries: 1, 2, 3 ... seconds, up to a minute.
constexpr unsigned RECONNECT_MIN_S = 1;
constexpr unsigned RECONNECT_MAX_S = 60;
// Handed over at once; the rest waits in the publisher's queue, where the
// bound applies.
constexpr std::size_t MAX_IN_FLIGHT = 100;
// How long the destructor lets the broker acknowledge what is queued.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// The result becomes one level of the discovery topics and part of the JSON ids, so '/', '+', '#'
// and quotes must not survive: "ringtrak-my.host" becomes "ringtrak-my_host".
std::string sanitisedNode(const std::string& text) {
    std::string node;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        node += plain ? c : '_';
    }
    return node.empty() ? "ringtrak" : node;
}

} // namespace

std::string CallPublisher::hostName() {
    std::ifstream file("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(file, name);
    return name.empty() ? "localhost" : name;
}

CallPublisher::CallPublisher(PublishSettings settings, Say say, std::size_t bound)
    : settings(std::move(settings)), say(std::move(say)), bound(bound ? bound : 1) {
    const std::string host = hostName();
    topicPrefix = this->settings.prefix.empty() ? "ringtrak/" + host : this->settings.prefix;
    while (!topicPrefix.empty() && topicPrefix.back() == '/') {
        topicPrefix.pop_back();
    }
    client = this->settings.clientId.empty() ? "ringtrak-" + host : this->settings.clientId;
    idStem = client + "-" + std::to_string(std::time(nullptr)) + "-";
    thread = std::thread(&CallPublisher::run, this);
}

CallPublisher::~CallPublisher() {
    {
        std::lock_guard guard(lock);
        // Set under the lock, so run() cannot test it, miss the change and then sleep through the
        // wake-up.
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

// Returns the id so that the caller can name the same call in publishHangUp. An id or source
// already set is kept.
std::string CallPublisher::publishCall(PublishedCall call) {
    std::lock_guard guard(lock);
    if (call.id.empty()) {
        call.id = idStem + std::to_string(++nextId);
    }
    if (call.source.empty()) {
        call.source = client;
    }
    const std::string payload = CallMessage::callJson(call);
    // The same payload goes out twice: as an event on /call, which counts against the bound, and
    // as a retained copy on /last for those who subscribe later.
    enqueueLocked({topicPrefix + "/call", payload, false}, true);
    enqueueLocked({topicPrefix + "/last", payload, true}, false);
    wake.notify_one();
    return call.id;
}

void CallPublisher::publishHangUp(const std::string& id, const std::string& time,
                                  std::optional<HangUpOutcome> outcome) {
    const std::string payload = CallMessage::hangUpJson({time, id, client, std::move(outcome)});
    std::lock_guard guard(lock);
    enqueueLocked({topicPrefix + "/hangup", payload, false}, true);
    wake.notify_one();
}

void CallPublisher::publishHangUp(PublishedCall call, const std::string& time,
                                  HangUpOutcome outcome) {
    const bool missed = outcome.kind == HangUpOutcome::Kind::Missed;
    const PublishedHangUp hangUp{time, call.id, client, std::move(outcome)};
    const std::string payload = CallMessage::hangUpJson(hangUp);
    if (call.source.empty()) {
        call.source = client;
    }
    const std::string missedPayload = missed ? CallMessage::missedJson(call, hangUp) : "";
    std::lock_guard guard(lock);
    enqueueLocked({topicPrefix + "/hangup", payload, false}, true);
    if (missed) {
        enqueueLocked({topicPrefix + "/missed", missedPayload, true}, false);
    }
    wake.notify_one();
}

// The caller holds the lock. With bound 2 and call A, call B, last B queued, a new call C drops
// call A and then replaces last B, leaving call B, call C, last C.
void CallPublisher::enqueueLocked(Message message, bool counts) {
    // The retained last call only matters as the newest one: an older copy
    // still waiting is replaced rather than sent.
    if (message.retain) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->retain && it->topic == message.topic) {
                queue.erase(it);
                break;
            }
        }
    }
    // Kept in the message so that run() knows whether to lower countedQueued when it takes it out.
    message.counts = counts;
    if (counts) {
        while (countedQueued >= bound) {
            // The oldest call falls out; its retained copy is not a call.
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->counts) {
                    queue.erase(it);
                    --countedQueued;
                    ++lost;
                    ++lostInOutage;
                    break;
                }
            }
        }
        ++countedQueued;
    }
    queue.push_back(std::move(message));
}

// Remembers nothing itself: awaySaid and refusedFlag keep the callers from repeating themselves.
// Call it without the lock, so that a handler that publishes in turn does not deadlock.
void CallPublisher::sayOnce(const std::string& text) {
    if (say) {
        say(text);
    }
}

// libmosquitto is a C library; self is the this pointer that run() gave to mosquitto_new.
void CallPublisher::connectCallback(struct mosquitto*, void* self, int rc) {
    static_cast<CallPublisher*>(self)->onConnect(rc);
}

void CallPublisher::disconnectCallback(struct mosquitto*, void* self, int rc) {
    static_cast<CallPublisher*>(self)->onDisconnect(rc);
}

void CallPublisher::publishCallback(struct mosquitto*, void* self, int mid) {
    static_cast<CallPublisher*>(self)->onPublish(mid);
}

void CallPublisher::logCallback(struct mosquitto*, void* self, int level, const char* text) {
    static_cast<CallPublisher*>(self)->onLog(level, text ? text : "");
}

void CallPublisher::onLog(int level, const std::string& text) {
    // A failed TLS handshake ends libmosquitto's network thread without a
    // disconnect: its error log is the only news of it. Trying again would
    // fail the same way until the files or the broker change.
    if (level != MOSQ_LOG_ERR || text.find("OpenSSL") == std::string::npos) {
        return;
    }
    {
        std::lock_guard guard(lock);
        // exchange returns the old value, so further TLS errors, or one after a refusal, say
        // nothing more.
        if (refusedFlag.exchange(true)) {
            return;
        }
    }
    sayOnce("TLS with the MQTT broker " + settings.host + ":" + std::to_string(settings.port) +
            " failed (" + text + "). Check the CA file and the client certificate in the " +
            "Network settings; calls are not published until they change.");
    // The publisher's thread ends the network thread's own tries: the log
    // is written under libmosquitto's lock.
    wake.notify_all();
}

void CallPublisher::onConnect(int rc) {
    const std::string broker = settings.host + ":" + std::to_string(settings.port);
    if (rc != 0) {
        // A refusal is not cured by trying again: the user has to change
        // the settings, so it is said once and the line stays quiet.
        {
            std::lock_guard guard(lock);
            refusedFlag = true;
        }
        // The library's reason ends in a full stop of its own.
        std::string reason = mq->connack_string(rc);
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
            reason.pop_back();
        }
        sayOnce("The MQTT broker " + broker + " refused RingTrak: " + reason +
                ". Calls are not published until the Network settings change.");
        wake.notify_all();
        return;
    }
    mq->publish(mosq, nullptr, (topicPrefix + "/state").c_str(), 6, "online", QOS, true);
    if (settings.discovery) {
        publishDiscovery();
    }
    std::uint64_t lostNow = 0;
    {
        std::lock_guard guard(lock);
        awaySaid = false;
        lostNow = lostInOutage;
        lostInOutage = 0;
        online = true;
    }
    sayOnce("Calls are published to the MQTT broker " + broker + " under " + topicPrefix + ".");
    if (lostNow) {
        sayOnce(std::to_string(lostNow) + " calls were not published: more calls came while " +
                "the broker was away than the queue holds.");
    }
    wake.notify_all();
}

void CallPublisher::onDisconnect(int rc) {
    bool tell = false;
    {
        std::lock_guard guard(lock);
        online = false;
        tell = rc != 0 && !awaySaid && !stopping && !refusedFlag;
        awaySaid = awaySaid || tell;
    }
    if (tell) {
        sayOnce("The MQTT broker " + settings.host + ":" + std::to_string(settings.port) +
                " cannot be reached (" + mq->strerror(rc) +
                "); calls wait and RingTrak tries again.");
    }
}

void CallPublisher::onPublish(int) {
    {
        std::lock_guard guard(lock);
        // Acknowledgements of the state and discovery messages arrive here too without having been
        // counted, so the count must not drop below zero.
        if (inFlight) {
            --inFlight;
        }
    }
    ++acked;
    wake.notify_all();
}

void CallPublisher::publishDiscovery() {
    const std::string node = sanitisedNode(client);
    const std::string device = "{\"identifiers\":[\"" + node + "\"],\"name\":\"RingTrak " + node +
                               "\",\"manufacturer\":\"RingTrak\",\"model\":\"RingTrak\"}";
    const std::string availability = "\"availability_topic\":\"" + topicPrefix +
                                     "/state\",\"payload_available\":\"online\"," +
                                     "\"payload_not_available\":\"offline\"";
    const std::string sensor =
        "{\"name\":\"Last caller\",\"unique_id\":\"" + node + "_last_caller\",\"state_topic\":\"" +
        topicPrefix + "/last\",\"value_template\":\"{{ value_json.caller or value_json.number " +
        "or 'Anonymous' }}\",\"json_attributes_topic\":\"" + topicPrefix +
        "/last\",\"icon\":\"mdi:phone-incoming\"," + availability + ",\"device\":" + device + "}";
    const std::string event = "{\"name\":\"Call\",\"unique_id\":\"" + node +
                              "_call\",\"state_topic\":\"" + topicPrefix +
                              "/call\",\"event_types\":[\"ring\"],\"icon\":\"mdi:phone-ring\"," +
                              availability + ",\"device\":" + device + "}";
    const std::string missed =
        "{\"name\":\"Missed call\",\"unique_id\":\"" + node + "_missed\",\"state_topic\":\"" +
        topicPrefix + "/missed\",\"event_types\":[\"missed\"],\"icon\":\"mdi:phone-missed\"," +
        availability + ",\"device\":" + device + "}";
    const std::string base =
        settings.discoveryPrefix.empty() ? "homeassistant" : settings.discoveryPrefix;
    mq->publish(mosq, nullptr, (base + "/sensor/" + node + "/last_caller/config").c_str(),
                int(sensor.size()), sensor.data(), QOS, true);
    mq->publish(mosq, nullptr, (base + "/event/" + node + "/call/config").c_str(),
                int(event.size()), event.data(), QOS, true);
    mq->publish(mosq, nullptr, (base + "/event/" + node + "/missed/config").c_str(),
                int(missed.size()), missed.data(), QOS, true);
}

void CallPublisher::run() {
    std::string why;
    mq = Mosquitto::get(why);
    if (!mq) {
        sayOnce("Calls cannot be published: " + why + ".");
        return;
    }
    mosq = mq->new_(client.c_str(), true, this);
    if (!mosq) {
        sayOnce("Calls cannot be published: the MQTT client could not be made.");
        return;
    }
    mq->connect_callback_set(mosq, connectCallback);
    mq->disconnect_callback_set(mosq, disconnectCallback);
    mq->publish_callback_set(mosq, publishCallback);
    mq->log_callback_set(mosq, logCallback);
    mq->reconnect_delay_set(mosq, RECONNECT_MIN_S, RECONNECT_MAX_S, false);
    const std::string stateTopic = topicPrefix + "/state";
    mq->will_set(mosq, stateTopic.c_str(), 7, "offline", QOS, true);
    if (!settings.user.empty()) {
        mq->username_pw_set(mosq, settings.user.c_str(),
                            settings.password.empty() ? nullptr : settings.password.c_str());
    }
    bool usable = true;
    if (settings.tls) {
        const int rc =
            mq->tls_set(mosq, settings.caFile.empty() ? nullptr : settings.caFile.c_str(), nullptr,
                        settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                        settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            usable = false;
            refusedFlag = true;
            sayOnce("Calls are not published: the TLS files for the MQTT broker cannot be " +
                    std::string("used (") + mq->strerror(rc) +
                    "). Check the CA file and the client certificate in the Network settings.");
        }
    }
    bool looping = false;
    if (usable) {
        const int rc = mq->connect_async(mosq, settings.host.c_str(), settings.port, KEEPALIVE_S);
        if (rc != MOSQ_ERR_SUCCESS) {
            onDisconnect(rc);
        }
        // The network thread reconnects by itself, also after a first try
        // that failed.
        looping = mq->loop_start(mosq) == MOSQ_ERR_SUCCESS;
        if (!looping) {
            sayOnce("Calls cannot be published: the MQTT network thread could not be started.");
        }
    }

    std::unique_lock guard(lock);
    std::chrono::steady_clock::time_point drainUntil{};
    bool givenUp = false;
    for (;;) {
        auto ready = [this] { return online && !queue.empty() && inFlight < MAX_IN_FLIGHT; };
        if (stopping) {
            // What is queued still goes out while the broker is there, for
            // a short while.
            if (drainUntil == std::chrono::steady_clock::time_point{}) {
                drainUntil = std::chrono::steady_clock::now() + DRAIN_TIME;
            }
            if (!wake.wait_until(guard, drainUntil, ready)) {
                break;
            }
        } else {
            wake.wait(guard, [&] { return stopping || ready() || (refusedFlag && !givenUp); });
            if (stopping) {
                continue;
            }
            if (refusedFlag && !givenUp) {
                givenUp = true;
                guard.unlock();
                mq->disconnect(mosq);
                guard.lock();
                continue;
            }
        }
        Message message = std::move(queue.front());
        queue.pop_front();
        if (message.counts) {
            --countedQueued;
        }
        ++inFlight;
        guard.unlock();
        const int rc =
            mq->publish(mosq, nullptr, message.topic.c_str(), int(message.payload.size()),
                        message.payload.data(), QOS, message.retain);
        guard.lock();
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            // Refused by the library itself (too long for the broker, say):
            // sending it again would not help.
            --inFlight;
        }
    }

    if (online) {
        mq->publish(mosq, nullptr, stateTopic.c_str(), 7, "offline", QOS, true);
        ++inFlight;
        wake.wait_until(guard, drainUntil + DRAIN_TIME,
                        [this] { return !online || inFlight == 0; });
    }
    if (!queue.empty() || inFlight) {
        const std::size_t unsent = countedQueued + (inFlight ? inFlight - 1 : 0);
        if (unsent && say) {
            guard.unlock();
            sayOnce(std::to_string(unsent) + " calls or hang-ups were not published before " +
                    "RingTrak ended.");
            guard.lock();
        }
    }
    guard.unlock();
    mq->disconnect(mosq);
    if (looping) {
        mq->loop_stop(mosq, false);
    }
    mq->destroy(mosq);
    mosq = nullptr;
}
