// The phone book file: load whatever the file holds, look every number up,
// save, load the saved file again and expect the same entries.

#include "fuzz/FuzzScratch.h"
#include "phonebook/Phonebook.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    // The book itself holds the place of this walk, as next() takes no argument, so nothing else
    // may step through the same book meanwhile.
    for (PhoneEntry* e = book.first(); e; e = book.next())
        out.emplace_back(text(e->number), text(e->description));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzScratchDirectory() + "/RINGTRAK.PBK";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();

    Phonebook book(path.c_str());
    book.load();
    const Entries loaded = entriesOf(book);

    for (size_t i = 0; i < loaded.size(); ++i) {
        const auto& [number, description] = loaded[i];
        OString found;
        const BOOL hit = book.lookUp(number.c_str(), found);
        // An entry may have an empty number, but a lookup of the empty number must find nothing.
        if (number.empty()) {
            if (hit)
                std::abort();
            continue;
        }
        // The first entry with this number answers.
        size_t first = 0;
        // Needs no bound: entry i carries this number itself, so the search stops at i at the
        // latest. With duplicates it stops earlier, and that entry's description is the one
        // expected.
        while (loaded[first].first != number)
            ++first;
        if (!hit || text(found) != loaded[first].second)
            std::abort();
    }

    if (!book.save())
        std::abort();
    Phonebook again(path.c_str());
    again.load();
    // Vectors of pairs are compared, so the order of the entries and repeated ones must survive
    // the round trip too.
    if (entriesOf(again) != loaded)
        std::abort();
    return 0;
}
