/*
 * Reads fields of a CAPI record in place and builds the listen request and the responses. The
 * readers go through hasHeader or holds before they touch a field, and wordAt does the unchecked
 * little-endian read underneath. On the way out, putWord writes words in the same byte order. The
 * record's own length word is the only bound known here, so the caller must pass memory that
 * really is that long.
 */
#include "capi/CapiMessage.h"

#include <cstring>

BOOL CapiMessage::hasHeader() const {
    return bytes && wordAt(0) >= HEADER_SIZE;
}

BOOL CapiMessage::holds(ULONG offset, ULONG size) const {
    return hasHeader() && offset + size <= wordAt(0);
}

USHORT CapiMessage::wordAt(ULONG offset) const {
    // No bounds check here: callers must have established that both bytes exist.
    return static_cast<USHORT>(bytes[offset] | bytes[offset + 1] << 8);
}

USHORT CapiMessage::length() const {
    return hasHeader() ? wordAt(0) : 0;
}
USHORT CapiMessage::applId() const {
    return hasHeader() ? wordAt(2) : 0;
}
USHORT CapiMessage::commandWord() const {
    return hasHeader() ? wordAt(4) : 0;
}
USHORT CapiMessage::messageNumber() const {
    return hasHeader() ? wordAt(6) : 0;
}

BOOL CapiMessage::plci(USHORT& out) const {
    if (!holds(PLCI_OFFSET, 2)) {
        return FALSE;
    }
    out = wordAt(PLCI_OFFSET);
    return TRUE;
}

BOOL CapiMessage::disconnectInfo(USHORT& out) const {
    // The info word fills offsets 10 and 11, so the message needs at least 12 bytes. The command
    // is not checked; the caller must know it is a DISCONNECT_IND.
    if (!holds(PLCI_OFFSET + 2, 2)) {
        return FALSE;
    }
    out = wordAt(PLCI_OFFSET + 2);
    return TRUE;
}

BOOL CapiMessage::eazOctet(BYTE& out) const {
    if (!holds(EAZ_OFFSET, 1)) {
        return FALSE;
    }
    out = bytes[EAZ_OFFSET];
    return TRUE;
}

BOOL CapiMessage::callingNumber(char (&work)[NUMBER_BUFFER_SIZE], BOOL& whole) const {
    // The length octet must be proved present before the second test reads it. With a length octet
    // of 5 the message must have at least 20 bytes.
    if (!holds(NUMBER_OFFSET, 1) || !holds(NUMBER_OFFSET, 1 + bytes[NUMBER_OFFSET])) {
        return FALSE;
    }
    whole = decodeCallingNumber(bytes + NUMBER_OFFSET, work);
    return TRUE;
}

BOOL CapiMessage::callingTypeOctet(BYTE& out) const {
    if (!holds(NUMBER_OFFSET, 2) || bytes[NUMBER_OFFSET] < 1) {
        return FALSE;
    }
    out = bytes[NUMBER_OFFSET + 1];
    return TRUE;
}

BOOL CapiMessage::decodeCallingNumber(const BYTE* structure, char (&work)[NUMBER_BUFFER_SIZE]) {
    const ULONG n = structure[0];
    // The type and plan group ends at its first octet with bit 8 set.
    ULONG end = 1;
    while (end <= n && !(structure[end] & 0x80)) {
        ++end;
    }
    // Nothing follows the type and plan group. This also covers n = 0 and a group whose end bit
    // never comes, where end has reached n + 1.
    if (end >= n) {
        work[0] = '\0';
        return TRUE;
    }
    // With n = 5 and a first octet of 0x81, end is 1 and four digits start at structure[2]; with
    // 0x01 0x80, end is 2 and three remain.
    ULONG digits = n - end;
    // Up to 39 digits fit beside the terminator; with 40, the first 39 are kept and FALSE is
    // returned.
    const BOOL whole = digits < NUMBER_BUFFER_SIZE;
    if (!whole) {
        digits = NUMBER_BUFFER_SIZE - 1;
    }
    for (ULONG i = 0; i < digits; ++i) {
        const BYTE octet = structure[end + 1 + i];
        work[i] = octet ? static_cast<char>(octet) : '?';
    }
    work[digits] = '\0';
    return whole;
}

USHORT CapiMessage::eazMask(const ULONG (&activationFlags)[10], BOOL stop) {
    USHORT mask = 0;
    if (!stop) {
        for (int i = 0; i < 10; ++i) {
            if (activationFlags[i] != 0) {
                // Flags 0 and 3 set give 0x0009.
                mask |= static_cast<USHORT>(1u << i);
            }
        }
    }
    return mask;
}

static void putWord(BYTE* at, USHORT value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void CapiMessage::buildListenReq(BYTE (&out)[LISTEN_REQ_SIZE], USHORT applId, USHORT eazMask) {
    // Clears the upper three bytes of the info mask at offsets 10 to 12, which are not written
    // below.
    std::memset(out, 0, sizeof out);
    putWord(out, LISTEN_REQ_SIZE);
    putWord(out + 2, applId);
    putWord(out + 4, CAPI_LISTEN_REQ);
    putWord(out + 6, 0);
    out[8] = 0;    // controller
    out[9] = 0x40; // info mask 0x00000040
    putWord(out + 13, eazMask);
    putWord(out + 15, 0x008F); // SI mask: service indicators 0 to 3 and 7
}

BOOL CapiMessage::buildResponse(BYTE* record, USHORT applId, const CapiMessage& indication) {
    USHORT plci;
    // Read before anything is written, so a failure leaves the record untouched. The record must
    // have room for 10 bytes.
    if (!indication.plci(plci)) {
        return FALSE;
    }
    putWord(record, RESPONSE_SIZE);
    putWord(record + 2, applId);
    putWord(record + 4, indication.commandWord() | CAPI_RESPONSE_BIT);
    putWord(record + 6, indication.messageNumber());
    putWord(record + 8, plci);
    return TRUE;
}
