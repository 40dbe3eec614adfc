// A remote CAPI 2.0 server on 127.0.0.1 that libcapi20's "rcapi" module
// talks to: it answers the information queries and registrations, confirms
// listen requests, records what the registered applications send, and sends
// them indications on demand. It can be stopped and started again on the
// same port, as a remote that restarts.
#ifndef RINGTRAK_TESTS_FAKE_REMOTE_CAPI_H
#define RINGTRAK_TESTS_FAKE_REMOTE_CAPI_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRemoteCapi {
public:
    struct Registration {
        uint16_t maxLogicalConnections;
        uint16_t maxBDataBlocks;
        uint16_t maxBDataLen;
    };

    // Starts listening on an ephemeral port.
    FakeRemoteCapi();
    ~FakeRemoteCapi();
    FakeRemoteCapi(const FakeRemoteCapi&) = delete;
    FakeRemoteCapi& operator=(const FakeRemoteCapi&) = delete;

    uint16_t port() const { return listenPort; }
    // Writes <home>/.capi20rc naming this server, with tracing off.
    void writeConfig(const std::string& home) const;

    // Closes the listener and every connection: the remote is gone.
    void stop();
    // Listens again on the same port.
    void start();

    // Forgets what was received and goes back to the first answers, so one
    // server can serve test after test on one port.
    void reset();

    // Answers given from now on.
    void setManufacturer(std::string text);
    void setSerialNumber(std::string text);
    void setVersion(uint32_t capiMajor, uint32_t capiMinor, uint32_t major, uint32_t minor);
    void setControllers(uint16_t count);
    void refuseRegistrations(bool refuse);

    // Every registration so far, and every CAPI message the registered
    // applications sent, in order of arrival.
    std::vector<Registration> registrations() const;
    std::vector<std::vector<uint8_t>> messages() const;
    // How many connections the clients opened (queries and applications).
    size_t connectionCount() const;

    using Messages = std::vector<std::vector<uint8_t>>;
    // Waits, up to a generous limit, until `done` holds for the messages
    // received so far; checked again whenever something arrives.
    bool waitForMessages(const std::function<bool(const Messages&)>& done) const;
    // Waits for the n-th registration (counting from 1) to be connected.
    bool waitForRegistrations(size_t n) const;

    // Sends a CAPI 2.0 message to the application that registered last; the
    // application id is filled in by the client. False when none is connected.
    bool send(std::vector<uint8_t> message);

private:
    struct Connection;
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    void reply(Connection& connection, const std::vector<uint8_t>& message);
    void bindListener(uint16_t port);

    bool waitUntil(const std::function<bool()>& done) const;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int listenFd = -1;
    uint16_t listenPort = 0;
    std::thread acceptor;
    std::vector<std::shared_ptr<Connection>> connections;
    size_t accepted = 0;
    std::vector<std::thread> servers;
    std::shared_ptr<Connection> application; // the last registered one

    std::string manufacturer = "FakeRemote CAPI";
    std::string serial = "1234567";
    uint32_t version[4] = {2, 0, 3, 1};
    uint16_t controllers = 1;
    bool refusing = false;
    std::vector<Registration> registered;
    std::vector<std::vector<uint8_t>> received;
};

#endif
