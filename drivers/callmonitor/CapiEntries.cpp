// The driver interface of the call monitor bridge.
#include "capi/CapiDriver.h"

#include "drivers/callmonitor/CallMonitorApplication.h"
#include "drivers/common/BridgeEntries.h"
#include "drivers/common/LineSettings.h"

#include <cstdio>
#include <memory>

using namespace bridge;
using namespace bridge::callmonitor;

namespace {

// Read at every registration, so a changed file counts from the next start.
// Without a host the line is registered all the same, and says so.
CallMonitorOptions options() {
    const LineSettings settings = LineSettings::load();
    CallMonitorOptions o;
    o.host = settings.value("RINGTRAK_CALLMONITOR_HOST").value_or("");
    o.port = std::to_string(settings.number("RINGTRAK_CALLMONITOR_PORT", 1012, 1, 65535));
    std::string rejected;
    o.msnMap = MsnMap::parse(settings.value("RINGTRAK_MSN_MAP").value_or(""), &rejected);
    if (!rejected.empty())
        std::fprintf(stderr, "ringtrak call monitor bridge: RINGTRAK_MSN_MAP: ignored %s\n",
                     rejected.c_str());
    o.reconnectMax = settings.reconnectMax();
    return o;
}

} // namespace

// A router that is off or restarting is no reason to refuse: the bridge
// keeps trying in the background. Nor is a missing host: the line says that
// it is not set up, which tells a user more than a refusal would.
DRIVER_ENTRY uint16_t API_REGISTER(void*, uint16_t messageBufferSize, uint16_t, uint16_t,
                                   uint16_t) {
    return moduleApplications().add(std::make_shared<CallMonitorApplication>(
        ApplicationTable::queueCapacity(messageBufferSize), options()));
}

DRIVER_ENTRY uint16_t API_GET_MANUFACTURER(char* buffer) {
    copyText(buffer, "RingTrak call monitor bridge");
    return 0;
}

DRIVER_ENTRY uint16_t API_GET_VERSION(char* buffer) {
    copyText(buffer, "1.0");
    return 0;
}

DRIVER_ENTRY uint16_t API_GET_SERIAL_NUMBER(char* buffer) {
    copyText(buffer, "0");
    return 0;
}

DRIVER_ENTRY uint16_t API_INSTALLED(void) {
    return 1;
}

// One manufacturer function: the program hands over the user's line settings.
DRIVER_ENTRY uint16_t API_MANUFACTURER(uint16_t function, void* data) {
    return LineSettings::manufacturerFunction(function, data);
}

