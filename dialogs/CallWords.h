#pragma once
// A call's fate in a user's words, as Last Calls and the desktop's
// notifications both tell it: how long it rang, who took it and for how
// long, and who named the caller.

#include "calls/CallReport.h"

#include <optional>
#include <string>

namespace CallWords {

// "under a second", "12 s", "3 min 5 s", "2 h 4 min".
std::string length(double seconds);

// The phone that took a call as the line named it: "extension 21" for a
// bare number, else the name as it is ("Kitchen"); empty for none.
std::string where(const std::string& answeredBy);

// What became of a call: "ringing", "missed, rang 12 s", "answered on
// extension 21 after 4 s of ringing, talked 2 min 3 s", "ended after 9 s;
// the line did not say whether anyone answered". answeredBy may be empty
// (the line did not say where), talkSeconds unknown.
std::string outcome(CallOutcome outcome, double ringSeconds, const std::string& answeredBy,
                    std::optional<long> talkSeconds);

// Where the caller's name came from, for a report that has one beside the
// phone book's: "named by Work (CardDAV)", "Name given by the network:
// Alice"; empty when nothing is to be said. Both are joined by "; ".
std::string namedBy(const CallReport& call);

} // namespace CallWords
