/*
 * Builds the phrases that describe a call: its length, where it was answered, how it ended and who
 * named the caller. outcome puts its sentence together from length and where; namedBy stands
 * alone. The functions keep no state and only return text.
 */
#include "dialogs/CallWords.h"

#include <cmath>

namespace CallWords {

std::string length(double seconds) {
    // Written as a negation so that NaN ends up here too, along with negative values, before the
    // conversion to long.
    if (!(seconds >= 1)) {
        return "under a second";
    }
    // Whole seconds: the line's clock says no more.
    const long whole = std::lround(std::floor(seconds));
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        const long s = whole % 60;
        // A zero remainder is left out: 185 gives "3 min 5 s", 180 just "3 min".
        return std::to_string(whole / 60) + " min" + (s ? " " + std::to_string(s) + " s" : "");
    }
    // From an hour on the seconds are dropped, not rounded: 7499 gives 124 minutes, thus "2 h 4
    // min".
    const long m = (whole / 60) % 60;
    return std::to_string(whole / 3600) + " h" + (m ? " " + std::to_string(m) + " min" : "");
}

std::string where(const std::string& answeredBy) {
    // Besides digits, * and # count as part of an extension; one other character makes it a name.
    if (!answeredBy.empty() && answeredBy.find_first_not_of("0123456789*#") == std::string::npos) {
        return "extension " + answeredBy;
    }
    return answeredBy;
}

std::string outcome(CallOutcome outcome, double ringSeconds, const std::string& answeredBy,
                    std::optional<long> talkSeconds) {
    switch (outcome) {
    case CallOutcome::RINGING:
        return "ringing";
    case CallOutcome::MISSED:
        return "missed, rang " + length(ringSeconds);
    case CallOutcome::ANSWERED: {
        std::string text =
            answeredBy.empty() ? "answered elsewhere" : "answered on " + where(answeredBy);
        text += " after " + length(ringSeconds) + " of ringing";
        // An unknown talk time adds nothing, whereas a known 0 reads "talked under a second".
        if (talkSeconds) {
            text += ", talked " + length(double(*talkSeconds));
        }
        return text;
    }
    case CallOutcome::UNKNOWN:
        return "ended after " + length(ringSeconds) +
               "; the line did not say whether anyone answered";
    }
    return "";
}

std::string namedBy(const CallReport& call) {
    std::string text;
    // The source is mentioned only if the report also has a caller.
    if (call.caller && !call.callerSource.empty()) {
        text = "named by the address book " + call.callerSource;
    }
    if (!call.networkName.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("Name given by the network: ") +
                call.networkName;
    }
    return text;
}

} // namespace CallWords
