// The driver interface of the MQTT line.
#include "capi/CapiDriver.h"

#include "drivers/common/BridgeEntries.h"
#include "drivers/common/LineSettings.h"
#include "drivers/mqtt/MqttLineApplication.h"

#include <cstdio>
#include <fstream>
#include <memory>

using namespace bridge;
using namespace bridge::mqtt;

namespace {

std::string hostName() {
    std::ifstream file("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(file, name);
    // A file that cannot be opened or read leaves the name empty, so the same test covers failure
    // and an empty line.
    return name.empty() ? "localhost" : name;
}

// Read at every registration, so a changed file counts from the next start.
std::optional<MqttLineOptions> options() {
    const LineSettings settings = LineSettings::load();
    auto topics = settings.value("RINGTRAK_MQTT_TOPICS");
    if (!topics)
        return std::nullopt;
    MqttLineOptions o;
    // Comma-separated topic prefixes of the publishers to follow.
    size_t start = 0;
    // The test is <= because a start equal to the size still gives a valid, empty piece, as after
    // the comma in "a,". The step past the final piece then ends the loop.
    while (start <= topics->size()) {
        size_t comma = topics->find(',', start);
        if (comma == std::string::npos)
            comma = topics->size();
        std::string prefix = topics->substr(start, comma - start);
        // Spaces and slashes come off the end in any mix, but only spaces off the front: " home/ "
        // becomes "home", while "/home" keeps its slash.
        while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == ' '))
            prefix.pop_back();
        while (!prefix.empty() && prefix.front() == ' ')
            prefix.erase(0, 1);
        if (!prefix.empty())
            o.prefixes.push_back(prefix);
        start = comma + 1;
    }
    // A value of nothing but commas, spaces and slashes is set yet names no topic, so it is
    // treated like a missing one.
    if (o.prefixes.empty())
        return std::nullopt;
    o.host = settings.value("RINGTRAK_MQTT_HOST").value_or("localhost");
    // A port such as 0 or 70000 is outside the range and gives 1883.
    o.port = int(settings.number("RINGTRAK_MQTT_PORT", 1883, 1, 65535));
    o.user = settings.value("RINGTRAK_MQTT_USER").value_or("");
    o.password = settings.value("RINGTRAK_MQTT_PASSWORD").value_or("");
    o.caFile = settings.value("RINGTRAK_MQTT_CAFILE").value_or("");
    // An MQTT broker disconnects a client when another connects with the same id, so the default
    // includes the host name. On a host called desk it is ringtrak-line-desk, which also differs
    // from the default ownSource, ringtrak-desk.
    o.clientId = settings.value("RINGTRAK_MQTT_CLIENTID").value_or("ringtrak-line-" + hostName());
    // This desktop's own publisher, unless it was given another client id.
    o.ownSource = settings.value("RINGTRAK_MQTT_OWN_SOURCE").value_or("ringtrak-" + hostName());
    return o;
}

} // namespace

// A broker that is away is no reason to refuse: the line keeps trying in
// the background. Only missing topics are.
DRIVER_ENTRY uint16_t API_REGISTER(void*, uint16_t messageBufferSize, uint16_t, uint16_t,
                                   uint16_t) {
    auto o = options();
    if (!o)
        return 0;
    return moduleApplications().add(std::make_shared<MqttLineApplication>(
        ApplicationTable::queueCapacity(messageBufferSize), std::move(*o)));
}

DRIVER_ENTRY uint16_t API_GET_MANUFACTURER(char* buffer) {
    copyText(buffer, "RingTrak MQTT line");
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

// Makes the same check as registration, reading the settings afresh, so it answers 1 when topics
// are configured whether or not a broker can be reached.
DRIVER_ENTRY uint16_t API_INSTALLED(void) {
    return options() ? 1 : 0;
}

// No manufacturer-specific functions.
DRIVER_ENTRY uint16_t API_MANUFACTURER(uint16_t, void*) {
    return capi11::WrongCommand;
}

