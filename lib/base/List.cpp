/*
 * Fills an owning list with copies of strings and prints their texts through a visitor.
 */
#include "lib/base/List.h"

#include <iostream>

List<OString>::List() : OList<OString>(TRUE) {}

List<OString>::~List() = default;

void List<OString>::add(const char* text) {
    // Goes straight to addLast: add would copy the new string again, and nothing would delete the
    // first one.
    addLast(new OString(text));
}

List<OString>& List<OString>::appendIfAny(OString* string) {
    add(string);
    return *this;
}

List<OString>& List<OString>::appendChained(OString* string) {
    add(string);
    return *this;
}

void List<OString>::printAll() const {
    forEachConst(printer);
    std::cout.flush();
}

void List<OString>::Printer::visit(const OString* element) {
    if (element->getText())
        std::cout << element->getText() << '\n';
}
