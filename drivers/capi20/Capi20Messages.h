// CAPI 2.0 records the bridge sends and reads, and how CAPI 2.0 services
// (CIP values) meet CAPI 1.1 service indicators.
#ifndef RINGTRAK_DRIVERS_CAPI20_MESSAGES_H
#define RINGTRAK_DRIVERS_CAPI20_MESSAGES_H

#include "drivers/common/Capi11Messages.h"
#include "drivers/common/MsnMap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bridge::capi20 {

constexpr uint8_t Connect = 0x02;
constexpr uint8_t Disconnect = 0x04;
constexpr uint8_t Listen = 0x05;
constexpr uint8_t Info = 0x08;

constexpr uint8_t Req = 0x80;
constexpr uint8_t Conf = 0x81;
constexpr uint8_t Ind = 0x82;
constexpr uint8_t Resp = 0x83;

constexpr uint16_t NoMessage = 0x1104;
constexpr uint16_t QueueOverflow = 0x1105;
// Our own result for a fetched message whose length cannot be right.
constexpr uint16_t DamagedMessage = 0xFFFF;
// No message the bridge reads comes near this; data blocks travel apart.
constexpr size_t MaxMessage = 1024;

// Reject value of CONNECT_RESP that leaves the call to other applications.
constexpr uint16_t RejectIgnore = 1;

// Info mask bits asked for when the application wants information at all:
// cause, display and charging.
constexpr uint32_t InfoMaskUseful = 0x0045;

[[nodiscard]] std::vector<uint8_t> listenReq(uint16_t applId, uint16_t number, uint32_t controller,
                                             uint32_t infoMask, uint32_t cipMask);
[[nodiscard]] std::vector<uint8_t> connectResp(uint16_t applId, uint16_t number, uint32_t plci,
                                               uint16_t reject);
// DISCONNECT_RESP and INFO_RESP: the header and the PLCI.
[[nodiscard]] std::vector<uint8_t> plciResp(uint16_t applId, uint8_t command, uint16_t number,
                                            uint32_t plci);

// A fetched message copied out of libcapi20's receive buffer, as long as its
// length field says: 0, or DamagedMessage (nothing copied) for a length the
// library cannot have received. The cap of MaxMessage keeps the copy inside
// the library's receive buffer.
[[nodiscard]] unsigned copyFetched(const uint8_t* buffer, std::vector<uint8_t>& message);

struct ConnectIndication {
    uint32_t plci;
    uint16_t cip;
    // Structure contents without their length octets; empty when absent.
    std::span<const uint8_t> called;  // type/plan octet, digits
    std::span<const uint8_t> calling; // octet 3, octet 3a when present, digits
};

// Reads the fields the bridge needs; a structure that runs past the end of
// the message makes it and every later one empty. Nothing when the message
// is too short to carry a PLCI and a CIP value.
[[nodiscard]] std::optional<ConnectIndication> parseConnectInd(std::span<const uint8_t> message);

// One structure at `offset`: its content, and where the next one starts.
// Nothing when the structure does not fit into the message.
struct Struct {
    std::span<const uint8_t> content;
    size_t next;
};
[[nodiscard]] std::optional<Struct> readStruct(std::span<const uint8_t> message, size_t offset);

// The CAPI 1.1 service indicator of a CIP value; 0 for services that 1.1
// has no indicator for.
[[nodiscard]] uint8_t serviceOf(uint16_t cip);
// Every CIP value whose service is in the CAPI 1.1 SI mask.
[[nodiscard]] uint32_t cipMaskFor(uint16_t siMask);

// The CAPI 1.1 CONNECT_IND fields of a call, when the application listens
// for its service and for the EAZ that the called number maps to; nothing
// otherwise. `calling` points into the CAPI 2.0 message.
[[nodiscard]] std::optional<capi11::CallIndication>
callFor(const ConnectIndication& ind, const capi11::ListenRequest& listening, const MsnMap& msnMap);

} // namespace bridge::capi20

#endif
