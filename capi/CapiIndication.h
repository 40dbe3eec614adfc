#pragma once
// What the monitor does with one fetched message: report an incoming call,
// answer the indication, or drop it. Built on the monitor thread for each
// message, used at once, then thrown away.
//
//   CapiIndication in(message, capi->applId);
//   if (in.kind == CapiIndication::INCOMING_CALL)
//       report(in.number, in.eazOctet, in.numberWhole, in.typeOctet, in.plci);
//   else if (in.kind == CapiIndication::ANSWER) capi->putMessage(in.response);
//
// The message is read here and nowhere else: whatever an output of the call
// needs of it is a field.

#include "capi/CapiMessage.h"

class CapiIndication : public PXTObject {
public:
    enum Kind {
        // A null message, one the program does not handle, or one too short
        // for the fields it would need.
        IGNORED,
        // CONNECT_IND: `number` and `eazOctet` are set; nothing is answered.
        INCOMING_CALL,
        // DISCONNECT_IND or INFO_IND: `response` holds the answer to put.
        ANSWER,
    };

    // `message` as the fetch gave it, or null; read here and not kept.
    CapiIndication(const void* message, USHORT applId);
    const char* className() const override { return "CapiIndication"; }

    Kind kind;
    // The caller's digits, zero-terminated; the empty text for a call
    // without a number.
    char number[CapiMessage::NUMBER_BUFFER_SIZE];
    // FALSE when the caller sent more digits than `number` holds: it then
    // has the first ones only, and they are not the caller's number.
    BOOL numberWhole;
    // Octet 3 of the calling party number (bits 7-5: the type of number),
    // -1 when the call carries none; the digits are as the line sent them
    // whatever it says.
    SHORT typeOctet;
    // The called EAZ/MSN as the message has it: "0" to "9" normally; its low
    // four bits select the alias (OCapi11::copyAlias copes with 10 to 15).
    BYTE eazOctet;
    // The call's PLCI, for CONNECT_IND and DISCONNECT_IND that carry one;
    // hasPlci FALSE otherwise.
    BOOL hasPlci;
    USHORT plci;
    // TRUE for DISCONNECT_IND: the call of plci has ended (it is answered
    // as well, as `kind` says).
    BOOL hangUp;
    // DISCONNECT_IND: its info word (how the call ended, see
    // CapiCallDetails::endingOf); 0 when the message has none.
    USHORT info;
    // Zeroed for every message. Its header is filled from every message that
    // has one (application id, command word with the response bit, message
    // number); for ANSWER it is the complete 10-byte response.
    BYTE response[CapiMessage::RESPONSE_RECORD_SIZE];
};
