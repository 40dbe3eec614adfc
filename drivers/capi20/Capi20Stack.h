// libcapi20, one caller at a time.
//
// The library keeps process-wide state (its module, its configuration, the
// management connection of a remote CAPI) and says nothing about threads, so
// every call from this module goes through here under one lock, with
// SIGPIPE held back. None of these calls waits for the line: callers poll
// the application's descriptor first and fetch only when it is readable.
#ifndef RINGTRAK_DRIVERS_CAPI20_STACK_H
#define RINGTRAK_DRIVERS_CAPI20_STACK_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::capi20 {

class Capi20Stack {
public:
    [[nodiscard]] static bool isInstalled();
    // The CAPI 2.0 application id, or nothing when the stack refuses.
    [[nodiscard]] static std::optional<unsigned> registerApplication(unsigned maxLogicalConnections,
                                                                     unsigned maxBDataBlocks,
                                                                     unsigned maxBDataLen);
    static void release(unsigned applId);
    [[nodiscard]] static int fileno(unsigned applId);
    [[nodiscard]] static unsigned putMessage(unsigned applId, std::vector<uint8_t> message);
    // 0 and a copy of the message, or the library's error code.
    [[nodiscard]] static unsigned getMessage(unsigned applId, std::vector<uint8_t>& message);

    [[nodiscard]] static std::optional<std::string> manufacturer(unsigned controller);
    [[nodiscard]] static std::optional<std::string> serialNumber(unsigned controller);
    // CAPI major and minor, then the driver's major and minor.
    [[nodiscard]] static std::optional<std::vector<unsigned>> version(unsigned controller);
    [[nodiscard]] static std::optional<unsigned> controllerCount();
};

} // namespace bridge::capi20

#endif
