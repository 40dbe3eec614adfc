#include "history/CallRecord.h"

#include <cmath>

const char* CallRecord::outcomeWord(Outcome outcome) {
    switch (outcome) {
    case MISSED:
        return "missed";
    case ANSWERED:
        return "answered";
    case UNKNOWN_END:
        return "unknown";
    case NONE:
        break;
    }
    return "";
}

CallRecord::Outcome CallRecord::outcomeOf(const std::string& word) {
    for (Outcome o : {MISSED, ANSWERED, UNKNOWN_END}) {
        if (word == outcomeWord(o)) {
            return o;
        }
    }
    return NONE;
}

namespace {

std::string secondsText(double seconds) {
    return std::to_string(std::llround(seconds)) + " s";
}

} // namespace

std::string CallRecord::outcomeText() const {
    std::string text;
    switch (outcome) {
    case NONE:
        return text;
    case MISSED:
        text = "missed";
        if (ringSeconds) {
            text += ", rang " + secondsText(*ringSeconds);
        }
        return text;
    case ANSWERED:
        text = "answered";
        if (answeredBy) {
            text += " by " + *answeredBy;
        }
        if (ringSeconds) {
            text += " after " + secondsText(*ringSeconds);
        }
        if (talkSeconds) {
            text += ", talked " + secondsText(double(*talkSeconds));
        }
        return text;
    case UNKNOWN_END:
        break;
    }
    return "outcome unknown";
}

void CallRecord::end(const Ending& e) {
    endedUtc = e.endedUtc;
    outcome = e.outcome;
    ringSeconds.reset();
    talkSeconds.reset();
    if (e.ringSeconds && std::isfinite(*e.ringSeconds) && *e.ringSeconds >= 0 &&
        *e.ringSeconds <= MAX_SECONDS) {
        ringSeconds = e.ringSeconds;
    }
    if (e.talkSeconds && *e.talkSeconds >= 0 && double(*e.talkSeconds) <= MAX_SECONDS) {
        talkSeconds = e.talkSeconds;
    }
    answeredBy = e.answeredBy;
    if (answeredBy && answeredBy->empty()) {
        answeredBy.reset();
    }
}
