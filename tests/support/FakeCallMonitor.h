// A router's call monitor on 127.0.0.1: accepts a client and sends it
// whatever text a test gives. It can drop the client, and be stopped and
// started again on the same port, as a router that restarts.
#ifndef RINGTRAK_TESTS_FAKE_CALL_MONITOR_H
#define RINGTRAK_TESTS_FAKE_CALL_MONITOR_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

class FakeCallMonitor {
public:
    // Starts listening on an ephemeral port.
    FakeCallMonitor();
    ~FakeCallMonitor();
    FakeCallMonitor(const FakeCallMonitor&) = delete;
    FakeCallMonitor& operator=(const FakeCallMonitor&) = delete;

    uint16_t port() const { return listenPort; }

    // Waits, up to a generous limit, until `n` clients have connected in all
    // and the last one is still there.
    bool waitForConnections(size_t n);
    size_t connections();

    // Sends to the connected client; false when there is none.
    bool send(std::string_view text);
    // Closes the client's connection, as a router does when it restarts.
    void dropClient();

    void stop();
    void start();

private:
    void acceptLoop();
    void bindListener(uint16_t port);

    std::mutex lock;
    std::condition_variable changed;
    int listenFd = -1;
    uint16_t listenPort = 0;
    int client = -1;
    size_t accepted = 0;
    std::thread acceptor;
};

#endif
