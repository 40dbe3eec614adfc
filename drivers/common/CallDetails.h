// The call details indication: what a driver knows of a call beyond CAPI
// 1.1's fields (an answer elsewhere, the talk's length, the caller's name),
// and the DISCONNECT_IND info words that tell how a call ended (see
// capi/CapiDriver.h for the record).
#ifndef RINGTRAK_DRIVERS_CALL_DETAILS_H
#define RINGTRAK_DRIVERS_CALL_DETAILS_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace bridge {

enum class CallDetail : uint8_t {
    // Another terminal or extension took the call; the text names it.
    Answered = 1,
    // The call ended after a talk of the given seconds.
    Ended = 2,
    // The caller's name as the network sent it.
    CallerName = 3,
};

constexpr uint8_t CallDetailsTag[4] = {'R', 'T', 'C', 'D'};
// The talk's length of an end whose line does not know it.
constexpr uint32_t UnknownSeconds = 0xFFFFFFFF;

// DISCONNECT_IND info words, as ISDN gives them: 0x3480 | the Q.850 cause.
constexpr uint16_t CauseInfo = 0x3480;
// Cause 16: the caller hung up, and nobody answered before.
constexpr uint16_t NormalClearing = 0x3490;
// Cause 26, non-selected user clearing: another terminal answered.
constexpr uint16_t AnsweredElsewhere = 0x349A;

// The record; `text` is cut to 255 bytes at a whole UTF-8 character.
[[nodiscard]] std::vector<uint8_t> callDetailsInd(uint16_t applId, uint16_t number, uint16_t plci,
                                                  CallDetail kind, uint32_t seconds,
                                                  std::string_view text);

// Appends a struct of UTF-8 text: a length byte and at most 255 bytes, cut
// at a whole character, so that no half of one is left behind.
void putTextStruct(std::vector<uint8_t>& m, std::string_view text);

} // namespace bridge

#endif
