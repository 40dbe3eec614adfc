/*
 * Packs a line's state into one manufacturer indication: the tag, the state octet, the pause as a
 * 16-bit count of seconds, then the two texts in that order.
 */
#include "drivers/common/LineState.h"

#include "drivers/common/ByteOrder.h"
#include "drivers/common/CallDetails.h"

#include <algorithm>
#include <limits>

namespace bridge {

std::vector<uint8_t> lineStateInd(uint16_t applId, uint16_t number, LineState state,
                                  std::chrono::milliseconds nextTry, std::string_view what,
                                  std::string_view reason) {
    std::vector<uint8_t> m = messageHeader(applId, ManufacturerCommand, 0x02, number);
    m.insert(m.end(), std::begin(LineStateTag), std::end(LineStateTag));
    put8(m, uint8_t(state));
    const auto ms = std::max<long long>(nextTry.count(), 0);
    const long long seconds = (ms + 999) / 1000;
    // Capped at 65535, since a longer pause would wrap: 65536 seconds would be sent as 0.
    put16(m, uint16_t(std::min<long long>(seconds, std::numeric_limits<uint16_t>::max())));
    putTextStruct(m, what);
    putTextStruct(m, reason);
    return finishMessage(std::move(m));
}

} // namespace bridge
