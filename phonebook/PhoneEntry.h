#pragma once
// One identification: a calling number and the text shown instead of it.

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"

class PhoneEntry : public PXTObject {
public:
    // Both texts are copied; null gives a string without text.
    PhoneEntry(const char* number, const char* description)
        : number(number), description(description) {}
    const char* className() const override { return "PhoneEntry"; }

    // Compared byte for byte, as the network delivers the digits.
    OString number;
    OString description;
};
