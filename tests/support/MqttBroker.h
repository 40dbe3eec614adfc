#pragma once
// A real mosquitto broker for the tests, on 127.0.0.1 at a free port, with a
// configuration file of its own in a temporary folder: never the system's
// service. Optionally with a password file, and TLS with a CA and
// certificates made here with openssl. MqttProbe is a plain subscriber that
// keeps what arrives.
//
// A test that cannot have a broker (mosquitto or openssl missing) calls
// GTEST_SKIP with MqttBroker::why().

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

struct mosquitto;

struct MqttBrokerOptions {
    // Non-empty: only this user, with this password, may connect.
    std::string user;
    std::string password;
    bool tls = false;
};

class MqttBroker {
public:
    explicit MqttBroker(MqttBrokerOptions options = {});
    // Stops the broker and removes its folder.
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // False, with why() saying so, when no broker could be started.
    bool ok() const { return pid > 0; }
    const std::string& why() const { return problem; }
    int port() const { return brokerPort; }
    const std::string& dir() const { return folder; }
    // With tls: the CA the broker's certificate is signed by, and another
    // one that did not sign it.
    std::string caFile() const { return folder + "/ca.crt"; }
    std::string strangerCaFile() const { return folder + "/stranger.crt"; }

    // Stops the broker (SIGTERM) and starts it again on the same port.
    void stop();
    bool start();

private:
    bool prepareTls();
    bool waitForPort();

    MqttBrokerOptions options;
    std::string folder;
    std::string problem;
    int brokerPort = 0;
    pid_t pid = -1;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttProbe {
public:
    // Connects and subscribes to `topic` (wildcards allowed); connected()
    // tells when it has.
    MqttProbe(int port, const std::string& topic);
    ~MqttProbe();
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    bool waitSubscribed(int timeoutMs = 30000);
    // Waits until `count` messages arrived on `topic` (empty: any) and
    // returns those.
    std::vector<MqttMessage> waitFor(size_t count, const std::string& topic = "",
                                     int timeoutMs = 30000);
    std::vector<MqttMessage> messages(const std::string& topic = "");
    // Publishes one message, QoS 1.
    bool publish(const std::string& topic, const std::string& payload, bool retain = false);

private:
    static void onConnect(struct mosquitto*, void*, int);
    static void onSubscribe(struct mosquitto*, void*, int, int, const int*);
    static void onMessage(struct mosquitto*, void*, const struct mosquitto_message*);

    struct mosquitto* mosq = nullptr;
    std::string topic;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<MqttMessage> received;
    bool subscribed = false;
};
