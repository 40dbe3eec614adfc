#pragma once
// Reads the call lines of the call log into the history, once, when there
// is no history yet. The log has one line per call,
// "Sun Dec 20 10:07:37 2026  <caller> calling <alias>", among lines of
// another kind (the line's start, lost messages), which are not calls.

#include "history/CallHistory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace LogImport {

struct Result {
    std::int64_t imported = 0;
    // Lines that name a call but whose time cannot be read.
    std::int64_t unreadable = 0;
    // False when the log could not be read or the calls not stored.
    bool ok = true;
};

// One line of the log (without its line end); empty for a line that is not
// a readable call. The number of a known caller is not in the log, and
// neither is the slot, so every call keeps the line's text.
std::optional<CallRecord> parseLine(const std::string& line);
// True when the line names a call, readable or not.
bool looksLikeCall(const std::string& line);

// Reads no further than the first `length` bytes: the log as it was when
// the program started, before it logged calls that reach the history anyway.
Result importFile(const std::string& logFile, CallHistory& history,
                  std::uint64_t length = UINT64_MAX);

} // namespace LogImport
