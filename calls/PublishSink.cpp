#include "calls/PublishSink.h"

#include "publish/CallMessage.h"
#include "publish/CallPublisher.h"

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
    const std::string id = publisher->publishCall(std::move(call));
    if (report.plci) {
        published[*report.plci] = id;
    }
}

void PublishSink::callEnded(const CallEnd& end) {
    const auto found = published.find(end.plci);
    if (found == published.end()) {
        return;
    }
    publisher->publishHangUp(found->second, CallMessage::isoTime(end.time.utc, end.time.utcOffset));
    published.erase(found);
}
