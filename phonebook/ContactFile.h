#pragma once
// Contacts as an address book file holds them, read by VCardReader and
// CsvReader: every number of a contact with the name to show for it. Nothing
// here touches the phone book; ContactImport decides what goes in.

#include <string>
#include <string_view>
#include <vector>

struct Contact {
    // UTF-8; may be empty.
    std::string name;
    // As the file writes them ("030 1234567", "+49 30 1234567").
    std::vector<std::string> numbers;
};

struct ContactFile {
    std::vector<Contact> contacts;
    // Empty when the whole file was read; else what is wrong and where
    // ("line 12: ..."), and contacts are not to be used.
    std::string error;
};
