#pragma once
// Contact lists as comma-separated values (RFC 4180 quoting; ';' or a tab
// where the first row uses them instead of ','). A first row naming its
// columns says which hold numbers ("Phone", "Mobile Phone", "Telefon",
// "Phone 1 - Value" ...) and which the name ("Name", "Full Name", or
// "First Name" with "Last Name"); without one, the number is the first
// column and the name the second. A quoted field that never ends, or a NUL
// byte, makes the file damaged.

#include "phonebook/ContactFile.h"

namespace CsvReader {

ContactFile read(std::string_view text);

} // namespace CsvReader
