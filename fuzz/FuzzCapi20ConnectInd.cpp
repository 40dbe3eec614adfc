// A CAPI 2.0 CONNECT_IND as the bridge fetches it, carried over into the
// CAPI 1.1 CONNECT_IND the application gets, and that record decoded as the
// monitor does. The fetched message sits in a block of exactly its size.

#include "capi/CapiIndication.h"
#include "drivers/capi20/Capi20Messages.h"
#include "drivers/common/Capi11Messages.h"
#include "drivers/common/MsnMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace bridge;

namespace {

bool inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> fetched(data, data + size);
    fetched.shrink_to_fit();
    const std::span<const uint8_t> message(fetched);

    // The INFO_IND path reads one structure at the same place.
    if (const auto element = capi20::readStruct(message, 14)) {
        if (!inside(element->content, message) || element->next > message.size())
            std::abort();
    }

    const auto ind = capi20::parseConnectInd(message);
    if (!ind) {
        if (size >= 14)
            std::abort();
        return 0;
    }
    if (!inside(ind->called, message) || !inside(ind->calling, message))
        std::abort();

    // What the bridge does with a call the application listens for: every
    // EAZ and every service.
    static const MsnMap msnMap = MsnMap::parse("0=4711,3=0301234567,5=+49 30 555");
    capi11::ListenRequest everything{};
    everything.eazMask = 0x03FF;
    everything.siMask = 0xFFFF;
    const auto passedOn = capi20::callFor(*ind, everything, msnMap);
    if (!passedOn)
        std::abort();
    const capi11::CallIndication& call = *passedOn;
    const char eaz = char(call.eaz);
    if (eaz < '0' || eaz > '9')
        std::abort();
    std::vector<uint8_t> record = capi11::connectInd(1, 1, call);
    record.shrink_to_fit();

    const CapiIndication in(record.data(), 1);
    if (in.kind != CapiIndication::INCOMING_CALL || in.eazOctet != uint8_t(eaz))
        std::abort();
    // The digits follow the octet group that ends at the first octet with
    // bit 8 set; none when the group does not end before the last octet.
    std::string digits;
    const auto groupEnd = std::find_if(call.calling.begin(), call.calling.end(),
                                       [](uint8_t octet) { return octet & 0x80; });
    if (groupEnd != call.calling.end())
        digits.assign(groupEnd + 1, call.calling.end());
    // A zero byte comes out as '?', so that the text does not end there.
    std::replace(digits.begin(), digits.end(), '\0', '?');
    if (std::strcmp(in.number, digits.c_str()) != 0 || !in.numberWhole)
        std::abort();
    return 0;
}
