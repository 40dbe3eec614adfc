#pragma once
// Failures of base services and of the library's own checks. The text is
// copied at once, so the shared buffer of a library message lookup may be
// passed straight in.

#include "lib/base/OException.h"

class OVioException : public OException {
public:
    OVioException(const char* text, LONG errorCode = 0, LONG severity = 1,
                  const char* location = "", LONG locationNumber = 0)
        : OException(text, errorCode, severity, location, locationNumber) {}
    OVioException(const OVioException&) = default;

    const char* className() const override { return "OVioException"; }
    // Writes the report to standard error, ended by a line end and flushed.
    // A missing text becomes library message 196 first.
    void display() override;
};
