#pragma once
// vCard files (versions 2.1, 3.0 and 4.0): any number of cards, folded
// lines, quoted-printable values, the escapes of 3.0 and 4.0, TEL values as
// text or as tel: URIs. FN names a contact, N where there is no FN, ORG
// where there is neither. A file that breaks the card structure (a card
// that does not end, a line that is no property, an unknown version) is
// damaged: the result then says where, and holds no contacts.

#include "phonebook/ContactFile.h"

namespace VCardReader {

// Whether a file's text looks like vCards (its first line begins one).
bool looksLikeVCard(std::string_view text);
ContactFile read(std::string_view text);

} // namespace VCardReader
