#pragma once
// List<OString>: the owning list of strings that holds the program's arguments
// and the names that profile queries return. Every string added is copied.

#include "lib/base/OList.h"
#include "lib/base/OString.h"

template <class T> class List;

template <> class List<OString> : public OList<OString> {
public:
    List();
    ~List() override;

    const char* className() const override { return "List<OString>"; }

    using OList<OString>::add;
    // Appends a new string made from text; a null text appends a string
    // without text.
    void add(const char* text);

    // Both append a copy of the string; a null pointer appends nothing.
    List<OString>& appendIfAny(OString* string) override;
    List<OString>& appendChained(OString* string) override;

    // Each string's text and a line end on standard output, in list order;
    // strings without text are skipped.
    virtual void printAll() const;

private:
    class Printer : public OConstIterator<OString> {
    public:
        void visit(const OString* element) override;
    };
    // forEachConst hands the printer out as non-const.
    mutable Printer printer;
};
