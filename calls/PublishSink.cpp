#include "calls/PublishSink.h"

#include "publish/CallMessage.h"
#include "publish/CallPublisher.h"

#include <algorithm>
#include <cmath>

namespace {

HangUpOutcome::Kind kindOf(CallOutcome outcome) {
    switch (outcome) {
    case CallOutcome::MISSED:
        return HangUpOutcome::Kind::Missed;
    case CallOutcome::ANSWERED:
        return HangUpOutcome::Kind::Answered;
    case CallOutcome::RINGING:
    case CallOutcome::UNKNOWN:
        break;
    }
    return HangUpOutcome::Kind::Unknown;
}

} // namespace

PublishSink::PublishSink(PublishSettings settings, Problems& problems)
    : publisher(std::make_unique<CallPublisher>(
          std::move(settings), [&problems](const std::string& text) { problems.say(text); })) {}

PublishSink::~PublishSink() = default;

void PublishSink::callRang(const CallReport& report) {
    PublishedCall call;
    call.time = CallMessage::isoTime(report.time.utc, report.time.utcOffset);
    call.number = report.number;
    if (!call.number.empty() && report.callerText != call.number) {
        call.caller = report.callerText;
    }
    call.slot = report.slot;
    call.alias = report.alias;
    call.line = report.lineName;
    // The E.164 form, where the user's number plan knows it.
    if (!report.e164.empty()) {
        call.e164 = report.e164;
    }
    call.blocked = report.blocked;
    if (!report.plci) {
        publisher->publishCall(std::move(call));
        return;
    }
    // Kept until the end, which names the call by its id and, when missed,
    // repeats it on the retained missed call.
    PublishedCall& kept = published[*report.plci];
    kept = call;
    kept.id = publisher->publishCall(std::move(call));
}

void PublishSink::callEnded(const CallEnd& end) {
    const auto found = published.find(end.plci);
    if (found == published.end()) {
        return;
    }
    HangUpOutcome outcome;
    outcome.kind = kindOf(end.outcome);
    // Milliseconds are all a ring's length can tell; the rest is the clock's noise.
    outcome.ringSeconds = std::max(0.0, std::round(end.ringSeconds * 1000) / 1000);
    if (end.talkSeconds) {
        outcome.talkSeconds = double(std::max(0L, *end.talkSeconds));
    }
    if (!end.answeredBy.empty()) {
        outcome.answeredBy = end.answeredBy;
    }
    publisher->publishHangUp(std::move(found->second),
                             CallMessage::isoTime(end.time.utc, end.time.utcOffset),
                             std::move(outcome));
    published.erase(found);
}
