// One CAPI 1.1 application fed by the calls other RingTraks publish to an
// MQTT broker.
//
// libmosquitto's network thread receives the payloads and leaves them for
// the bridge thread, which alone posts CONNECT_IND and DISCONNECT_IND. The
// network thread waits in its message callback until the bridge thread has
// queued the message: libmosquitto sends the acknowledgement of a QoS 1
// message after the callback returns, so the broker keeps whatever the line
// has not yet queued, and reads no more from it meanwhile. The bridge thread
// queues only while the application's queue has room, so a backlog the
// broker kept arrives whole and in order, however slowly it is fetched.
// libmosquitto reconnects by itself with growing pauses. A call is shown
// once, however often the broker delivers it, and never when this desktop
// published it itself. A hang-up says how the call ended where its
// publisher knew: answered (call details naming who answered and the talk's
// length, then DISCONNECT_IND's 0x349A), missed (0x3490), else info 0.
#ifndef RINGTRAK_DRIVERS_MQTT_LINE_APPLICATION_H
#define RINGTRAK_DRIVERS_MQTT_LINE_APPLICATION_H

#include "drivers/common/BridgeApplication.h"
#include "drivers/common/LineState.h"
#include "publish/CallMessage.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace bridge::mqtt {

struct MqttLineOptions {
    std::string host = "localhost";
    int port = 1883;
    // The topic prefixes of the publishers to follow.
    std::vector<std::string> prefixes;
    std::string user;
    std::string password;
    std::string caFile;
    // The line's own client id, under which the broker keeps its session.
    std::string clientId;
    // Calls from this source are this desktop's own.
    std::string ownSource;
};

class MqttLineApplication : public BridgeApplication {
public:
    MqttLineApplication(size_t queueCapacity, MqttLineOptions options);
    ~MqttLineApplication() override;

protected:
    void run() override;

private:
    struct Arrival {
        std::optional<PublishedCall> call;
        std::optional<PublishedHangUp> hangUp;
        // A change of the connection, from libmosquitto's thread.
        std::optional<LineState> state;
        std::string reason;
    };
    void arrivedState(LineState state, std::string reason);
    // Bridge thread: queues what arrived while the application's queue has room.
    void handleArrivals();
    // Bridge thread: ends the connection without acknowledging what waits.
    void closeConnection();
    void reportState(const Arrival& change);
    static void onDisconnect(struct mosquitto*, void* self, int rc);
    static void onLog(struct mosquitto*, void* self, int level, const char* text);

    void takeListenRequest();
    // Bridge thread: notes the call's number in its publisher's run.
    void countGap(const PublishedCall& call);
    void reportGap();
    void ring(const PublishedCall& call);
    void hangUp(const PublishedHangUp& hangUp);
    uint16_t newPlci();
    void arrived(const std::string& topic, const void* payload, size_t length);

    static void onConnect(struct mosquitto*, void* self, int rc);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message*);

    const MqttLineOptions options;
    struct mosquitto* mosq = nullptr;

    std::mutex lock;
    std::deque<Arrival> arrivals;
    // Arrivals ever left and ever handled: a message's callback waits for
    // its number to be handled.
    uint64_t left = 0;
    uint64_t handled = 0;
    // The line is going: a waiting callback returns without its message.
    bool closing = false;
    std::condition_variable handledChanged;

    // Bridge thread only.
    std::optional<capi11::ListenRequest> listening;
    std::deque<std::pair<std::string, uint16_t>> calls; // published id, PLCI passed on
    std::deque<std::string> seenOrder;
    std::set<std::string> seen;
    // The last call number seen of each publisher's run, the part of a
    // call's id before its number: a number skipped is a call the broker
    // never delivered (its queue for this line was full, or it lost it).
    std::map<std::string, unsigned long long> lastNumber;
    std::deque<std::string> runOrder;
    // Calls never delivered, not yet reported, and of which publishers.
    unsigned long long undelivered = 0;
    std::string undeliveredFrom;
    uint16_t lastPlci = 0;
    bool givenUp = false;
    unsigned failures = 0;
};

} // namespace bridge::mqtt

#endif
