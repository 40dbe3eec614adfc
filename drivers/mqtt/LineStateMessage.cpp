/*
 * Builds a line state report in a fixed order: the common header, four tag bytes, the state, the
 * wait in seconds and two texts, each with its length in front.
 */
#include "drivers/mqtt/LineStateMessage.h"

#include "drivers/common/ByteOrder.h"

#include <algorithm>

namespace bridge::mqtt {

namespace {

constexpr uint8_t Manufacturer = 0xFF;
constexpr uint8_t Ind = 0x02;

// The length takes one byte, so a text of 300 bytes is cut to 254.
void putText(std::vector<uint8_t>& m, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xFE);
    put8(m, uint8_t(n));
    m.insert(m.end(), text.begin(), text.begin() + long(n));
}

} // namespace

std::vector<uint8_t> lineStateInd(uint16_t applId, uint16_t number, LineState state,
                                  uint16_t secondsToNextTry, const std::string& what,
                                  const std::string& reason) {
    auto m = messageHeader(applId, Manufacturer, Ind, number);
    for (char c : {'R', 'T', 'L', 'S'})
        put8(m, uint8_t(c));
    put8(m, uint8_t(state));
    put16(m, secondsToNextTry);
    putText(m, what);
    putText(m, reason);
    return finishMessage(std::move(m));
}

} // namespace bridge::mqtt
