/*
 * Runs a CallPublisher against a broker started for the test and checks what reaches independent
 * subscribers. Each test makes its own broker, skips itself if there is none, points the publisher
 * at it through settingsFor and collects in Said the lines the publisher reports. Connecting goes
 * on in the background, so the tests poll with waitUntil before relying on a state. A probe that
 * has to see ordinary messages must be subscribed before they are sent; one created afterwards
 * receives just the retained ones, which several tests use to tell the two apart.
 */
#include "publish/CallPublisher.h"

#include "tests/support/MqttBroker.h"
#include "tests/support/SaidLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The discovery test spells out topics beginning with this prefix, so the two have to change
// together.
constexpr const char* PREFIX = "test/ringtrak";

// What the publisher said.
using Said = SaidLines;

// Polls every 10 ms and tests the condition before the deadline, so a condition that already holds
// returns true without sleeping. The steady clock keeps the limit unaffected by changes to the
// system time. A timeout is returned as false, leaving the caller to fail with its own message.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

PublishSettings settingsFor(const MqttBroker& broker) {
    PublishSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    // This name comes back as the source of published calls and as a part of the discovery topics,
    // where the tests look for it.
    settings.clientId = "publisher-under-test";
    settings.prefix = PREFIX;
    return settings;
}

// Leaves id and source unset, since the publisher supplies both: publishCall returns the id, and
// the source arrives as the client id.
PublishedCall callFrom(const std::string& number) {
    PublishedCall call;
    call.time = "2026-12-20T10:07:37+01:00";
    call.number = number;
    call.alias = "Office";
    call.slot = 1;
    call.line = "Simulated line";
    return call;
}

std::vector<std::string> numbersOf(const std::vector<MqttMessage>& messages) {
    std::vector<std::string> numbers;
    for (const MqttMessage& m : messages) {
        const auto call = CallMessage::parseCall(m.payload.data(), m.payload.size());
        // A payload that doesn't parse becomes a marker holding its text, so the list keeps its
        // length and the failed comparison shows what arrived instead.
        numbers.push_back(call ? call->number : "<not a call: " + m.payload + ">");
    }
    return numbers;
}

// Counts matching lines, not matches, and reads the log from its start on each call. The count
// covers the broker's whole life, so callers compare it with an earlier one. A log that can't be
// opened counts as 0.
size_t brokerLogCount(const MqttBroker& broker, const std::string& part) {
    std::ifstream log(broker.dir() + "/broker.log");
    std::string line;
    size_t n = 0;
    while (std::getline(log, line)) {
        n += line.find(part) != std::string::npos;
    }
    return n;
}

// Has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the helper and the test would carry on without a broker.
#define NEED_BROKER(broker)                                                                        \
    if (!(broker).ok()) {                                                                          \
        GTEST_SKIP() << "no test broker: " << (broker).why();                                      \
    }

} // namespace

TEST(CallPublisher, callsHangUpsTheLastCallAndTheStateReachTheBroker) {
    MqttBroker broker;
    NEED_BROKER(broker);
    MqttProbe probe(broker.port(), std::string(PREFIX) + "/#");
    ASSERT_TRUE(probe.waitSubscribed());
    Said said;
    std::string id;
    {
        // Lives in an inner scope so that its destruction, which makes it announce "offline",
        // happens before the states are checked.
        CallPublisher publisher(settingsFor(broker), said.sink());
        ASSERT_TRUE(waitUntil([&] { return publisher.connected(); })) << said.text();
        id = publisher.publishCall(callFrom("0301234567"));
        publisher.publishHangUp(
            id, "2026-12-20T10:08:00+01:00",
            HangUpOutcome{HangUpOutcome::Kind::Missed, 23.5, std::nullopt, std::nullopt});
        // Waiting for the hang-up covers the call too, which was published before it; that is why
        // the calls are fetched below without another wait.
        const auto hangUps = probe.waitFor(1, std::string(PREFIX) + "/hangup");
        ASSERT_EQ(hangUps.size(), 1u);
        const auto hangUp =
            CallMessage::parseHangUp(hangUps[0].payload.data(), hangUps[0].payload.size());
        ASSERT_TRUE(hangUp);
        EXPECT_EQ(hangUp->id, id);
        ASSERT_TRUE(hangUp->outcome) << hangUps[0].payload;
        EXPECT_EQ(hangUp->outcome->kind, HangUpOutcome::Kind::Missed);
        EXPECT_EQ(hangUp->outcome->ringSeconds, 23.5);
    }
    const auto calls = probe.messages(std::string(PREFIX) + "/call");
    ASSERT_EQ(calls.size(), 1u);
    const auto call = CallMessage::parseCall(calls[0].payload.data(), calls[0].payload.size());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, id);
    EXPECT_EQ(call->source, "publisher-under-test");
    EXPECT_EQ(call->number, "0301234567");
    // The state went online and, when the publisher stopped, offline; a
    // subscriber that comes later is told both the state and the last call.
    const auto states = probe.waitFor(2, std::string(PREFIX) + "/state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].payload, "online");
    EXPECT_EQ(states[1].payload, "offline");
    MqttProbe later(broker.port(), std::string(PREFIX) + "/#");
    const auto retained = later.waitFor(2);
    ASSERT_EQ(retained.size(), 2u);
    // The order in which retained messages arrive isn't relied on, so each is recognised by its
    // topic. The last call must equal the live message byte for byte.
    for (const MqttMessage& m : retained) {
        EXPECT_TRUE(m.retained) << m.topic;
        if (m.topic == std::string(PREFIX) + "/last") {
            EXPECT_EQ(m.payload, calls[0].payload);
        } else {
            EXPECT_EQ(m.topic, std::string(PREFIX) + "/state");
            EXPECT_EQ(m.payload, "offline");
        }
    }
}

TEST(CallPublisher, callsDuringAnOutageFollowInOrderOnceAndTheOverflowIsCountedAndSaidOnce) {
    MqttBroker broker;
    NEED_BROKER(broker);
    Said said;
    // The third argument bounds the queue at three calls, so the five published during the outage
    // overflow it by two.
    CallPublisher publisher(settingsFor(broker), said.sink(), 3);
    ASSERT_TRUE(waitUntil([&] { return publisher.connected(); })) << said.text();
    broker.stop();
    // The publisher must have noticed the loss itself before the calls are made, so that they meet
    // the outage and are queued.
    ASSERT_TRUE(waitUntil([&] { return !publisher.connected(); }));
    for (const char* number : {"1", "2", "3", "4", "5"}) {
        publisher.publishCall(callFrom(number));
    }
    ASSERT_TRUE(broker.start()) << broker.why();
    MqttProbe probe(broker.port(), std::string(PREFIX) + "/call");
    ASSERT_TRUE(probe.waitSubscribed());
    // Connected does not mean the backlog has left: a call queued before it
    // has would push one more out of the bound.
    ASSERT_EQ(probe.waitFor(3, std::string(PREFIX) + "/call").size(), 3u) << said.text();
    publisher.publishCall(callFrom("6"));
    // The probe counts from its subscription on, so four means the three from the backlog plus
    // this one. Comparing the whole list shows a lost, repeated or reordered call alike.
    const auto calls = probe.waitFor(4, std::string(PREFIX) + "/call");
    // The two oldest fell out of the bound of three.
    EXPECT_EQ(numbersOf(calls), (std::vector<std::string>{"3", "4", "5", "6"}));
    EXPECT_EQ(publisher.dropped(), 2u);
    // The loss is summed up in one line with its count, not reported call by call, and the outage
    // is likewise mentioned once however many attempts to reconnect fail.
    EXPECT_EQ(said.containing("2 calls were not published"), 1u) << said.text();
    EXPECT_EQ(said.containing("cannot be reached"), 1u) << said.text();
}

// Publishing starts without waiting for the connection, so early calls may have to be queued. The
// default bound must be large enough for that, which the count of zero dropped calls confirms.
TEST(CallPublisher, aBurstArrivesWholeAndInOrder) {
    MqttBroker broker;
    NEED_BROKER(broker);
    MqttProbe probe(broker.port(), std::string(PREFIX) + "/call");
    ASSERT_TRUE(probe.waitSubscribed());
    Said said;
    CallPublisher publisher(settingsFor(broker), said.sink());
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        expected.push_back(std::to_string(i));
        publisher.publishCall(callFrom(expected.back()));
    }
    EXPECT_EQ(numbersOf(probe.waitFor(1000, std::string(PREFIX) + "/call")), expected);
    EXPECT_EQ(publisher.dropped(), 0u);
}

TEST(CallPublisher, theRightPasswordIsLetInAWrongOneIsSaidOnceAndNotTriedAgain) {
    // Both cases use this one broker, so its log grows across them and refusals are measured as a
    // difference.
    MqttBroker broker({"alice", "s3cret word", false});
    NEED_BROKER(broker);
    struct Case {
        const char* password;
        bool accepted;
    } cases[] = {{"s3cret word", true}, {"wrong", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        PublishSettings settings = settingsFor(broker);
        settings.user = "alice";
        settings.password = c.password;
        // Counted before the publisher begins to connect: its refusal may be
        // logged at once.
        const size_t before = brokerLogCount(broker, "not authorised");
        Said said;
        CallPublisher publisher(settings, said.sink());
        if (c.accepted) {
            EXPECT_TRUE(waitUntil([&] { return publisher.connected(); })) << said.text();
            // The accepted case ends here; what follows concerns the refusal.
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return publisher.refused(); })) << said.text();
        // Long enough for a few of libmosquitto's own retries, were there any.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        // One more refusal than before, even after the pause, shows that the publisher gave up
        // after a single attempt instead of repeating a password that can't work.
        EXPECT_EQ(brokerLogCount(broker, "not authorised"), before + 1);
        EXPECT_EQ(said.all().size(), 1u) << said.text();
        EXPECT_NE(said.text().find("refused"), std::string::npos) << said.text();
        // The message about the refusal must not reveal the password that was tried.
        EXPECT_EQ(said.text().find(c.password), std::string::npos) << said.text();
    }
}

TEST(CallPublisher, tlsWorksWithTheBrokersCaAndAStrangeCaIsSaidOnce) {
    MqttBroker broker({"", "", true});
    NEED_BROKER(broker);
    {
        PublishSettings settings = settingsFor(broker);
        settings.tls = true;
        settings.caFile = broker.caFile();
        Said said;
        MqttProbe probe(broker.port(), "");
        CallPublisher publisher(settings, said.sink());
        EXPECT_TRUE(waitUntil([&] { return publisher.connected(); })) << said.text();
    }
    PublishSettings settings = settingsFor(broker);
    settings.tls = true;
    // This CA did not sign the broker's certificate, so verification fails on the client's side.
    // Such a failure is final, like a wrong password: refused() turns true and no further
    // connection is made.
    settings.caFile = broker.strangerCaFile();
    Said said;
    CallPublisher publisher(settings, said.sink());
    ASSERT_TRUE(waitUntil([&] { return !said.all().empty(); }));
    // Taken after the first failure was reported, so the attempt that caused it is already over
    // and any later connection in the log would be a retry.
    const size_t tries = brokerLogCount(broker, "New connection from");
    // Long enough for a few of libmosquitto's own retries, were there any.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_FALSE(publisher.connected());
    EXPECT_TRUE(publisher.refused());
    EXPECT_EQ(brokerLogCount(broker, "New connection from"), tries);
    EXPECT_EQ(said.all().size(), 1u) << said.text();
    EXPECT_NE(said.text().find("CA file"), std::string::npos) << said.text();
    // A CA file that doesn't exist must produce a message naming the CA file as well, so the user
    // is pointed to the same setting.
    for (const char* file : {"/nonexistent/ca.crt"}) {
        PublishSettings missing = settingsFor(broker);
        missing.tls = true;
        missing.caFile = file;
        Said saidMissing;
        CallPublisher unusable(missing, saidMissing.sink());
        ASSERT_TRUE(waitUntil([&] { return !saidMissing.all().empty(); }));
        EXPECT_NE(saidMissing.text().find("CA file"), std::string::npos) << saidMissing.text();
    }
}

TEST(CallPublisher, discoveryRecordsNameTheTopicsOfThisPublisherWhenSwitchedOn) {
    MqttBroker broker;
    NEED_BROKER(broker);
    // Both publishers use the same broker, whose retained messages outlive them. The one without
    // discovery goes first, and anything it wrongly left behind would still be found at the end.
    for (bool discovery : {false, true}) {
        PublishSettings settings = settingsFor(broker);
        settings.discovery = discovery;
        settings.discoveryPrefix = discovery ? "automation" : "";
        Said said;
        CallPublisher publisher(settings, said.sink());
        ASSERT_TRUE(waitUntil([&] { return publisher.connected(); })) << said.text();
        // Gives the broker a retained last call, one of the five messages counted at the end.
        publisher.publishCall(callFrom("1"));
    }
    // A subscriber that comes later finds the retained records.
    MqttProbe probe(broker.port(), "automation/#");
    const auto records = probe.waitFor(3);
    ASSERT_EQ(records.size(), 3u);
    std::map<std::string, std::string> byTopic;
    for (const MqttMessage& m : records) {
        byTopic[m.topic] = m.payload;
    }
    // Indexing the map yields an empty string for a missing topic, so a wrong topic name shows up
    // as a failed search below and not as an exception.
    const std::string sensor = byTopic["automation/sensor/publisher-under-test/last_caller/config"];
    const std::string event = byTopic["automation/event/publisher-under-test/call/config"];
    const std::string missed = byTopic["automation/event/publisher-under-test/missed/config"];
    EXPECT_NE(sensor.find("\"state_topic\":\"test/ringtrak/last\""), std::string::npos) << sensor;
    EXPECT_NE(event.find("\"state_topic\":\"test/ringtrak/call\""), std::string::npos) << event;
    EXPECT_NE(event.find("\"event_types\":[\"ring\"]"), std::string::npos) << event;
    EXPECT_NE(missed.find("\"state_topic\":\"test/ringtrak/missed\""), std::string::npos) << missed;
    EXPECT_NE(missed.find("\"event_types\":[\"missed\"]"), std::string::npos) << missed;
    EXPECT_NE(missed.find("\"name\":\"Missed call\""), std::string::npos) << missed;
    for (const std::string& record : {sensor, event, missed}) {
        EXPECT_NE(record.find("\"availability_topic\":\"test/ringtrak/state\""), std::string::npos)
            << record;
    }
    // The publisher without discovery left none in the usual place: all that
    // is retained is the state, the last call and the three records.
    MqttProbe all(broker.port(), "#");
    // Asks for six although five are expected: the wait then runs to its limit, and a stray extra
    // message has time to arrive and be counted.
    const auto retained = all.waitFor(6, "", 3000);
    EXPECT_EQ(retained.size(), 5u);
    for (const MqttMessage& m : retained) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(m.topic.rfind("homeassistant/", 0), std::string::npos) << m.topic;
    }
}
