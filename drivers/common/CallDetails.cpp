#include "drivers/common/CallDetails.h"

#include "drivers/common/ByteOrder.h"
#include "drivers/common/LineState.h"

#include <algorithm>

namespace bridge {

void putTextStruct(std::vector<uint8_t>& m, std::string_view text) {
    constexpr size_t MaxStruct = 255;
    size_t n = std::min(text.size(), MaxStruct);
    if (n < text.size())
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
    put8(m, uint8_t(n));
    m.insert(m.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

std::vector<uint8_t> callDetailsInd(uint16_t applId, uint16_t number, uint16_t plci,
                                    CallDetail kind, uint32_t seconds, std::string_view text) {
    std::vector<uint8_t> m = messageHeader(applId, ManufacturerCommand, 0x02, number);
    m.insert(m.end(), std::begin(CallDetailsTag), std::end(CallDetailsTag));
    put16(m, plci);
    put8(m, uint8_t(kind));
    put32(m, kind == CallDetail::Ended ? seconds : 0);
    putTextStruct(m, text);
    return finishMessage(std::move(m));
}

} // namespace bridge
