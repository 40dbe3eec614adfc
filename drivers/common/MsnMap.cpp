/*
 * Maps a called number to an EAZ digit using the user's table. parse() reduces each number to its
 * bare digits, and eazFor() does the same to the called number, so spaces, dashes and a leading
 * '+' make no difference to a comparison.
 */
#include "drivers/common/MsnMap.h"

#include <algorithm>

namespace bridge {

namespace {

// Suffix matches need this many digits on the shorter side, so that a stray
// short number cannot claim every call that ends the same way.
constexpr size_t MinimumSuffix = 3;

std::string digitsOf(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Digits, with the '+', spaces and separators people write numbers with.
bool readsAsNumber(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == ' ' || c == '-' || c == '/'))
            return false;
    return !digitsOf(s).empty();
}

} // namespace

MsnMap MsnMap::parse(std::string_view text, std::string* rejected) {
    MsnMap map;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        const std::string_view slot =
            eq == std::string_view::npos ? item : trim(item.substr(0, eq));
        const std::string_view number =
            eq == std::string_view::npos ? std::string_view() : trim(item.substr(eq + 1));
        // An item without '=' has an empty number, which readsAsNumber() refuses, so a lone "5"
        // ends up among the rejected.
        if (slot.size() == 1 && slot[0] >= '0' && slot[0] <= '9' && readsAsNumber(number)) {
            map.entries.push_back(Entry{slot[0], digitsOf(number)});
        } else if (rejected) {
            if (!rejected->empty())
                *rejected += ',';
            *rejected += item;
        }
    }
    return map;
}

char MsnMap::eazFor(std::string_view calledNumber) const {
    const std::string called = digitsOf(calledNumber);
    if (called.empty())
        return '0';
    // Exact matches are looked for over the whole table before any suffix, so a suffix match
    // earlier in the list cannot hide one. Of two equal numbers the first listed wins.
    for (const Entry& e : entries)
        if (e.digits == called)
            return e.eaz;
    const Entry* best = nullptr;
    for (const Entry& e : entries) {
        // With 3=0301234567 in the table, a call to 1234567 gives '3' because the entry ends with
        // it. A call to 11 is too short for this test and falls through to its last digit, '1'.
        const bool match = std::min(e.digits.size(), called.size()) >= MinimumSuffix &&
                           (endsWith(called, e.digits) || endsWith(e.digits, called));
        // The longest entry wins: for 0304711, an entry 4711 beats 711. On equal length the
        // earlier one stays.
        if (match && (!best || e.digits.size() > best->digits.size()))
            best = &e;
    }
    return best ? best->eaz : called.back();
}

} // namespace bridge
