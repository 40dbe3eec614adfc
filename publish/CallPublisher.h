#pragma once
// Publishes calls and hang-ups to an MQTT broker from a thread of its own,
// so that call handling never waits for the network.
//
// Any thread may call publishCall and publishHangUp: they take a short lock
// and return. While the broker is away the calls wait in a bounded queue and
// go out in order once it is back; what falls out of the bound is counted and
// said once per outage. Retained: the latest call on <prefix>/last, the
// latest missed call on <prefix>/missed, and the program's state on
// <prefix>/state, "online" while connected, "offline" when it stops or,
// through the broker's last will, when it dies. News (connected, refused, lost calls) go to `say`
// from the publisher's threads; the password never appears in them.

#include "publish/CallMessage.h"
#include "publish/PublishSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct Mosquitto;

class CallPublisher {
public:
    using Say = std::function<void(const std::string&)>;

    static constexpr std::size_t DEFAULT_BOUND = 1000;

    // The host name this machine goes by, for the default prefix and id.
    static std::string hostName();

    CallPublisher(PublishSettings settings, Say say, std::size_t bound = DEFAULT_BOUND);
    CallPublisher(const CallPublisher&) = delete;
    CallPublisher& operator=(const CallPublisher&) = delete;
    // Says "offline", sends what the broker will take within a short while,
    // then ends the threads.
    ~CallPublisher();

    // call.id and call.source are filled in here when empty; the id is
    // returned so that the hang-up can name the call.
    std::string publishCall(PublishedCall call);
    // The hang-up of the call publishCall returned `id` for, with how it
    // ended where that is known.
    void publishHangUp(const std::string& id, const std::string& time,
                       std::optional<HangUpOutcome> outcome = std::nullopt);
    // The same for `call` as publishCall was given it, with the id it
    // returned; a missed call also becomes the retained <prefix>/missed.
    void publishHangUp(PublishedCall call, const std::string& time, HangUpOutcome outcome);

    const std::string& prefix() const { return topicPrefix; }
    const std::string& clientId() const { return client; }
    // Acknowledged by the broker, and dropped from a full queue, so far.
    std::uint64_t acknowledged() const { return acked.load(); }
    std::uint64_t dropped() const { return lost.load(); }
    bool connected() const { return online.load(); }
    // The broker refused us (user name, password, not authorised): nothing
    // is tried again until the settings change.
    bool refused() const { return refusedFlag.load(); }

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
        // A call or a hang-up, to which the bound applies.
        bool counts = false;
    };

    void run();
    void enqueueLocked(Message message, bool counts);
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onPublish(int mid);
    void sayOnce(const std::string& text);
    void publishDiscovery();

    void onLog(int level, const std::string& text);
    static void logCallback(struct mosquitto*, void* self, int level, const char* text);
    static void connectCallback(struct mosquitto*, void* self, int rc);
    static void disconnectCallback(struct mosquitto*, void* self, int rc);
    static void publishCallback(struct mosquitto*, void* self, int mid);

    PublishSettings settings;
    Say say;
    std::size_t bound;
    std::string topicPrefix;
    std::string client;
    std::string idStem;
    std::uint64_t nextId = 0;

    // The library, once the publisher's thread has loaded it.
    const Mosquitto* mq = nullptr;
    struct mosquitto* mosq = nullptr;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Message> queue;
    std::size_t countedQueued = 0;
    std::uint64_t lostInOutage = 0;
    // Handed to libmosquitto and not yet acknowledged; it keeps these
    // through a reconnect and sends them again itself.
    std::size_t inFlight = 0;
    bool stopping = false;
    bool awaySaid = false;

    std::atomic<std::uint64_t> acked{0};
    std::atomic<std::uint64_t> lost{0};
    std::atomic<bool> online{false};
    std::atomic<bool> refusedFlag{false};
    std::thread thread;
};
