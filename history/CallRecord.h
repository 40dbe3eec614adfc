#pragma once
// One call as the history keeps it.

#include <cstdint>
#include <optional>
#include <string>

struct CallRecord {
    enum CallerKind { KNOWN = 0, UNKNOWN = 1, ANONYMOUS = 2 };

    // The database's own key; 0 until the call is stored.
    std::int64_t id = 0;
    // When it rang, in seconds since the epoch (UTC), and the local offset
    // from UTC at that moment, in seconds east.
    std::int64_t rangUtc = 0;
    int utcOffset = 0;
    // The digits as the line delivered them (empty for an anonymous call).
    std::string number;
    // The type-of-number octet of the calling party number; empty when the
    // line did not say.
    std::optional<int> numberType;
    // The number's E.164 form where it could be worked out.
    std::optional<std::string> e164;
    // The caller's description at the moment of the call, or the text shown
    // for an unknown or anonymous caller.
    std::string caller;
    CallerKind callerKind = UNKNOWN;
    // Which of the user's numbers was called: the slot 0 to 9 and its alias.
    std::optional<int> slot;
    std::string alias;
    // The line the call came from (the driver's name).
    std::string line;
    // The hang-up's time, where the line reports one.
    std::optional<std::int64_t> endedUtc;
    // The call's id on the line (its PLCI), where there is one.
    std::optional<int> callId;
    // The text a call was read from, kept when a field could not be recovered.
    std::optional<std::string> raw;
};
