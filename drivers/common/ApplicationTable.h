// The applications registered with a bridge module, and the entries of the
// driver interface that work the same for every bridge.
//
// Any thread may call any of these at the same time. A lookup hands out a
// shared reference, so an application released on one thread stays alive for
// a fetch still running on another.
#ifndef RINGTRAK_DRIVERS_APPLICATION_TABLE_H
#define RINGTRAK_DRIVERS_APPLICATION_TABLE_H

#include "drivers/common/BridgeApplication.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace bridge {

class ApplicationTable {
public:
    ApplicationTable() = default;
    // Stops the bridge threads of applications never released.
    ~ApplicationTable();

    // Gives the application an id and starts it; 0 when no id is free.
    [[nodiscard]] uint16_t add(std::shared_ptr<BridgeApplication> application);

    [[nodiscard]] uint16_t release(uint16_t applId);
    [[nodiscard]] uint16_t getMessage(uint16_t applId, void** message);
    [[nodiscard]] uint16_t putMessage(uint16_t applId, const void* message);
    [[nodiscard]] uint16_t setSignal(uint16_t applId, void (*routine)());

    // How many messages a queue holds, from what the application asked for.
    static size_t queueCapacity(uint16_t messageBufferSize);

private:
    std::shared_ptr<BridgeApplication> find(uint16_t applId);

    std::mutex lock;
    std::map<uint16_t, std::shared_ptr<BridgeApplication>> applications;
};

// Writes text into a driver-interface text buffer: at most 63 characters and
// the terminating NUL.
void copyText(char* buffer, std::string_view text);

} // namespace bridge

#endif
