// CAPI 1.1 records as a driver produces and reads them.
#ifndef RINGTRAK_DRIVERS_CAPI11_MESSAGES_H
#define RINGTRAK_DRIVERS_CAPI11_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bridge::capi11 {

constexpr uint16_t RegisterError = 0x1001;
constexpr uint16_t WrongApplication = 0x1002;
constexpr uint16_t MessageLengthError = 0x1003;
constexpr uint16_t WrongCommand = 0x1004;
constexpr uint16_t QueueEmpty = 0x1006;
constexpr uint16_t MessagesLost = 0x1007;

constexpr uint8_t Connect = 0x02;
constexpr uint8_t Disconnect = 0x04;
constexpr uint8_t Listen = 0x05;
constexpr uint8_t Info = 0x07;

constexpr uint8_t Req = 0x00;
constexpr uint8_t Conf = 0x01;
constexpr uint8_t Ind = 0x02;
constexpr uint8_t Resp = 0x03;

constexpr size_t HeaderSize = 8;
constexpr size_t ListenReqSize = 17;

// Q.931 octet 3 of a number whose type is unknown, in the ISDN numbering plan.
constexpr uint8_t UnknownIsdnNumber = 0x81;
// Service indicator of telephony.
constexpr uint8_t SiTelephony = 1;

struct Header {
    uint16_t length;
    uint16_t applId;
    uint8_t command;
    uint8_t subcommand;
    uint16_t number;
};

[[nodiscard]] Header readHeader(const uint8_t* message);

struct ListenRequest {
    uint16_t number;
    uint8_t controller;
    uint32_t infoMask;
    uint16_t eazMask;
    uint16_t siMask;
};

// Empty when the record is too short to be a LISTEN_REQ.
[[nodiscard]] std::optional<ListenRequest> parseListenRequest(const Header& header,
                                                              const uint8_t* message);

struct CallIndication {
    uint16_t plci;
    uint8_t controller;
    uint8_t serviceIndicator;
    uint8_t additionalServiceIndicator;
    char eaz;
    // Content of the calling party number: octet 3, octet 3a if any, digits.
    std::span<const uint8_t> calling;
};

[[nodiscard]] std::vector<uint8_t> connectInd(uint16_t applId, uint16_t number,
                                              const CallIndication& call);
[[nodiscard]] std::vector<uint8_t> disconnectInd(uint16_t applId, uint16_t number, uint16_t plci,
                                                 uint16_t info);
[[nodiscard]] std::vector<uint8_t> infoInd(uint16_t applId, uint16_t number, uint16_t plci,
                                           uint16_t infoNumber, std::span<const uint8_t> element);
[[nodiscard]] std::vector<uint8_t> listenConf(uint16_t applId, uint16_t number, uint8_t controller,
                                              uint16_t info);

} // namespace bridge::capi11

#endif
