#pragma once
// The numbers the phone book gives a name: a search of the call history
// finds by them the calls of a caller named after they rang.

#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"

#include <string>
#include <string_view>
#include <vector>

namespace PhonebookSearch {

// Whether text holds search, ASCII letters in any case; other bytes of a
// UTF-8 text are compared as they are, so a search never matches half a
// character.
bool containsFolded(std::string_view text, std::string_view search);

// The number of every entry whose description holds search (as
// containsFolded), as the book writes it and in its E.164 form where plan
// gives one; each once, in the book's order. Empty for an empty search.
// Takes the book's guard while it walks the entries; plan may be null.
std::vector<std::string> numbersNamed(Phonebook& book, const NumberPlan* plan,
                                      std::string_view search);

} // namespace PhonebookSearch
