// The MQTT line through the module's C entries, against a real broker: the
// line's state as it connects, loses the broker and is refused.
#include "tests/drivers/capi20/DriverModule.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
    // How many entries of lineStates were already handed out; static, so each call gives the next
    // one and the count carries over between tests.
    static size_t taken = 0;
    auto& states = driver().lineStates;
    if (taken > states.size())
        taken = 0; // a new registration starts a new list
    while (taken == states.size()) {
        const auto fetched = driver().next(applId);
        // The size is checked before the code, as a fetch may keep a state aside and still end
        // with a nonzero code. Without a new state the default State goes back, whose -1 matches
        // no expected number.
        if (taken == states.size() && fetched.code != 0)
            return {};
    }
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
