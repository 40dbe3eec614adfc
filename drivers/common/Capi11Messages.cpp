/*
 * Converts between CAPI 1.1 byte records and structs. Reading goes through readHeader() first,
 * since parseListenRequest() relies on the length found there. Each builder starts from
 * messageHeader(), appends its fields in wire order and lets finishMessage() write the total
 * length, which is known only at the end.
 */
#include "drivers/common/Capi11Messages.h"

#include "drivers/common/ByteOrder.h"

#include <algorithm>

namespace bridge::capi11 {

namespace {

// A 1.1 structure has a one-octet length: anything longer is cut, which no
// real number or information element needs.
void putStruct(std::vector<uint8_t>& m, std::span<const uint8_t> content) {
    // A 300-byte element goes out as the length octet 254 and its first 254 bytes.
    const size_t n = std::min<size_t>(content.size(), 0xFE);
    put8(m, uint8_t(n));
    m.insert(m.end(), content.begin(), content.begin() + n);
}

} // namespace

Header readHeader(const uint8_t* message) {
    return Header{get16(message), get16(message + 2), message[4], message[5], get16(message + 6)};
}

std::optional<ListenRequest> parseListenRequest(const Header& header, const uint8_t* message) {
    // The last field read below ends at byte 17, so a shorter record would be read past its end. A
    // longer one is accepted and its extra bytes are ignored.
    if (header.length < ListenReqSize)
        return std::nullopt;
    // The fields are packed without padding: the 32-bit mask starts at odd offset 9, so get32()
    // puts it together byte by byte.
    return ListenRequest{header.number, message[8], get32(message + 9), get16(message + 13),
                         get16(message + 15)};
}

std::vector<uint8_t> connectInd(uint16_t applId, uint16_t number, const CallIndication& call) {
    auto m = messageHeader(applId, Connect, Ind, number);
    put16(m, call.plci);
    put8(m, call.controller);
    put8(m, call.serviceIndicator);
    put8(m, call.additionalServiceIndicator);
    put8(m, uint8_t(call.eaz));
    putStruct(m, call.calling);
    return finishMessage(std::move(m));
}

std::vector<uint8_t> disconnectInd(uint16_t applId, uint16_t number, uint16_t plci, uint16_t info) {
    auto m = messageHeader(applId, Disconnect, Ind, number);
    put16(m, plci);
    put16(m, info);
    return finishMessage(std::move(m));
}

std::vector<uint8_t> infoInd(uint16_t applId, uint16_t number, uint16_t plci, uint16_t infoNumber,
                             std::span<const uint8_t> element) {
    auto m = messageHeader(applId, Info, Ind, number);
    put16(m, plci);
    put16(m, infoNumber);
    putStruct(m, element);
    return finishMessage(std::move(m));
}

std::vector<uint8_t> listenConf(uint16_t applId, uint16_t number, uint8_t controller,
                                uint16_t info) {
    auto m = messageHeader(applId, Listen, Conf, number);
    put8(m, controller);
    put16(m, info);
    return finishMessage(std::move(m));
}

} // namespace bridge::capi11
