#pragma once
// The simulated ISDN line behind the driver's entry points.
//
// Each registered application has a queue of CAPI 1.1 messages. Indications
// arrive from the control socket (ringtrak-sim) and are queued for the
// applications they concern; what an application puts is recorded for the
// status report. One server thread of the driver owns the socket and is the
// only caller of signal routines; it calls them with no lock held, and
// release() waits for a call in progress, so no routine runs after its
// application's release has returned.
//
// Every public operation may be called from any thread of the application.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class SimLine {
public:
    // The line lives as long as the module; unload() runs when it is unmapped.
    static SimLine& instance();
    // The module is going away: the server stopped, the instance deleted.
    static void unloadInstance();

    // 0 when refused: RINGTRAK_SIM_REGISTER=0, or the control socket could
    // not be created (the reason goes to standard error).
    uint16_t registerApplication(uint16_t messageBufferSize);
    uint16_t release(uint16_t applId);
    uint16_t getMessage(uint16_t applId, void** message);
    uint16_t putMessage(uint16_t applId, const void* message);
    uint16_t setSignal(uint16_t applId, void (*routine)());

    // The manufacturer text: $RINGTRAK_SIM_MANUFACTURER, or a name of ours
    // that no manufacturer test of a program matches.
    static const char* manufacturer();

    // A program that never released must not leave the server thread running
    // in code that is about to be unmapped, nor its socket file behind.
    void unload();

    // One request line from the control socket, without its line end, and
    // the reply line to send back. Called by the server thread; any thread
    // may call it (it takes the lock).
    std::string handleRequest(const std::string& line);

    static constexpr uint16_t CAPI_OK = 0;
    static constexpr uint16_t CAPI_REGISTER_ERROR = 0x1001;
    static constexpr uint16_t CAPI_WRONG_APPLICATION = 0x1002;
    static constexpr uint16_t CAPI_MESSAGE_LENGTH = 0x1003;
    static constexpr uint16_t CAPI_QUEUE_EMPTY = 0x1006;
    static constexpr uint16_t CAPI_LOST = 0x1007;

    // What the line remembers, so that it holds no more after months than
    // after a day: the latest messages each program put (for the status),
    // and the latest calls that were not hung up (a line has a few at once).
    static constexpr size_t KEPT_PUTS = 1000;
    static constexpr size_t KEPT_CALLS = 1000;

private:
    struct Listen {
        uint8_t controller;
        uint32_t infoMask;
        uint16_t eazMask;
        uint16_t siMask;
    };
    struct PutRecord {
        uint16_t length;
        uint16_t command;
        uint16_t number;
        int32_t plci; // -1 when the message is too short to carry one
    };
    struct Application {
        size_t queueLimit = 1;
        std::deque<std::vector<uint8_t>> queue;
        // The message handed out by the last fetch; it stays valid until the
        // application's next fetch or its release.
        std::vector<uint8_t> fetched;
        bool lost = false;
        bool signalPending = false;
        void (*routine)() = nullptr;
        std::optional<Listen> listen;
        std::deque<PutRecord> put;
    };
    // A call that rang and was not hung up, and whom it was offered to.
    struct Call {
        uint16_t plci;
        std::vector<uint16_t> recipients;
        // When `answer` said another terminal took it; its end then tells
        // the seconds talked since.
        std::optional<std::chrono::steady_clock::time_point> answered;
    };

    SimLine() = default;

    bool startServer(std::string& why);
    void stopServer();
    void serve();
    void deliverSignals();
    // Wakes the server thread to deliver signals; called with the lock held.
    void wake();

    static std::string busy();
    std::string ring(const std::vector<std::string>& args);
    // hangup [PLCI] [info WORD], info [PLCI], answer [PLCI] [extension HEX]
    std::string callEvent(const std::vector<std::string>& args);
    std::string status() const;

    // false when the application's queue is full: the message is lost.
    bool queueMessage(uint16_t applId, std::vector<uint8_t> message);
    // The header of a message whose length setLength fills in at the end.
    static std::vector<uint8_t> header(uint16_t applId, uint16_t command, uint16_t number);

    // Serialises registration and release, which start and stop the server.
    std::mutex lifecycle;
    // Guards everything below; never held while a signal routine runs.
    mutable std::mutex lock;
    std::condition_variable signalsDone;
    int signalsInFlight = 0;

    std::map<uint16_t, Application> applications;
    uint16_t latestApplId = 0;
    std::deque<Call> calls;
    uint16_t nextPlci = 0x0101;
    uint16_t nextNumber = 1;

    std::string socketPath;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
    int listenFd = -1;
    int wakeFd = -1;
    bool stopping = false;
    std::thread server;
    std::thread::id serverId;
};
