// What an INVITE says of its caller, read from libre's decoded message, and
// what a CANCEL says of how the call ended. Any thread; no state.
#ifndef RINGTRAK_DRIVERS_SIP_CALLER_H
#define RINGTRAK_DRIVERS_SIP_CALLER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sip_msg;

namespace bridge::sip {

// Longest display name passed on, in bytes of UTF-8; a longer one is cut at
// a whole character.
constexpr size_t MaxDisplayName = 128;
// A header value longer than this is not read: no caller's identity needs it.
constexpr size_t MaxIdentityHeader = 1024;

struct SipCaller {
    // Digits only; empty when the caller withheld it or sent none.
    std::string number;
    // Q.931 octet 3: international (0x91) for a number that came with a
    // leading '+', otherwise unknown in the ISDN plan (0x81).
    uint8_t typeOctet = 0x81;
    bool withheld = false;
    // The name the network sent, UTF-8 without control characters; empty
    // when withheld, when none came, or when it is only a number.
    std::string displayName;
    // Digits of the number that was called, for the MSN map.
    std::string called;
};

// `contactUser` is the user part of the Contact the line registered: a
// Request-URI that names it says nothing of the number called, so the To
// header does.
[[nodiscard]] SipCaller callerOf(const sip_msg& invite, std::string_view contactUser);

// The calling party number structure's content for CONNECT_IND: octet 3 and
// the digits, or nothing for a caller without a number.
[[nodiscard]] std::vector<uint8_t> callingNumber(const SipCaller& caller);

// The call details indication of capi/CapiDriver.h that offers the caller's
// name (kind 3), queued right after the call's CONNECT_IND.
[[nodiscard]] std::vector<uint8_t> callerNameInd(uint16_t applId, uint16_t number, uint16_t plci,
                                                 std::string_view name);

// Whether a CANCEL's Reason says the call was completed elsewhere (SIP
// cause 200, or Q.850 cause 26).
[[nodiscard]] bool completedElsewhere(const sip_msg& cancel);

} // namespace bridge::sip

#endif
