#pragma once
// Failures of windowing calls: window and dialog creation, class
// registration, help instances, control look-ups. Its report adds what the
// windowing layer recorded about its last errors and is shown in a warning
// box ("Note!") on the desktop.
//
// May be thrown on any thread; display() needs the application object and a
// thread with a message queue.

#include "lib/base/OException.h"
#include "lib/pm/OMsgs.h"

class OPMException : public OException {
public:
    // The text is copied at once, so a library message lookup may be passed
    // straight in. A null text gives no text.
    OPMException(const char* text, LONG errorCode = 0, LONG severity = 1, const char* location = "",
                 LONG locationNumber = 0);
    // The text is string stringId of module; a string that cannot be loaded
    // gives the empty text (not a missing one).
    OPMException(ULONG stringId, LONG errorCode, LONG severity, HMODULE module,
                 const char* location = "", LONG locationNumber = 0);
    OPMException(const OPMException&) = default;

    const char* className() const override { return "OPMException"; }
    // A missing text becomes library message 190. Throws the message loader's
    // OVioException when a piece of the report cannot be fetched.
    void display() override;

    OMsgs msgs;
    ULONG stringId;
};
