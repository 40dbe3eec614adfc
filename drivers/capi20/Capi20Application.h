// One CAPI 1.1 application served by a CAPI 2.0 stack through libcapi20.
//
// The bridge thread owns the libcapi20 registration: it waits on its
// descriptor, answers the stack's indications itself (calls are ignored, so
// other applications and the phone can take them), passes the ones the
// application listens to on as CAPI 1.1 messages, and registers anew with a
// growing pause when the stack goes away. Application threads only leave
// the wanted listen request for it.
#ifndef RINGTRAK_DRIVERS_CAPI20_APPLICATION_H
#define RINGTRAK_DRIVERS_CAPI20_APPLICATION_H

#include "drivers/common/BridgeApplication.h"
#include "drivers/common/MsnMap.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::capi20 {

struct Capi20Options {
    MsnMap msnMap;
    unsigned controller = 0; // 0: every controller of the stack
    std::chrono::milliseconds reconnectMax{30000};
    unsigned maxLogicalConnections = 2;
    unsigned maxBDataBlocks = 7;
    unsigned maxBDataLen = 2048;
};

class Capi20Application : public BridgeApplication {
public:
    Capi20Application(size_t queueCapacity, Capi20Options options);
    ~Capi20Application() override;

    // Registers with the stack; false when it is unreachable or refuses.
    // Called before the application is started, then by the bridge thread,
    // which keeps trying while there is no stack.
    [[nodiscard]] bool connect();

protected:
    void run() override;

    // Steps of the bridge thread, protected so that a harness can drive them
    // one at a time on its own thread.
    //
    // Asks every controller for the wanted calls; `confirm`: the application
    // asked, and gets a LISTEN_CONF when the stack has answered.
    void sendListen(bool confirm);
    // One message fetched from the stack, exactly as long as its length field.
    void handle(std::span<const uint8_t> message);

private:
    // What the line is, in a user's words.
    std::string lineName() const;
    void disconnect();
    void handleConnect(std::span<const uint8_t> message, uint16_t number);
    void handleListenConf(std::span<const uint8_t> message);
    void send(std::vector<uint8_t> message);
    bool passedOn(uint32_t plci) const;
    void forget(uint32_t plci);

    const Capi20Options options;

    // Bridge thread only (and connect() before it starts).
    std::optional<unsigned> capiId;
    // The stack was there and refused the registration.
    bool refused = false;
    int descriptor = -1;
    std::optional<capi11::ListenRequest> listening;
    unsigned listenConfsDue = 0;
    uint16_t listenInfo = 0;
    // The application's LISTEN_REQ still waiting for its confirmation; a
    // listen repeated after a reconnection is not confirmed to it again.
    std::optional<uint16_t> confirmNumber;
    uint16_t capiNumber = 0;
    std::deque<uint32_t> calls; // PLCIs whose CONNECT_IND was passed on
};

} // namespace bridge::capi20

#endif
