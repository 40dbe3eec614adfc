#pragma once
// What every reading of an address book file must give, whatever the file:
// either an error naming a line and no contacts, or contacts whose names
// and numbers the phone book can hold as they stand, without control
// characters, and an import that adds only entries that survive a save.

#include "lib/base/PlainText.h"
#include "numbers/NumberPlan.h"
#include "phonebook/ContactFile.h"
#include "phonebook/ContactImport.h"

#include <cstdlib>
#include <string_view>

inline void checkContactFile(const ContactFile& file) {
    if (!file.error.empty()) {
        if (!file.contacts.empty() || file.error.rfind("line ", 0) != 0)
            std::abort();
        return;
    }
    for (const Contact& contact : file.contacts) {
        if (!isPlainText(contact.name))
            std::abort();
        for (const std::string& number : contact.numbers)
            if (number.empty() || !isPlainText(number))
                std::abort();
    }
}

inline void checkImport(std::string_view text) {
    static const NumberPlan plan("DE", "30");
    Phonebook book("/nonexistent/RINGTRAK.PBK");
    const ImportReport report = importContactText(text, book, plan);
    if (report.ok != report.error.empty() || (!report.ok && book.count() != 0))
        std::abort();
    if (book.count() != report.added.size())
        std::abort();
    for (PhoneEntry* e = book.first(); e; e = book.next())
        if (!Phonebook::fits(e->number.getText(), e->description.getText()))
            std::abort();
}
