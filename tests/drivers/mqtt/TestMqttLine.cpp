// The MQTT line through the module's C entries, against a real broker: the
// line's state as it connects, loses the broker and is refused.
#include "capi/CapiMessage.h"
#include "tests/drivers/capi20/DriverModule.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the MQTT driver by the line states it reports while a test broker is started, stopped or
// made to refuse. Each test sets the environment variables, registers and listens, then reads the
// states one at a time with nextState(), which fetches through the shared driver and decodes with
// stateOf(). The numbers expected are 2 for connecting, 1 for connected, 3 for an unreachable
// broker and 6 for a refusal. Where a refusal must not be retried, the broker's log is counted
// before and after a pause.
struct State {
    int state = -1;
    int secondsToNextTry = -1;
    std::string what;
};

// The state of a line-state indication; state -1 for any other message.
State stateOf(const Bytes& m) {
    State s;
    if (m.size() < 17 || m[4] != 0xFF || m[5] != 0x02 || m[8] != 'R' || m[9] != 'T' ||
        m[10] != 'L' || m[11] != 'S')
        return s;
    s.state = m[12];
    s.secondsToNextTry = m[13] | m[14] << 8;
    // The text length at 15 is cut to what the message holds: 20 octets with a claimed length of
    // 10 give the 4 from offset 16.
    const size_t n = std::min<size_t>(m[15], m.size() - 16);
    s.what.assign(m.begin() + 16, m.begin() + 16 + long(n));
    return s;
}

DriverModule& driver() {
    // Loaded at the first call and shared by the tests of this process, and its lineStates list
    // with it.
    static DriverModule module(DriverModule::builtPath("mqtt"));
    return module;
}

// The next line state the line reports, skipping the listen confirmation.
// The line states in the order the driver queued them; the fetches keep
// them aside (DriverModule::lineStates) from the other messages.
State nextState(uint16_t applId) {
    static size_t taken = 0;
    auto& states = driver().lineStates;
    if (taken > states.size())
        taken = 0; // a new registration starts a new list
    if (!driver().waitForLineStates(applId, taken + 1))
        return {};
    return stateOf(states[taken++]);
}

// Reads the whole log anew and counts lines, not matches; a log that cannot be opened counts as 0.
size_t brokerLogCount(const MqttBroker& broker, const std::string& part) {
    std::ifstream log(broker.dir() + "/broker.log");
    size_t n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST(MqttLine, ReportsConnectingConnectedAndUnreachableAndReconnects) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    ScopedEnv host{"RINGTRAK_MQTT_HOST", "127.0.0.1"};
    ScopedEnv port{"RINGTRAK_MQTT_PORT", std::to_string(broker.port()).c_str()};
    ScopedEnv topics{"RINGTRAK_MQTT_TOPICS", "home/a"};
    ScopedEnv id{"RINGTRAK_MQTT_CLIENTID", "line-under-test"};
    const uint16_t applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    ASSERT_EQ(driver().listen(applId, 0x03FF), 0);
    const State connecting = nextState(applId);
    EXPECT_EQ(connecting.state, 2);
    EXPECT_NE(connecting.what.find("127.0.0.1"), std::string::npos) << connecting.what;
    EXPECT_EQ(nextState(applId).state, 1);
    broker.stop();
    const State away = nextState(applId);
    EXPECT_EQ(away.state, 3);
    EXPECT_GT(away.secondsToNextTry, 0);
    ASSERT_TRUE(broker.start()) << broker.why();
    // After the outage the next state must be 1 directly; another 2 in between would fail here.
    EXPECT_EQ(nextState(applId).state, 1);
    EXPECT_EQ(driver().release(applId), 0);
}

TEST(MqttLine, AWrongPasswordIsReportedOnceAndNotTriedAgain) {
    MqttBroker broker({"line", "right", false});
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    ScopedEnv host{"RINGTRAK_MQTT_HOST", "127.0.0.1"};
    ScopedEnv port{"RINGTRAK_MQTT_PORT", std::to_string(broker.port()).c_str()};
    ScopedEnv topics{"RINGTRAK_MQTT_TOPICS", "home/a"};
    ScopedEnv user{"RINGTRAK_MQTT_USER", "line"};
    ScopedEnv password{"RINGTRAK_MQTT_PASSWORD", "wrong"};
    ScopedEnv id{"RINGTRAK_MQTT_CLIENTID", "refused-line"};
    const uint16_t applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    ASSERT_EQ(driver().listen(applId, 0x03FF), 0);
    EXPECT_EQ(nextState(applId).state, 2);
    EXPECT_EQ(nextState(applId).state, 6);
    // Taken once state 6 is reported; the same count after the pause means no further try, and 1
    // means there was just one.
    const size_t refusals = brokerLogCount(broker, "not authorised");
    // Long enough for a few of libmosquitto's own retries, were there any.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(brokerLogCount(broker, "not authorised"), refusals);
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(driver().release(applId), 0);
}

TEST(MqttLine, TlsConnectsWithTheBrokersCaAndAStrangeCaIsRefusedOnce) {
    MqttBroker broker({"", "", true});
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    ScopedEnv host{"RINGTRAK_MQTT_HOST", "127.0.0.1"};
    ScopedEnv port{"RINGTRAK_MQTT_PORT", std::to_string(broker.port()).c_str()};
    ScopedEnv topics{"RINGTRAK_MQTT_TOPICS", "home/a"};
    struct Case {
        std::string ca;
        int state;
    } cases[] = {{broker.caFile(), 1}, {broker.strangerCaFile(), 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ca);
        ScopedEnv ca{"RINGTRAK_MQTT_CAFILE", c.ca.c_str()};
        ScopedEnv id{"RINGTRAK_MQTT_CLIENTID", ("tls-line-" + std::to_string(c.state)).c_str()};
        const uint16_t applId = driver().registerApplication();
        ASSERT_NE(applId, 0);
        ASSERT_EQ(driver().listen(applId, 0x03FF), 0);
        EXPECT_EQ(nextState(applId).state, 2);
        EXPECT_EQ(nextState(applId).state, c.state);
        if (c.state == 6) {
            // A client that rejects the certificate ends the TLS handshake before it can log in,
            // so connections are counted here instead of failed logins.
            const size_t tries = brokerLogCount(broker, "New connection from");
            std::this_thread::sleep_for(std::chrono::seconds(4));
            EXPECT_EQ(brokerLogCount(broker, "New connection from"), tries);
        }
        EXPECT_EQ(driver().release(applId), 0);
    }
}

namespace {

// A call as a publisher sends it; only what the line reads.
std::string callPayload(const std::string& id, const std::string& number) {
    return "{\"number\":\"" + number + "\",\"id\":\"" + id + "\",\"source\":\"other-desk\"}";
}

bool isConnectInd(const Bytes& m) {
    return m.size() >= 15 && m[4] == 0x02 && m[5] == 0x02;
}

// The calling number as the program reads it, and whether it came whole.
std::pair<std::string, bool> programsNumber(const Bytes& m) {
    char work[CapiMessage::NUMBER_BUFFER_SIZE];
    const BOOL whole = CapiMessage::decodeCallingNumber(m.data() + 14, work);
    return {work, whole != FALSE};
}

// The ids of the calls the line passes on until `count` came or nothing
// more comes; `lost` counts the losses the queue reported.
std::vector<std::string> fetchCalls(uint16_t applId, size_t count, int& lost,
                                    std::chrono::milliseconds pause = {}) {
    std::vector<std::string> numbers;
    while (numbers.size() < count) {
        const auto f = driver().next(applId, std::chrono::seconds(20));
        if (f.code == 0x1007) {
            ++lost;
            continue;
        }
        if (f.code != 0)
            break;
        if (isConnectInd(f.bytes))
            numbers.push_back(programsNumber(f.bytes).first);
        if (pause.count())
            std::this_thread::sleep_for(pause);
    }
    return numbers;
}

struct Line {
    uint16_t applId = 0;
    Line(const MqttBroker& broker, const char* clientId)
        : host{"RINGTRAK_MQTT_HOST", "127.0.0.1"}, port{"RINGTRAK_MQTT_PORT",
                                                        std::to_string(broker.port()).c_str()},
          topics{"RINGTRAK_MQTT_TOPICS", "home/a"}, id{"RINGTRAK_MQTT_CLIENTID", clientId} {
        applId = driver().registerApplication();
        if (applId)
            driver().listen(applId, 0x03FF);
    }
    // Connected: the broker has its session and subscriptions from now on.
    bool connected() { return driver().waitForLineState(applId, 1); }
    ScopedEnv host, port, topics, id;
};

} // namespace

// Calls the broker kept while the line was away come whole, in order and
// once, however slowly the program fetches them; and the broker hears them
// acknowledged only as the line queues them, so what a line that goes away
// had not queued is still kept for it.
TEST(MqttLine, AKeptBacklogArrivesWholeInOrderAndIsAcknowledgedOnlyAsItIsQueued) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    constexpr size_t Calls = 5000;
    {
        Line line(broker, "backlog-line");
        ASSERT_NE(line.applId, 0);
        ASSERT_TRUE(line.connected());
        EXPECT_EQ(driver().release(line.applId), 0);
    }
    MqttProbe publisher(broker.port(), "home/none");
    ASSERT_TRUE(publisher.waitSubscribed());
    for (size_t i = 0; i < Calls; ++i)
        ASSERT_TRUE(publisher.publish(
            "home/a/call", callPayload("c" + std::to_string(i), std::to_string(100000 + i))));
    // Until the broker holds them all.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const std::string acked = "Received PUBACK from backlog-line";
    std::vector<std::string> numbers;
    int lost = 0;
    {
        Line line(broker, "backlog-line");
        ASSERT_NE(line.applId, 0);
        ASSERT_TRUE(line.connected());
        // Nothing fetched: the queue fills, and the line acknowledges no
        // more than it queued.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const size_t ackedUnfetched = brokerLogCount(broker, acked);
        EXPECT_GT(ackedUnfetched, 0u);
        EXPECT_LE(ackedUnfetched, 40u);
        // Some taken slowly, the others as fast as they come.
        numbers = fetchCalls(line.applId, 100, lost, std::chrono::milliseconds(2));
        EXPECT_EQ(driver().release(line.applId), 0);
    }
    {
        // What the first registration queued went with it; the rest waited.
        Line line(broker, "backlog-line");
        ASSERT_NE(line.applId, 0);
        const auto rest = fetchCalls(line.applId, Calls, lost);
        numbers.insert(numbers.end(), rest.begin(), rest.end());
        EXPECT_EQ(driver().release(line.applId), 0);
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(brokerLogCount(broker, "dropped"), 0u) << "the broker's own bound was reached";
    // The calls queued to the first registration and never fetched are gone
    // with it; all others came once and in order.
    size_t missing = 0, outOfOrder = 0;
    size_t expected = 0;
    std::set<std::string> once;
    for (const std::string& n : numbers) {
        EXPECT_TRUE(once.insert(n).second) << n << " came twice";
        const size_t call = size_t(std::stoul(n)) - 100000;
        if (call < expected)
            ++outOfOrder;
        else
            missing += call - expected;
        expected = call + 1;
    }
    missing += Calls - expected;
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_LE(missing, 40u) << "only what the released registration had queued";
    EXPECT_GE(numbers.size(), Calls - 40);
}

// A number longer than the program keeps reaches it marked as cut, so it is
// never taken for the shorter number of a phone book entry; one it keeps
// comes whole.
TEST(MqttLine, ANumberTooLongForTheProgramReachesItMarkedAsCut) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    Line line(broker, "long-number-line");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.connected());
    MqttProbe publisher(broker.port(), "home/none");
    ASSERT_TRUE(publisher.waitSubscribed());
    const std::string digits(300, '7');
    const size_t lengths[] = {32, 33, 39, 40, 45, 300};
    for (size_t n : lengths)
        ASSERT_TRUE(publisher.publish(
            "home/a/call", callPayload("long-" + std::to_string(n), digits.substr(0, n))));
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        auto f = driver().next(line.applId);
        // The listen confirmation comes first.
        while (f.code == 0 && !isConnectInd(f.bytes))
            f = driver().next(line.applId);
        ASSERT_EQ(f.code, 0);
        const auto [number, whole] = programsNumber(f.bytes);
        const bool fits = n < CapiMessage::NUMBER_BUFFER_SIZE;
        EXPECT_EQ(whole, fits);
        EXPECT_EQ(number, digits.substr(0, fits ? n : CapiMessage::NUMBER_BUFFER_SIZE - 1));
    }
    EXPECT_EQ(driver().release(line.applId), 0);
}

// Calls a publisher numbered but the broker never delivered (its queue for
// the line was full) are said with their count, once, as news of the line.
TEST(MqttLine, CallsTheBrokerNeverDeliveredAreSaidWithTheirCount) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    Line line(broker, "gap-line");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.connected());
    const size_t statesBefore = driver().lineStates.size();
    MqttProbe publisher(broker.port(), "home/none");
    ASSERT_TRUE(publisher.waitSubscribed());
    // Another run of the same publisher starts afresh; a second delivery
    // and an earlier number are no gap.
    const char* ids[] = {"other-desk-100-1", "other-desk-100-2", "other-desk-100-6",
                         "other-desk-100-6", "other-desk-100-4", "other-desk-200-9",
                         "other-desk-100-7"};
    for (const char* id : ids)
        ASSERT_TRUE(publisher.publish("home/a/call", callPayload(id, "0301")));
    int lost = 0;
    EXPECT_EQ(fetchCalls(line.applId, 6, lost).size(), 6u);
    EXPECT_EQ(lost, 0);
    std::vector<std::string> reasons;
    for (size_t i = statesBefore; i < driver().lineStates.size(); ++i) {
        const Bytes& m = driver().lineStates[i];
        const size_t at = 16 + m[15];
        ASSERT_LT(at, m.size());
        reasons.emplace_back(m.begin() + long(at) + 1, m.begin() + long(at) + 1 + m[at]);
        EXPECT_EQ(m[12], 1);
    }
    EXPECT_EQ(reasons, std::vector<std::string>{"3 calls from other-desk never reached this line"});
    EXPECT_EQ(driver().release(line.applId), 0);
}

namespace {

// What the line queued, in words: "RING", "ANSWERED 21", "ENDED 42",
// "DISCONNECT 349a"; line states are kept aside by the fetch.
std::string described(const Bytes& m) {
    if (isConnectInd(m))
        return "RING";
    if (m.size() == 12 && m[4] == 0x04 && m[5] == 0x02) {
        char info[8];
        std::snprintf(info, sizeof info, "%04x", unsigned(m[10] | m[11] << 8));
        return std::string("DISCONNECT ") + info;
    }
    if (m.size() >= 20 && m[4] == 0xFF && m[5] == 0x02 &&
        std::string(m.begin() + 8, m.begin() + 12) == "RTCD" && m[19] == m.size() - 20) {
        const uint32_t seconds = uint32_t(m[15] | m[16] << 8 | m[17] << 16) | uint32_t(m[18]) << 24;
        const std::string text(m.begin() + 20, m.end());
        if (m[14] == 1)
            return "ANSWERED " + text;
        if (m[14] == 2)
            return "ENDED " + (seconds == 0xFFFFFFFF ? std::string("?") : std::to_string(seconds));
    }
    return "OTHER";
}

} // namespace

// A publisher's hang-up that says how the call ended reaches the program as
// a line would say it: an answer with who took it and for how long, then
// "answered elsewhere"; a missed call as normal clearing; an outcome not
// known, or not said, as before. An end for a call never passed on, or a
// second one, says nothing.
TEST(MqttLine, AHangUpsOutcomeBecomesTheLinesWordOnTheEnd) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    Line line(broker, "outcome-line");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.connected());
    MqttProbe publisher(broker.port(), "home/none");
    ASSERT_TRUE(publisher.waitSubscribed());
    struct Case {
        const char* fields; // of the hang-up, after its id and source
        std::vector<std::string> queued;
    } cases[] = {
        {R"(,"outcome":"answered","answered_by":"21","ring_seconds":4,"talk_seconds":42.4)",
         {"ANSWERED 21", "ENDED 42", "DISCONNECT 349a"}},
        {R"(,"outcome":"answered")", {"ANSWERED ", "ENDED ?", "DISCONNECT 349a"}},
        {R"(,"outcome":"answered","answered_by":"Küche","talk_seconds":-5)",
         {"ANSWERED Küche", "ENDED ?", "DISCONNECT 349a"}},
        {R"(,"outcome":"answered","talk_seconds":1e12)",
         {"ANSWERED ", "ENDED ?", "DISCONNECT 349a"}},
        {R"(,"outcome":"missed","ring_seconds":12.5)", {"DISCONNECT 3490"}},
        {R"(,"outcome":"unknown","ring_seconds":600)", {"DISCONNECT 0000"}},
        {R"(,"outcome":"voicemail")", {"DISCONNECT 0000"}},
        {"", {"DISCONNECT 0000"}},
    };
    const auto hangUp = [](const std::string& id, const std::string& fields) {
        return R"({"id":")" + id + R"(","source":"other-desk")" + fields + "}";
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "outcome-" + std::to_string(n++);
        ASSERT_TRUE(publisher.publish("home/a/call", callPayload(id, "0301")));
        ASSERT_TRUE(publisher.publish("home/a/hangup", hangUp(id, c.fields)));
    }
    // Ends that say nothing: a call never rung, a second end, an end from
    // another publisher of the same id.
    ASSERT_TRUE(
        publisher.publish("home/a/hangup", hangUp("never-rung", R"(,"outcome":"answered")")));
    ASSERT_TRUE(publisher.publish("home/a/hangup", hangUp("outcome-0", R"(,"outcome":"missed")")));
    ASSERT_TRUE(publisher.publish(
        "home/a/hangup", R"({"id":"outcome-4","source":"third-desk","outcome":"answered"})"));
    ASSERT_TRUE(publisher.publish("home/a/call", callPayload("last", "0302")));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        auto f = driver().next(line.applId);
        while (f.code == 0 && !isConnectInd(f.bytes) && described(f.bytes) == "OTHER")
            f = driver().next(line.applId); // the listen confirmation
        ASSERT_EQ(f.code, 0);
        EXPECT_EQ(described(f.bytes), "RING");
        const uint16_t plci = uint16_t(f.bytes[8] | f.bytes[9] << 8);
        for (const std::string& expected : c.queued) {
            f = driver().next(line.applId);
            ASSERT_EQ(f.code, 0);
            EXPECT_EQ(described(f.bytes), expected);
            const size_t at = f.bytes[4] == 0xFF ? 12 : 8;
            EXPECT_EQ(f.bytes[at] | f.bytes[at + 1] << 8, plci) << "the call's PLCI";
        }
    }
    const auto last = driver().next(line.applId);
    ASSERT_EQ(last.code, 0);
    EXPECT_EQ(described(last.bytes), "RING") << "nothing for the ends that say nothing";
    EXPECT_EQ(programsNumber(last.bytes).first, "0302");
    EXPECT_EQ(driver().release(line.applId), 0);
}

// A queue with room for fewer messages than an answered end needs still
// takes them as the program fetches, none lost.
TEST(MqttLine, AnAnsweredEndWaitsForRoomForAllItsMessages) {
    MqttBroker broker;
    if (!broker.ok())
        GTEST_SKIP() << "no test broker: " << broker.why();
    ScopedEnv host{"RINGTRAK_MQTT_HOST", "127.0.0.1"};
    ScopedEnv port{"RINGTRAK_MQTT_PORT", std::to_string(broker.port()).c_str()};
    ScopedEnv topics{"RINGTRAK_MQTT_TOPICS", "home/a"};
    ScopedEnv id{"RINGTRAK_MQTT_CLIENTID", "small-queue-line"};
    // The smallest queue a bridge keeps: four messages.
    const uint16_t applId = driver().registerApplication(1);
    ASSERT_NE(applId, 0);
    ASSERT_EQ(driver().listen(applId, 0x03FF), 0);
    ASSERT_TRUE(driver().waitForLineState(applId, 1));
    MqttProbe publisher(broker.port(), "home/none");
    ASSERT_TRUE(publisher.waitSubscribed());
    for (int i = 0; i < 3; ++i) {
        const std::string call = "small-" + std::to_string(i);
        ASSERT_TRUE(publisher.publish("home/a/call", callPayload(call, "0301")));
        ASSERT_TRUE(publisher.publish(
            "home/a/hangup",
            R"({"id":")" + call +
                R"(","source":"other-desk","outcome":"answered","talk_seconds":7})"));
    }
    // Until the line has filled its queue.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<std::string> seen;
    for (;;) {
        const auto f = driver().next(applId, std::chrono::seconds(seen.size() < 12 ? 20 : 1));
        EXPECT_NE(f.code, 0x1007) << "a loss";
        if (f.code != 0)
            break;
        if (described(f.bytes) != "OTHER")
            seen.push_back(described(f.bytes));
        // Slowly: the line fills each place the moment it is free.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {"RING", "ANSWERED ", "ENDED 7", "DISCONNECT 349a"});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(driver().release(applId), 0);
}
