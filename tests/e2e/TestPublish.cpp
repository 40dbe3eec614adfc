// Calls on the network through the real program: A on the simulated line
// publishes every call and its hang-up to a real broker, and its state goes
// offline through the broker's last will when it is killed.

#include "publish/CallMessage.h"
#include "tests/support/E2eProgram.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

constexpr const char* PREFIX = "home/desk-a";
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_NETWORK = 1060;
constexpr unsigned long BTN_OK = 1;
constexpr unsigned long NET_PUBLISH = 2601;
constexpr unsigned long NET_HOST = 2603;
constexpr unsigned long NET_PORT = 2605;
constexpr unsigned long NET_PREFIX = 2609;
constexpr unsigned long NET_USER = 2611;
constexpr unsigned long NET_PASSWORD = 2613;

void publishTo(E2eProgram& program, const MqttBroker& broker) {
    program.writeSettings({{{"NETWORK", "PUBLISH"}, "on"},
                           {{"NETWORK", "HOST"}, "127.0.0.1"},
                           {{"NETWORK", "PORT"}, std::to_string(broker.port())},
                           {{"NETWORK", "CLIENTID"}, "desk-a"},
                           {{"NETWORK", "PREFIX"}, PREFIX}});
}

} // namespace

TEST(Publish, CallsAndHangUpsArePublishedAndTheLastWillSaysOffline) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    MqttProbe probe(broker.port(), std::string(PREFIX) + "/#");
    ASSERT_TRUE(probe.waitSubscribed());
    E2eProgram program;
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    publishTo(program, broker);
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(probe.waitFor(1, std::string(PREFIX) + "/state").at(0).payload, "online");

    ASSERT_EQ(program.sim().sim({"ring", "0301234567", "--eaz", "3"}).exitCode, 0);
    ASSERT_EQ(program.sim().sim({"ring", "--eaz", "1"}).exitCode, 0);
    ASSERT_EQ(program.sim().sim({"hangup"}).exitCode, 0);

    const auto calls = probe.waitFor(2, std::string(PREFIX) + "/call");
    ASSERT_EQ(calls.size(), 2u);
    const auto known = CallMessage::parseCall(calls[0].payload.data(), calls[0].payload.size());
    const auto anonymous = CallMessage::parseCall(calls[1].payload.data(), calls[1].payload.size());
    ASSERT_TRUE(known && anonymous) << calls[0].payload << "\n" << calls[1].payload;
    EXPECT_EQ(known->number, "0301234567");
    EXPECT_EQ(known->caller, "Office Berlin");
    EXPECT_EQ(known->slot, 3);
    EXPECT_EQ(known->alias, "EAZ/MSN 3");
    EXPECT_EQ(known->source, "desk-a");
    EXPECT_EQ(anonymous->number, "");
    EXPECT_FALSE(anonymous->caller);
    EXPECT_EQ(anonymous->slot, 1);
    EXPECT_NE(known->id, anonymous->id);
    // The line shown and the call published agree on the time of day.
    const auto logged = program.waitForLogLines(3);
    EXPECT_NE(known->time.find(logged[1].substr(11, 8)), std::string::npos)
        << known->time << " / " << logged[1];

    // The simulated line hangs up the call that rang last.
    const auto hangUps = probe.waitFor(1, std::string(PREFIX) + "/hangup");
    ASSERT_EQ(hangUps.size(), 1u);
    const auto hangUp =
        CallMessage::parseHangUp(hangUps[0].payload.data(), hangUps[0].payload.size());
    ASSERT_TRUE(hangUp);
    EXPECT_EQ(hangUp->id, anonymous->id);
    const auto last = probe.waitFor(2, std::string(PREFIX) + "/last");
    EXPECT_EQ(last.back().payload, calls[1].payload);

    program.stop(SIGKILL);
    const auto states = probe.waitFor(2, std::string(PREFIX) + "/state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].payload, "offline");
}

// What the Network dialog stores is what the next start publishes with; the
// settings file, which now holds a password, is the user's alone.
TEST(Publish, TheNetworkDialogsSettingsReachTheBrokerAtTheNextStart) {
    MqttBroker broker({"desk", "pass phrase", false});
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    E2eProgram program;
    ASSERT_TRUE(program.start());
    program.waitForStart();
    program.menu(CMD_NETWORK);
    const auto found = program.waitForWindows("Network", 1);
    ASSERT_EQ(found.size(), 1u);
    const std::string dialog = std::to_string(found[0]);
    auto act = [&](const std::string& what, unsigned long item, const std::string& more = "") {
        return program.control(what + " " + dialog + " " + std::to_string(item) +
                               (more.empty() ? "" : " " + more));
    };
    EXPECT_EQ(act("checked", NET_PUBLISH), "0");
    act("click", NET_PUBLISH);
    for (const auto& [item, text] : std::vector<std::pair<unsigned long, std::string>>{
             {NET_HOST, "127.0.0.1"},
             {NET_PORT, std::to_string(broker.port())},
             {NET_PREFIX, PREFIX},
             {NET_USER, "desk"},
             {NET_PASSWORD, "pass phrase"}}) {
        act("clear", item);
        act("type", item, text);
    }
    act("click", BTN_OK);
    program.waitForWindows("Network", 0);
    EXPECT_EQ(program.setting("NETWORK", "PUBLISH"), "on");
    EXPECT_EQ(program.setting("NETWORK", "PASSWORD"), "pass phrase");
    program.menu(CMD_CLOSE);
    ASSERT_EQ(program.waitForExit(), 0);
    struct stat st {};
    ASSERT_EQ(stat(program.path(program.besideProgram("ringtrak.INI")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(program.start());
    program.waitForStart();
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        std::ifstream log(broker.dir() + "/broker.log");
        std::string line;
        while (std::getline(log, line)) {
            if (line.find("as desk") != std::string::npos ||
                line.find("u'desk'") != std::string::npos) {
                return true;
            }
        }
        return false;
    })) << "the program did not log in to the broker as desk";
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}
