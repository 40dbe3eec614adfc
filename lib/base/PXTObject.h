#pragma once
// The root of every class of the library and the program.

class PXTObject {
public:
    virtual ~PXTObject() = default;
    // The class's own name, for reports ("OFrame", "PhoneEntry", ...).
    virtual const char* className() const { return "PXTObject"; }
};
