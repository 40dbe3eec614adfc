// A fetched CAPI 1.1 message as the monitor decodes it. The message sits in a
// heap block exactly as long as its own length field says, so any read past
// that length is an over-read the address sanitizer reports.

#include "capi/CapiIndication.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t declared = data[0] | data[1] << 8;
    // A driver hands over at least what the length field claims, and the
    // field itself is always there.
    if (declared > size)
        return 0;
    const size_t length = declared < 2 ? 2 : declared;
    std::vector<uint8_t> message(data, data + length);
    message.shrink_to_fit();

    const USHORT applId = 0x1234;
    CapiIndication in(message.data(), applId);

    if (!std::memchr(in.number, 0, sizeof in.number))
        std::abort();
    for (size_t i = CapiMessage::RESPONSE_SIZE; i < sizeof in.response; ++i)
        if (in.response[i] != 0)
            std::abort();

    const USHORT command = length >= 6 ? USHORT(message[4] | message[5] << 8) : 0;
    switch (in.kind) {
    case CapiIndication::INCOMING_CALL:
        // The EAZ octet at 13 and the number's length octet at 14 must lie
        // within the message.
        if (command != CAPI_CONNECT_IND || declared <= CapiMessage::NUMBER_OFFSET)
            std::abort();
        break;
    case CapiIndication::ANSWER: {
        if (command != CAPI_DISCONNECT_IND && command != CAPI_INFO_IND)
            std::abort();
        const USHORT responseLength = USHORT(in.response[0] | in.response[1] << 8);
        const USHORT responseApplId = USHORT(in.response[2] | in.response[3] << 8);
        const USHORT responseCommand = USHORT(in.response[4] | in.response[5] << 8);
        if (responseLength != CapiMessage::RESPONSE_SIZE || responseApplId != applId ||
            responseCommand != (command | CAPI_RESPONSE_BIT) || in.number[0] != 0)
            std::abort();
        break;
    }
    case CapiIndication::IGNORED:
        if (in.number[0] != 0 || in.eazOctet != 0)
            std::abort();
        break;
    }
    return 0;
}
