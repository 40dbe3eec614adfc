// Naming callers: numbers and descriptions added to a phone book, which is
// saved and read again. What was there and what was added comes back, in
// order, and nothing else appears.
//
// Input: a phone book file, a zero byte, then pairs of number and
// description, each ended by a zero byte. Pairs that the line format cannot
// hold (a ';' or a line break in the number, a line break in the
// description) are not added: the book has to refuse those itself.

#include "fuzz/FuzzScratch.h"
#include "lib/base/PlainText.h"
#include "phonebook/Phonebook.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string text(const OString& s) {
    const char* t = s.getText();
    return t ? std::string(t) : std::string();
}

Entries entriesOf(Phonebook& book) {
    Entries out;
    for (PhoneEntry* e = book.first(); e; e = book.next())
        out.emplace_back(text(e->number), text(e->description));
    return out;
}

bool holdable(const std::string& number, const std::string& description) {
    return number.find_first_of(";\n") == std::string::npos &&
           description.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t bookEnd = input.find('\0');
    const std::string_view file = input.substr(0, bookEnd);
    const std::string path = fuzzScratchDirectory() + "/RINGTRAK.PBK";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
        std::abort();

    Phonebook book(path.c_str());
    book.load();
    Entries expected = entriesOf(book);

    std::vector<std::string> fields;
    for (size_t at = bookEnd == std::string_view::npos ? size : bookEnd + 1; at < size;) {
        size_t end = input.find('\0', at);
        if (end == std::string_view::npos)
            end = size;
        fields.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (!holdable(fields[i], fields[i + 1]))
            continue;
        book.add(fields[i].c_str(), fields[i + 1].c_str());
        // Control characters of a description are kept as '?'.
        expected.emplace_back(fields[i], plainText(fields[i + 1]));
        OString found;
        // The first entry of a number answers its lookup, old or new.
        if (!fields[i].empty() && !book.lookUp(fields[i].c_str(), found))
            std::abort();
    }

    if (!book.save())
        std::abort();
    Phonebook again(path.c_str());
    again.load();
    if (entriesOf(again) != expected)
        std::abort();
    return 0;
}
