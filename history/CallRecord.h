#pragma once
// One call as the history keeps it.

#include <cstdint>
#include <optional>
#include <string>

struct CallRecord {
    enum CallerKind { KNOWN = 0, UNKNOWN = 1, ANONYMOUS = 2 };
    // What became of the call. NONE: no end stored yet (ringing), or a call
    // kept before outcomes were.
    enum Outcome { NONE, MISSED, ANSWERED, UNKNOWN_END };
    // "missed", "answered", "unknown"; "" for NONE.
    static const char* outcomeWord(Outcome outcome);
    static Outcome outcomeOf(const std::string& word);
    // What became of the call in a user's words: "missed, rang 12 s",
    // "answered by 21 after 5 s, talked 65 s", "outcome unknown"; "" while
    // none is stored.
    std::string outcomeText() const;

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
    Outcome outcome = NONE;
    // From the ring to the answer, or to the end when nobody answered; and
    // the talk's length as the line said it. None where not known.
    std::optional<double> ringSeconds;
    std::optional<std::int64_t> talkSeconds;
    // The extension or terminal that took the call, where the line named it.
    std::optional<std::string> answeredBy;
    // The block list held the number when it rang.
    bool blocked = false;
    // The text a call was read from, kept when a field could not be recovered.
    std::optional<std::string> raw;

    // How a call ended, as its end is stored.
    struct Ending {
        std::int64_t endedUtc = 0;
        Outcome outcome = UNKNOWN_END;
        std::optional<double> ringSeconds;
        std::optional<std::int64_t> talkSeconds;
        std::optional<std::string> answeredBy;
    };
    // No call rings or is talked for longer: a length beyond it, or below
    // zero, is a line's or a clock's mistake and is not kept.
    static constexpr double MAX_SECONDS = 86400;
    // The call's end as given, each length that no call has left out.
    void end(const Ending& ending);
};
