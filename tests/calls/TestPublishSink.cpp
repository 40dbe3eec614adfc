// The publisher's sink against a real broker: what each way a call ends
// becomes on the network, and that a blocked call is published, marked.

#include "calls/PublishSink.h"
#include "publish/CallMessage.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Topic root of this test. The sink publishes under it and the probes subscribe below it, so both
// sides have to use the same value.
constexpr const char* PREFIX = "test/sink";

// Builds a call as it looks while ringing, with the same text as digits, number and caller text.
// The time is UTC seconds plus an offset of 3600, which the payload shows as
// 2026-12-20T11:07:37+01:00.
std::shared_ptr<const CallReport> ringing(int plci, const std::string& number, bool blocked) {
    auto report = std::make_shared<CallReport>();
    report->digits = report->number = report->callerText = number;
    report->plci = plci;
    report->slot = 2;
    report->alias = "Office";
    report->lineName = "test line";
    report->blocked = blocked;
    report->time = {1797761257, 3600};
    return report;
}

} // namespace

// Plays five calls through one sink and reads back what the broker passed on. Cases and messages
// are paired by position, so the calls have to be published in the order of the table.
TEST(PublishSink, EachOutcomeReachesTheHangUpAndOnlyAMissedCallTheRetainedMissedCall) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    // Subscribed before the sink exists, because a message that is not retained is lost to a
    // subscriber that comes later.
    MqttProbe probe(broker.port(), std::string(PREFIX) + "/#");
    ASSERT_TRUE(probe.waitSubscribed());
    PublishSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    settings.clientId = "sink-under-test";
    settings.prefix = PREFIX;
    Problems problems;
    using Kind = HangUpOutcome::Kind;
    // The fields up to blocked go into the report and the end; kind, ring, talk and by are what
    // the parsed hang-up has to hold. So 12.3456789 seconds are expected back as 12.346, and -0.25
    // as 0.
    struct Case {
        const char* name;
        CallOutcome outcome;
        double ringSeconds;
        std::optional<long> talkSeconds;
        std::string answeredBy;
        bool blocked;
        Kind kind;
        // As published: milliseconds at most, never below zero.
        double ring;
        std::optional<double> talk;
        std::optional<std::string> by;
    } cases[] = {
        {"missed, blocked", CallOutcome::MISSED, 12.3456789, std::nullopt, "", true, Kind::Missed,
         12.346, std::nullopt, std::nullopt},
        {"answered on 21", CallOutcome::ANSWERED, 3.5, 65, "21", false, Kind::Answered, 3.5, 65.0,
         "21"},
        {"answered elsewhere", CallOutcome::ANSWERED, 4, std::nullopt, "", false, Kind::Answered,
         4.0, std::nullopt, std::nullopt},
        {"never said", CallOutcome::UNKNOWN, 600, std::nullopt, "", false, Kind::Unknown, 600.0,
         std::nullopt, std::nullopt},
        {"a clock that went back", CallOutcome::MISSED, -0.25, std::nullopt, "", false,
         Kind::Missed, 0.0, std::nullopt, std::nullopt},
    };
    {
        PublishSink sink(settings, problems);
        ASSERT_EQ(probe.waitFor(1, std::string(PREFIX) + "/state").at(0).payload, "online");
        // Raised before each use, so the cases get 0x101 to 0x105 and the numbers 030257 to
        // 030261. Distinct numbers let the retained message be traced to its case at the end.
        int plci = 0x100;
        for (const Case& c : cases) {
            ++plci;
            auto report = ringing(plci, "030" + std::to_string(plci), c.blocked);
            sink.callRang(*report);
            CallEnd end;
            end.plci = plci;
            // 43 seconds after the ring for every case, whatever ringSeconds says: the published
            // ring time has to come from that field, not from the difference of the two times.
            end.time = {1797761300, 3600};
            end.outcome = c.outcome;
            end.ringSeconds = c.ringSeconds;
            end.talkSeconds = c.talkSeconds;
            end.answeredBy = c.answeredBy;
            end.call = report;
            sink.callEnded(end);
            // A second end of one call is no second hang-up.
            sink.callEnded(end);
        }
    }
    const size_t count = std::size(cases);
    const auto calls = probe.waitFor(count, std::string(PREFIX) + "/call");
    const auto hangUps = probe.waitFor(count, std::string(PREFIX) + "/hangup");
    ASSERT_EQ(calls.size(), count);
    ASSERT_EQ(hangUps.size(), count);
    // A repeated hang-up would shift the ones after it: a second one for the first case would
    // stand at index 1, where its id is compared with that of the second call.
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto call = CallMessage::parseCall(calls[i].payload.data(), calls[i].payload.size());
        const auto hangUp =
            CallMessage::parseHangUp(hangUps[i].payload.data(), hangUps[i].payload.size());
        // The checks below dereference all three, so a payload that does not parse has to end the
        // test here.
        ASSERT_TRUE(call && hangUp && hangUp->outcome) << hangUps[i].payload;
        EXPECT_EQ(call->blocked, c.blocked) << calls[i].payload;
        EXPECT_EQ(hangUp->id, call->id);
        EXPECT_EQ(hangUp->time, "2026-12-20T11:08:20+01:00");
        EXPECT_EQ(hangUp->outcome->kind, c.kind);
        EXPECT_EQ(hangUp->outcome->ringSeconds, c.ring);
        EXPECT_EQ(hangUp->outcome->talkSeconds, c.talk);
        EXPECT_EQ(hangUp->outcome->answeredBy, c.by);
    }
    // A subscriber that comes later is told the latest missed call: the last
    // case's, whole, with its hang-up's fields.
    MqttProbe later(broker.port(), std::string(PREFIX) + "/missed");
    const auto missed = later.waitFor(1);
    ASSERT_EQ(missed.size(), 1u);
    // The retained flag shows that the broker had kept the message for new subscribers and did not
    // pass it on live.
    EXPECT_TRUE(missed[0].retained);
    // One payload is read by both parsers, since the missed call carries the fields of the call
    // and of its hang-up together.
    const auto call = CallMessage::parseCall(missed[0].payload.data(), missed[0].payload.size());
    const auto hangUp =
        CallMessage::parseHangUp(missed[0].payload.data(), missed[0].payload.size());
    ASSERT_TRUE(call && hangUp && hangUp->outcome) << missed[0].payload;
    // With five cases this is 030 followed by 261, the last one. The first case was missed too, so
    // its retained message must have been replaced.
    EXPECT_EQ(call->number, "030" + std::to_string(0x100 + count));
    EXPECT_EQ(call->time, "2026-12-20T11:07:37+01:00");
    EXPECT_EQ(call->alias, "Office");
    EXPECT_EQ(hangUp->outcome->kind, Kind::Missed);
    // Looked up in the raw text, with the exact spelling of the keys. The parsed call's time is
    // the ring, 11:07:37, so the end needs a key of its own.
    EXPECT_NE(missed[0].payload.find("\"event_type\":\"missed\""), std::string::npos);
    EXPECT_NE(missed[0].payload.find("\"ended\":\"2026-12-20T11:08:20+01:00\""), std::string::npos);
}
