/*
 * Reads a tagged manufacturer indication about one call, and separately classifies a disconnect's
 * info word. The constructor has CapiMessage check the header, then reads the raw bytes itself and
 * assigns members only once the length, tag and kind checks have passed. An early return therefore
 * leaves kind NONE with plci and seconds 0.
 */
#include "capi/CapiCallDetails.h"

#include "capi/CapiLineState.h"
#include "lib/base/PlainText.h"

#include <string>

namespace {

constexpr ULONG TAG_OFFSET = 8;
constexpr ULONG PLCI_OFFSET = 12;
constexpr ULONG KIND_OFFSET = 14;
constexpr ULONG SECONDS_OFFSET = 15;
constexpr ULONG TEXT_OFFSET = 19;
constexpr BYTE TAG[4] = {'R', 'T', 'C', 'D'};
constexpr USHORT ANSWERED_ELSEWHERE_INFO = 0x349A;

} // namespace

CapiCallDetails::CapiCallDetails(const void* message) : kind(NONE), plci(0), seconds(0) {
    CapiMessage m(message);
    if (!m.hasHeader() || m.commandWord() != CAPI_MANUFACTURER_IND) {
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(message);
    const ULONG length = m.length();
    // The text's length byte must be there, and the text within the message.
    if (length <= TEXT_OFFSET || TEXT_OFFSET + 1 + bytes[TEXT_OFFSET] > length) {
        return;
    }
    // The length test above covers the fixed fields too, as they all lie below offset 19: a 5-byte
    // text needs at least 25 bytes.
    for (ULONG i = 0; i < sizeof TAG; ++i) {
        if (bytes[TAG_OFFSET + i] != TAG[i]) {
            return;
        }
    }
    const BYTE value = bytes[KIND_OFFSET];
    if (value < ANSWERED || value > CALLER_NAME) {
        return;
    }
    kind = static_cast<Kind>(value);
    plci = static_cast<USHORT>(bytes[PLCI_OFFSET] | (bytes[PLCI_OFFSET + 1] << 8));
    if (kind == ENDED) {
        // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
        // overflow at << 24.
        seconds = ULONG(bytes[SECONDS_OFFSET]) | ULONG(bytes[SECONDS_OFFSET + 1]) << 8 |
                  ULONG(bytes[SECONDS_OFFSET + 2]) << 16 | ULONG(bytes[SECONDS_OFFSET + 3]) << 24;
    }
    text = plainText(std::string_view(reinterpret_cast<const char*>(bytes + TEXT_OFFSET + 1),
                                      bytes[TEXT_OFFSET]))
               .c_str();
}

CapiCallDetails::Ending CapiCallDetails::endingOf(USHORT info) {
    if (info == ANSWERED_ELSEWHERE_INFO) {
        return ANSWERED_ELSEWHERE;
    }
    return info == 0 ? NOT_SAID : NOT_TAKEN;
}
