#pragma once
// Which calls a reader asks for. Every condition left empty lets all calls
// through; the conditions that are set must all hold.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CallFilter {
    // Part of the caller's description, the number, its E.164 form or the
    // alias of the user's number called, in any letter case.
    std::string search;
    // Numbers (as delivered or in E.164 form) whose calls the search finds
    // as well, whatever name those calls were stored with: the numbers the
    // phone book now gives a name that matches the search.
    std::vector<std::string> numbers;
    bool unknownOnly = false;
    bool anonymousOnly = false;
    // Calls nobody took. A blocked call is never counted as missed.
    bool missedOnly = false;
    // Blocked calls only (true), none of them (false), or all calls.
    std::optional<bool> blocked;
    // One of the user's numbers (slot 0 to 9).
    std::optional<int> slot;
    // One caller: the number as delivered or its E.164 form.
    std::optional<std::string> number;
    // Calls that rang at or after since and before until (UTC seconds).
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};
