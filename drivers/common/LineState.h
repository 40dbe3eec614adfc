// The line state indication: how a driver tells the application what its
// line is and whether it works (see capi/CapiDriver.h for the record).
#ifndef RINGTRAK_DRIVERS_LINE_STATE_H
#define RINGTRAK_DRIVERS_LINE_STATE_H

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bridge {

enum class LineState : uint8_t {
    Connected = 1,
    Connecting = 2,
    Unreachable = 3,
    NotSetUp = 4,
    NoDevice = 5,
    Refused = 6,
};

// The manufacturer indication's command and tag, as the application reads them.
constexpr uint8_t ManufacturerCommand = 0xFF;
constexpr uint8_t LineStateTag[4] = {'R', 'T', 'L', 'S'};

// The record; `what` and `reason` are cut to 255 bytes each at a whole UTF-8
// character. `nextTry` is rounded up to whole seconds.
[[nodiscard]] std::vector<uint8_t> lineStateInd(uint16_t applId, uint16_t number, LineState state,
                                                std::chrono::milliseconds nextTry,
                                                std::string_view what, std::string_view reason);

} // namespace bridge

#endif
