#include "drivers/capi20/Capi20Messages.h"

#include "drivers/common/ByteOrder.h"

#include <algorithm>
#include <string>

namespace bridge::capi20 {

namespace {

// CIP values the stack may report: 0 to 9 and 16 to 28.
constexpr uint32_t KnownCips = 0x1FFF03FF;

} // namespace

unsigned copyFetched(const uint8_t* buffer, std::vector<uint8_t>& message) {
    const uint16_t length = get16(buffer);
    if (length < 8 || length > MaxMessage)
        return DamagedMessage;
    message.assign(buffer, buffer + length);
    return 0;
}

std::vector<uint8_t> listenReq(uint16_t applId, uint16_t number, uint32_t controller,
                               uint32_t infoMask, uint32_t cipMask) {
    auto m = messageHeader(applId, Listen, Req, number);
    put32(m, controller);
    put32(m, infoMask);
    put32(m, cipMask);
    put32(m, 0); // CIP mask 2
    put8(m, 0);  // calling party number
    put8(m, 0);  // calling party subaddress
    return finishMessage(std::move(m));
}

std::vector<uint8_t> connectResp(uint16_t applId, uint16_t number, uint32_t plci, uint16_t reject) {
    auto m = messageHeader(applId, Connect, Resp, number);
    put32(m, plci);
    put16(m, reject);
    // B protocol, connected number, connected subaddress, LLC, additional info.
    for (int i = 0; i < 5; ++i)
        put8(m, 0);
    return finishMessage(std::move(m));
}

std::vector<uint8_t> plciResp(uint16_t applId, uint8_t command, uint16_t number, uint32_t plci) {
    auto m = messageHeader(applId, command, Resp, number);
    put32(m, plci);
    return finishMessage(std::move(m));
}

std::optional<Struct> readStruct(std::span<const uint8_t> message, size_t offset) {
    if (offset >= message.size())
        return std::nullopt;
    size_t length = message[offset];
    size_t start = offset + 1;
    if (length == 0xFF) {
        if (start + 2 > message.size())
            return std::nullopt;
        length = get16(message.data() + start);
        start += 2;
    }
    if (start + length > message.size())
        return std::nullopt;
    return Struct{message.subspan(start, length), start + length};
}

std::optional<ConnectIndication> parseConnectInd(std::span<const uint8_t> message) {
    if (message.size() < 14)
        return std::nullopt;
    ConnectIndication ind{get32(message.data() + 8), get16(message.data() + 12), {}, {}};
    auto called = readStruct(message, 14);
    if (!called)
        return ind;
    ind.called = called->content;
    if (auto calling = readStruct(message, called->next))
        ind.calling = calling->content;
    return ind;
}

uint8_t serviceOf(uint16_t cip) {
    switch (cip) {
    case 1:  // speech
    case 16: // telephony
    case 26: // 7 kHz telephony
        return 1;
    case 4:  // 3.1 kHz audio: modems and fax on an analogue line
    case 17: // fax group 2/3
        return 2;
    case 18: // fax group 4
        return 4;
    case 2: // unrestricted digital
    case 3: // restricted digital
        return 7;
    default:
        return 0;
    }
}

uint32_t cipMaskFor(uint16_t siMask) {
    uint32_t mask = 0;
    // CIP 0 stands for "any service" in a listen mask: never ask for it.
    for (uint16_t cip = 1; cip < 32; ++cip) {
        if (!(KnownCips & (1u << cip)))
            continue;
        const uint8_t si = serviceOf(cip);
        if (si < 16 && (siMask & (1u << si)))
            mask |= 1u << cip;
    }
    return mask;
}

std::optional<capi11::CallIndication> callFor(const ConnectIndication& ind,
                                              const capi11::ListenRequest& listening,
                                              const MsnMap& msnMap) {
    if (listening.eazMask == 0)
        return std::nullopt;
    const uint8_t service = serviceOf(ind.cip);
    if (!(listening.siMask & (1u << service)))
        return std::nullopt;
    // The called number's first octet is its type and plan; digits follow.
    std::string called;
    if (!ind.called.empty())
        called.assign(ind.called.begin() + 1, ind.called.end());
    const char eaz = msnMap.eazFor(called);
    if (!(listening.eazMask & (1u << (eaz - '0'))))
        return std::nullopt;

    // No real number needs more; the cut keeps a damaged one from flooding
    // the application's number buffer.
    constexpr size_t MaxCalling = 32;
    capi11::CallIndication call{};
    call.plci = uint16_t(ind.plci);
    call.controller = uint8_t((ind.plci & 0x7F) - 1);
    call.serviceIndicator = service;
    call.additionalServiceIndicator = 0;
    call.eaz = eaz;
    call.calling = ind.calling.first(std::min(ind.calling.size(), MaxCalling));
    return call;
}

} // namespace bridge::capi20
