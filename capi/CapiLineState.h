#pragma once
// A driver's line state indication, read from one fetched message (the
// record is described in capi/CapiDriver.h). Like CapiIndication, built on
// the monitor thread for one message and used at once; nothing of the
// message is kept but copies of its two texts.

#include "capi/CapiMessage.h"
#include "lib/base/OString.h"

// The manufacturer indication's command word (command 0xFF, IND).
constexpr USHORT CAPI_MANUFACTURER_IND = 0x02FF;

class CapiLineState : public PXTObject {
public:
    enum State {
        // Not a line state indication, or a damaged or unknown one.
        NONE = 0,
        CONNECTED = 1,
        CONNECTING = 2,
        UNREACHABLE = 3,
        NOT_SET_UP = 4,
        NO_DEVICE = 5,
        REFUSED = 6,
    };

    // `message` as the fetch gave it, or null.
    explicit CapiLineState(const void* message);
    const char* className() const override { return "CapiLineState"; }

    // The state in a user's words: "router 192.168.178.1:1012 unreachable
    // (connection refused), next try in 8 s". Empty for NONE.
    OString describe() const;

    // NONE unless every field lies within the message's length.
    State state;
    // Seconds until the driver's next try; 0 when none.
    USHORT nextTry;
    // What the line is ("router 192.168.178.1:1012") and why it is in this
    // state (may be empty), as the driver sent them in UTF-8, with control
    // characters as '?' (plainText): they must not break a line of the log.
    OString what;
    OString reason;
};
