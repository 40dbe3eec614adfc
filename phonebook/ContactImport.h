#pragma once
// Contacts from an address book file (vCard or CSV) into the phone book:
// every number of every contact becomes an entry with the contact's name,
// unless the book (or the file, earlier) already has a number of the same
// E.164 form, or the same number where it has none. The file is read whole
// before anything is added: a damaged file adds nothing.
//
// Entries are kept in their E.164 form where they have one ("+49301234567")
// and otherwise as written, without the marks between the digits. The book
// is not saved here. Duplicates by E.164 form are found through the book's
// own index, so the book is to read its numbers in the same plan (see
// Phonebook::setNumberPlan); the program's book does.

#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"

#include <string>
#include <vector>

struct ImportReport {
    struct Item {
        std::string number; // as the book keeps it (added) or as the file wrote it
        std::string name;
        std::string reason; // why it was skipped; empty for added ones
    };
    // False when the file could not be read or is damaged; `error` says why.
    bool ok = false;
    std::string error;
    std::vector<Item> added;
    std::vector<Item> skipped;
};

// The file's form is told by its contents (a vCard begins "BEGIN:VCARD"),
// not by its name. Files above MAX_IMPORT_SIZE are refused. Any thread; the
// book takes its own locks.
constexpr unsigned long MAX_IMPORT_SIZE = 64ul * 1024 * 1024;
ImportReport importContacts(const char* path, Phonebook& book, const NumberPlan& plan);
// The same for a file's text already read.
ImportReport importContactText(std::string_view text, Phonebook& book, const NumberPlan& plan);
