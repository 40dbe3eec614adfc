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
