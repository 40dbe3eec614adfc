#pragma once
// The root of the library's exceptions. Catch sites select by class, read the
// fields directly and decide by severity: 0 and 1 are ordinary failures the
// application carries on after, 2 means an object is unusable and the
// application should end, higher values end it silently.
//
// Thrown by value, caught by reference. Only display() changes an exception
// after construction: it gives a missing text the class's default text.

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"

class OException : public virtual PXTObject {
public:
    const char* className() const override { return "OException"; }
    // Composes the full report from the library message file and presents it.
    // Throws the message loader's OVioException when a piece cannot be fetched.
    virtual void display() = 0;

    LONG severity;
    // May have no text.
    OString text;
    OString location;
    LONG locationNumber;
    // The system's return code when a system call failed, else 0.
    LONG errorCode;

protected:
    OException(const char* text, LONG errorCode, LONG severity, const char* location,
               LONG locationNumber)
        : severity(severity), text(text), location(location), locationNumber(locationNumber),
          errorCode(errorCode) {}
    OException(const OException&) = default;
};
