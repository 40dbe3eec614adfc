#pragma once
// CAPI 1.1 messages as the program reads and builds them: packed
// little-endian records behind an 8-byte header (length, application id,
// command, subcommand, message number).
//
// A fetched message is read in place and never past its own length field: a
// message too short for its header, or for a field that is to be read, is
// treated as one the program does not handle. Nothing here keeps state, so
// any thread may use it.

#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

// Command words as the program reads offsets 4 and 5: the command in the low
// byte, the subcommand in the high byte.
constexpr USHORT CAPI_LISTEN_REQ = 0x0005;
constexpr USHORT CAPI_LISTEN_CONF = 0x0105;
constexpr USHORT CAPI_CONNECT_IND = 0x0202;
constexpr USHORT CAPI_DISCONNECT_IND = 0x0204;
constexpr USHORT CAPI_DISCONNECT_RESP = 0x0304;
constexpr USHORT CAPI_INFO_IND = 0x0207;
constexpr USHORT CAPI_INFO_RESP = 0x0307;
// Turns an indication's subcommand (IND) into its response's (RESP).
constexpr USHORT CAPI_RESPONSE_BIT = 0x0100;

// Fetch results that the monitor tells apart; any other is "no message".
constexpr ULONG CAPI_FETCHED = 0;
constexpr ULONG CAPI_MESSAGE_LOST = 0x1007;

class CapiMessage : public PXTObject {
public:
    static constexpr ULONG HEADER_SIZE = 8;
    static constexpr ULONG LISTEN_REQ_SIZE = 17;
    static constexpr ULONG RESPONSE_SIZE = 10;
    // The response record of one dispatch: the header and a parameter area.
    static constexpr ULONG RESPONSE_RECORD_SIZE = HEADER_SIZE + 128;
    // Room for the digits of a calling number and a terminating zero byte.
    static constexpr ULONG NUMBER_BUFFER_SIZE = 40;

    // Offsets of the fields the program reads.
    static constexpr ULONG PLCI_OFFSET = 8;
    static constexpr ULONG EAZ_OFFSET = 13;
    static constexpr ULONG NUMBER_OFFSET = 14;

    // `message` is the address a fetch gave, or null. It must stay valid while
    // this object is used; nothing is copied.
    explicit CapiMessage(const void* message) : bytes(static_cast<const BYTE*>(message)) {}
    const char* className() const override { return "CapiMessage"; }

    // FALSE for a null message and for one whose length field is below 8.
    BOOL hasHeader() const;
    // The header fields; 0 without a header.
    USHORT length() const;
    USHORT applId() const;
    USHORT commandWord() const;
    USHORT messageNumber() const;

    // FALSE, leaving `out` alone, when the message is too short for the field.
    BOOL plci(USHORT& out) const;
    // DISCONNECT_IND: the info word after the PLCI.
    BOOL disconnectInfo(USHORT& out) const;
    BOOL eazOctet(BYTE& out) const;
    // The digits of a CONNECT_IND's calling party number, zero-terminated, in
    // `work` ("" when the call carries none), and in `whole` whether they fit
    // (see decodeCallingNumber). FALSE when the message ends before the
    // structure does.
    BOOL callingNumber(char (&work)[NUMBER_BUFFER_SIZE], BOOL& whole) const;
    // Octet 3 of a CONNECT_IND's calling party number (type of number and
    // numbering plan). FALSE, leaving `out` alone, when the structure is
    // empty or the message ends before it.
    BOOL callingTypeOctet(BYTE& out) const;

    // Decodes a calling party number structure: `structure` points at its
    // length octet n, followed by n readable octets; octet 3 (and 3a while
    // bit 8 is clear) comes first, then the digits as the network sent them.
    // A zero byte among the digits would end the text early and make the
    // number look like a shorter one: it is given as '?'. FALSE when there
    // are more digits than `work` holds: it then has the first ones only,
    // which are not the caller's number and must never be taken for it.
    static BOOL decodeCallingNumber(const BYTE* structure, char (&work)[NUMBER_BUFFER_SIZE]);

    // Bit i set for each activation flag i that is not 0; 0 when `stop`.
    static USHORT eazMask(const ULONG (&activationFlags)[10], BOOL stop);
    // LISTEN_REQ: controller 0, info mask 0x40, SI mask 0x008F.
    static void buildListenReq(BYTE (&out)[LISTEN_REQ_SIZE], USHORT applId, USHORT eazMask);
    // DISCONNECT_RESP or INFO_RESP to `indication`, written over the first
    // 10 bytes of `record`; FALSE, writing nothing, when the indication is
    // too short to carry a PLCI.
    static BOOL buildResponse(BYTE* record, USHORT applId, const CapiMessage& indication);

private:
    BOOL holds(ULONG offset, ULONG size) const;
    USHORT wordAt(ULONG offset) const;

    const BYTE* bytes;
};
