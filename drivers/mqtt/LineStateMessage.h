// The line's state as the program reads it: a CAPI 1.1 manufacturer
// indication tagged 'RTLS'. Kept here until the bridges share one encoder.
#ifndef RINGTRAK_DRIVERS_MQTT_LINE_STATE_MESSAGE_H
#define RINGTRAK_DRIVERS_MQTT_LINE_STATE_MESSAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace bridge::mqtt {

enum class LineState : uint8_t {
    Connected = 1,
    Connecting = 2,
    Unreachable = 3,
    NotSetUp = 4,
    NoDevice = 5,
    // Not tried again until the settings change (a wrong password).
    Refused = 6,
};

// Header (command 0xFF, subcommand 0x02), the tag, the state, the seconds to
// the next try, what the line is and the reason, each a struct of UTF-8.
[[nodiscard]] std::vector<uint8_t> lineStateInd(uint16_t applId, uint16_t number, LineState state,
                                                uint16_t secondsToNextTry, const std::string& what,
                                                const std::string& reason);

} // namespace bridge::mqtt

#endif
