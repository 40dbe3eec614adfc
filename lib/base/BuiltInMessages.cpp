/*
 * Looks up message texts by id in two compiled-in tables through one shared binary search.
 */
#include "lib/base/BuiltInMessages.h"

#include <algorithm>
#include <iterator>

namespace {

struct BuiltInMessage {
    ULONG id;
    const char* text;
};

// builtInLibraryMessages and builtInSystemMessages, sorted by id.
#include "BuiltInMessageTable.inc"

template <size_t N> const char* find(const BuiltInMessage (&table)[N], ULONG id) {
    auto at = std::lower_bound(std::begin(table), std::end(table), id,
                               [](const BuiltInMessage& m, ULONG wanted) { return m.id < wanted; });
    // lower_bound stops at the first id not below the wanted one: among 1, 2 and 5, a search for 3
    // stops at 5 and gives null.
    return at != std::end(table) && at->id == id ? at->text : nullptr;
}

} // namespace

const char* builtInLibraryMessage(ULONG id) {
    return find(builtInLibraryMessages, id);
}

const char* builtInSystemMessage(ULONG rc) {
    return find(builtInSystemMessages, rc);
}
