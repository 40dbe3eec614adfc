// The driver interface of the CAPI 2.0 bridge.
#include "capi/CapiDriver.h"

#include "drivers/capi20/Capi20Application.h"
#include "drivers/capi20/Capi20Stack.h"
#include "drivers/common/BridgeEntries.h"
#include "drivers/common/LineSettings.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace bridge;
using namespace bridge::capi20;

namespace {

// Read at every registration, so a changed file counts from the next start.
Capi20Options options(uint16_t maxLogicalConnections, uint16_t maxB3DataBlocks,
                      uint16_t maxB3DataBlockSize) {
    const LineSettings settings = LineSettings::load();
    Capi20Options o;
    std::string rejected;
    o.msnMap = MsnMap::parse(settings.value("RINGTRAK_MSN_MAP").value_or(""), &rejected);
    if (!rejected.empty())
        std::fprintf(stderr, "ringtrak capi20 bridge: RINGTRAK_MSN_MAP: ignored %s\n",
                     rejected.c_str());
    o.controller = unsigned(settings.number("RINGTRAK_CAPI20_CONTROLLER", 0, 0, 127));
    o.reconnectMax = settings.reconnectMax();
    // CAPI 2.0 allows at most 7 data blocks per connection.
    o.maxLogicalConnections = std::max<unsigned>(maxLogicalConnections, 1);
    o.maxBDataBlocks = std::clamp<unsigned>(maxB3DataBlocks, 1, 7);
    o.maxBDataLen = std::clamp<unsigned>(maxB3DataBlockSize, 128, 2048);
    return o;
}

unsigned infoController() {
    return unsigned(LineSettings::load().number("RINGTRAK_CAPI20_CONTROLLER", 0, 0, 127));
}

constexpr uint16_t NotInstalled = 0x1009;

} // namespace

DRIVER_ENTRY uint16_t API_REGISTER(void*, uint16_t messageBufferSize,
                                   uint16_t maxLogicalConnections, uint16_t maxB3DataBlocks,
                                   uint16_t maxB3DataBlockSize) {
    auto application = std::make_shared<Capi20Application>(
        ApplicationTable::queueCapacity(messageBufferSize),
        options(maxLogicalConnections, maxB3DataBlocks, maxB3DataBlockSize));
    // A stack that is not there yet is no reason to refuse: the bridge keeps
    // trying in the background and says so.
    (void)application->connect();
    return moduleApplications().add(std::move(application));
}

DRIVER_ENTRY uint16_t API_GET_MANUFACTURER(char* buffer) {
    const auto text = Capi20Stack::manufacturer(infoController());
    copyText(buffer, text.value_or(""));
    return text ? 0 : NotInstalled;
}

DRIVER_ENTRY uint16_t API_GET_VERSION(char* buffer) {
    const auto v = Capi20Stack::version(infoController());
    char text[64] = "";
    if (v)
        std::snprintf(text, sizeof text, "CAPI %u.%u, driver %u.%u", (*v)[0], (*v)[1], (*v)[2],
                      (*v)[3]);
    copyText(buffer, text);
    return v ? 0 : NotInstalled;
}

DRIVER_ENTRY uint16_t API_GET_SERIAL_NUMBER(char* buffer) {
    const auto text = Capi20Stack::serialNumber(infoController());
    copyText(buffer, text.value_or(""));
    return text ? 0 : NotInstalled;
}

// The bridge itself is always there; whether a CAPI stands behind it is
// the line's state.
DRIVER_ENTRY uint16_t API_INSTALLED(void) {
    return 1;
}

// One manufacturer function: the program hands over the user's line settings.
DRIVER_ENTRY uint16_t API_MANUFACTURER(uint16_t function, void* data) {
    return LineSettings::manufacturerFunction(function, data);
}

