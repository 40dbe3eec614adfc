#pragma once
// A driver's call details indication, read from one fetched message (the
// record is described in capi/CapiDriver.h), and what a DISCONNECT_IND's
// info word says of how a call ended. Like CapiLineState, built on the
// monitor thread for one message and used at once; nothing of the message is
// kept but a copy of its text.

#include "capi/CapiMessage.h"
#include "lib/base/OString.h"

class CapiCallDetails : public PXTObject {
public:
    enum Kind {
        // Not a call details indication, or a damaged or unknown one.
        NONE = 0,
        // Another terminal or extension answered; `text` names it (may be empty).
        ANSWERED = 1,
        // The call ended after a talk of `seconds`.
        ENDED = 2,
        // `text` is the caller's name as the network sent it.
        CALLER_NAME = 3,
    };
    // The seconds of an end whose line does not know the talk's length.
    static constexpr ULONG UNKNOWN_SECONDS = 0xFFFFFFFF;

    // `message` as the fetch gave it, or null.
    explicit CapiCallDetails(const void* message);
    const char* className() const override { return "CapiCallDetails"; }

    // NONE unless every field lies within the message's length.
    Kind kind;
    USHORT plci;
    // ENDED: the talk's length, UNKNOWN_SECONDS when the line does not know
    // it; 0 for the other kinds.
    ULONG seconds;
    // As the driver sent it in UTF-8, with control characters as '?'
    // (plainText): it must not break a line of the log.
    OString text;

    enum Ending {
        // Cause 26, non-selected user clearing (0x349A): another terminal answered.
        ANSWERED_ELSEWHERE,
        // Any other cause: nobody took the call, unless the line said
        // ANSWERED before.
        NOT_TAKEN,
        // 0: the line does not say how the call ended.
        NOT_SAID,
    };
    // What a DISCONNECT_IND's info word says of the call's end.
    static Ending endingOf(USHORT info);
};
