// Calls on the network through the real program: A on the simulated line
// publishes every call and its hang-up to a real broker, and its state goes
// offline through the broker's last will when it is killed.

#include "publish/CallMessage.h"
#include "tests/support/E2eProgram.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

// The call lines of a program's log, stamped: not the started line, nor
// what the line and the publisher say of themselves.
std::vector<std::string> callLines(E2eProgram& program) {
    std::vector<std::string> calls;
    for (const std::string& line : program.logLines()) {
        if (line.find(" calling ") != std::string::npos) {
            calls.push_back(line);
        }
    }
    return calls;
}

std::vector<std::string> waitForCallLines(E2eProgram& program, size_t count) {
    E2eProgram::waitUntil([&] { return callLines(program).size() >= count; });
    return callLines(program);
}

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

// Waits until the broker's log mentions `text`: a subscription, a login.
bool brokerSaw(const MqttBroker& broker, const std::string& text) {
    return E2eProgram::waitUntil([&] {
        std::ifstream log(broker.dir() + "/broker.log");
        for (std::string line; std::getline(log, line);) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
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
    // The line as its state names it, not the driver's manufacturer class.
    EXPECT_EQ(known->line, "simulated line");
    EXPECT_EQ(anonymous->line, "simulated line");
    EXPECT_EQ(anonymous->number, "");
    EXPECT_FALSE(anonymous->caller);
    EXPECT_EQ(anonymous->slot, 1);
    EXPECT_NE(known->id, anonymous->id);
    // The line shown and the call published agree on the time of day.
    const auto logged = waitForCallLines(program, 2);
    ASSERT_GE(logged.size(), 1u);
    EXPECT_NE(known->time.find(logged[0].substr(11, 8)), std::string::npos)
        << known->time << " / " << logged[0];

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
    EXPECT_TRUE(brokerSaw(broker, "u'desk'")) << "the program did not log in as desk";
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// B on the MQTT line shows A's calls with its own phone book, in A's order,
// also those A took while the broker was away, and none twice.
TEST(Publish, ASecondProgramOnTheMqttLineLogsTheSameCallsInOrderAcrossAnOutage) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    E2eProgram a;
    a.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    publishTo(a, broker);
    E2eOptions onMqtt;
    onMqtt.driverDir = SimSandbox::binDir() + "/drivers/mqtt";
    onMqtt.env = {"RINGTRAK_MQTT_HOST=127.0.0.1",
                  "RINGTRAK_MQTT_PORT=" + std::to_string(broker.port()),
                  std::string("RINGTRAK_MQTT_TOPICS=") + PREFIX, "RINGTRAK_MQTT_CLIENTID=desk-b"};
    ASSERT_TRUE(a.start());
    a.waitForStart();
    ASSERT_TRUE(a.waitForRegistration());
    // Made once A runs: a sandbox points the simulated line's variables at
    // itself when it is made.
    auto bProgram = std::make_unique<E2eProgram>(onMqtt);
    E2eProgram& b = *bProgram;
    b.writeFile("RINGTRAK.PBK", "0301234567;Anna at the office\r\n");
    ASSERT_TRUE(b.start());
    b.waitForStart();
    // B is on the MQTT line: the simulated line's variable goes back to A.
    setenv("RINGTRAK_SIM_SOCKET", a.sim().socketPath().c_str(), 1);
    auto ringA = [&](const std::vector<std::string>& args) { return a.sim().sim(args).exitCode; };
    // B follows once its line is subscribed: a probe that subscribed after
    // it sees A online, and B's subscription was made before.
    MqttProbe online(broker.port(), std::string(PREFIX) + "/state");
    ASSERT_EQ(online.waitFor(1).at(0).payload, "online");
    ASSERT_TRUE(brokerSaw(broker, std::string(PREFIX) + "/hangup"));

    for (const std::vector<std::string>& ring : std::vector<std::vector<std::string>>{
             {"ring", "0301234567", "--eaz", "3"}, {"ring", "0815"}, {"ring", "--eaz", "1"}}) {
        ASSERT_EQ(ringA(ring), 0);
    }
    ASSERT_EQ(waitForCallLines(b, 3).size(), 3u);

    broker.stop();
    for (const char* number : {"0401", "0402", "0403"}) {
        ASSERT_EQ(ringA({"ring", number}), 0);
    }
    ASSERT_EQ(waitForCallLines(a, 6).size(), 6u);
    ASSERT_TRUE(broker.start()) << broker.why();
    const auto shown = waitForCallLines(b, 6);
    ASSERT_EQ(shown.size(), 6u);
    std::vector<std::string> calls;
    for (size_t i = 0; i < shown.size(); ++i) {
        calls.push_back(e2eUnstamped(shown[i]));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "Anna at the office calling EAZ/MSN 3", "0815 calling EAZ/MSN 0",
                         "Anonymous calling EAZ/MSN 1", "0401 calling EAZ/MSN 0",
                         "0402 calling EAZ/MSN 0", "0403 calling EAZ/MSN 0"}));
    // Nothing more arrives: a call A published while it reconnected is not
    // shown a second time.
    ASSERT_EQ(ringA({"ring", "0499"}), 0);
    const auto after = waitForCallLines(b, 7);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(e2eUnstamped(after[6]), "0499 calling EAZ/MSN 0");
    for (E2eProgram* program : {&b, &a}) {
        program->menu(CMD_CLOSE);
        EXPECT_EQ(program->waitForExit(), 0);
    }
}

// What arrives on the followed topics may be anything: garbage, a payload
// far too long, a call this desktop published itself, the same call twice.
// Only the one good call from elsewhere is shown, once.
TEST(Publish, TheMqttLineDropsGarbageItsOwnCallsAndRepeats) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    E2eOptions onMqtt;
    onMqtt.driverDir = SimSandbox::binDir() + "/drivers/mqtt";
    onMqtt.env = {"RINGTRAK_MQTT_HOST=127.0.0.1",
                  "RINGTRAK_MQTT_PORT=" + std::to_string(broker.port()),
                  std::string("RINGTRAK_MQTT_TOPICS=") + PREFIX + ", other/desk/",
                  "RINGTRAK_MQTT_OWN_SOURCE=this-desk", "RINGTRAK_MQTT_CLIENTID=desk-e"};
    E2eProgram b(onMqtt);
    ASSERT_TRUE(b.start());
    b.waitForStart();
    ASSERT_TRUE(brokerSaw(broker, "other/desk/hangup"));
    MqttProbe sender(broker.port(), "other/desk/call");
    ASSERT_TRUE(sender.waitSubscribed());
    auto call = [](const std::string& number, const std::string& source) {
        PublishedCall c;
        c.number = number;
        c.slot = 2;
        c.id = source + "-1";
        c.source = source;
        return CallMessage::callJson(c);
    };
    const std::string topic = std::string(PREFIX) + "/call";
    for (const std::string& payload :
         {std::string("not json"), std::string("{\"number\":5}"),
          "{\"number\":\"" + std::string(100000, '1') + "\",\"id\":\"x\"}",
          call("0101", "this-desk")}) {
        ASSERT_TRUE(sender.publish(topic, payload));
    }
    ASSERT_TRUE(sender.publish(topic, call("0202", "desk-c")));
    ASSERT_TRUE(sender.publish(topic, call("0202", "desk-c")));
    ASSERT_TRUE(sender.publish("other/desk/call", call("0303", "desk-d")));
    // The probe hears its own last message once the broker has passed it on.
    ASSERT_EQ(sender.waitFor(1).size(), 1u);
    const auto lines = waitForCallLines(b, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(e2eUnstamped(lines[0]), "0202 calling EAZ/MSN 2");
    EXPECT_EQ(e2eUnstamped(lines[1]), "0303 calling EAZ/MSN 2");
    EXPECT_TRUE(b.running());
    b.menu(CMD_CLOSE);
    EXPECT_EQ(b.waitForExit(), 0);
    EXPECT_EQ(callLines(b).size(), 2u);
}

// Calls a publisher numbered that never reached the line are said in the
// log with their count, after the calls that did.
TEST(Publish, TheMqttLineSaysInTheLogHowManyCallsNeverReachedIt) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    E2eOptions onMqtt;
    onMqtt.driverDir = SimSandbox::binDir() + "/drivers/mqtt";
    onMqtt.env = {"RINGTRAK_MQTT_HOST=127.0.0.1",
                  "RINGTRAK_MQTT_PORT=" + std::to_string(broker.port()),
                  std::string("RINGTRAK_MQTT_TOPICS=") + PREFIX, "RINGTRAK_MQTT_CLIENTID=desk-g"};
    E2eProgram b(onMqtt);
    ASSERT_TRUE(b.start());
    b.waitForStart();
    ASSERT_TRUE(brokerSaw(broker, std::string(PREFIX) + "/hangup"));
    MqttProbe sender(broker.port(), "other/none");
    ASSERT_TRUE(sender.waitSubscribed());
    for (int number : {1, 4}) {
        PublishedCall c;
        c.number = "030" + std::to_string(number);
        c.slot = 2;
        c.id = "desk-c-1767225600-" + std::to_string(number);
        c.source = "desk-c";
        ASSERT_TRUE(sender.publish(std::string(PREFIX) + "/call", CallMessage::callJson(c)));
    }
    const std::string said = "Line: MQTT broker 127.0.0.1:" + std::to_string(broker.port()) +
                             " connected (2 calls from desk-c never reached this line)";
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        const auto lines = b.logLines();
        return !lines.empty() && e2eUnstamped(lines.back()) == said;
    })) << (b.logLines().empty() ? "" : b.logLines().back());
    const auto lines = callLines(b);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(e2eUnstamped(lines[1]), "0304 calling EAZ/MSN 2");
    b.menu(CMD_CLOSE);
    EXPECT_EQ(b.waitForExit(), 0);
}

// Every way the simulated line ends a call reaches the hang-up, and the
// latest missed call stays retained for whoever subscribes later, calls
// answered after it notwithstanding.
TEST(Publish, EachOutcomeReachesTheHangUpAndTheLatestMissedCallIsKept) {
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

    using Kind = HangUpOutcome::Kind;
    struct Case {
        std::vector<std::vector<std::string>> commands;
        Kind kind;
        bool talked;
        std::optional<std::string> answeredBy;
    } cases[] = {
        {{{"ring", "0301234567", "--eaz", "3"}, {"hangup"}}, Kind::Missed, false, std::nullopt},
        {{{"ring", "0815"}, {"hangup", "--answered-elsewhere"}},
         Kind::Answered,
         false,
         std::nullopt},
        {{{"ring", "0402"}, {"answer", "--extension", "21"}, {"hangup"}},
         Kind::Answered,
         true,
         "21"},
    };
    for (const Case& c : cases) {
        for (const auto& command : c.commands) {
            ASSERT_EQ(program.sim().sim(command).exitCode, 0) << command[0];
        }
    }
    const size_t count = std::size(cases);
    const auto calls = probe.waitFor(count, std::string(PREFIX) + "/call");
    const auto hangUps = probe.waitFor(count, std::string(PREFIX) + "/hangup");
    ASSERT_EQ(calls.size(), count);
    ASSERT_EQ(hangUps.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(hangUps[i].payload);
        const auto call = CallMessage::parseCall(calls[i].payload.data(), calls[i].payload.size());
        const auto hangUp =
            CallMessage::parseHangUp(hangUps[i].payload.data(), hangUps[i].payload.size());
        ASSERT_TRUE(call && hangUp && hangUp->outcome);
        EXPECT_EQ(hangUp->id, call->id);
        EXPECT_EQ(hangUp->outcome->kind, cases[i].kind);
        ASSERT_TRUE(hangUp->outcome->ringSeconds);
        EXPECT_LT(*hangUp->outcome->ringSeconds, 60);
        // The line says the talk's whole seconds only of a call it saw answered.
        EXPECT_EQ(hangUp->outcome->talkSeconds.has_value(), cases[i].talked);
        EXPECT_EQ(hangUp->outcome->answeredBy, cases[i].answeredBy);
    }

    MqttProbe later(broker.port(), std::string(PREFIX) + "/missed");
    const auto missed = later.waitFor(1);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_TRUE(missed[0].retained);
    const auto call = CallMessage::parseCall(missed[0].payload.data(), missed[0].payload.size());
    const auto hangUp =
        CallMessage::parseHangUp(missed[0].payload.data(), missed[0].payload.size());
    ASSERT_TRUE(call && hangUp && hangUp->outcome) << missed[0].payload;
    EXPECT_EQ(call->number, "0301234567");
    EXPECT_EQ(call->caller, "Office Berlin");
    EXPECT_EQ(call->slot, 3);
    EXPECT_EQ(call->id,
              CallMessage::parseCall(calls[0].payload.data(), calls[0].payload.size())->id);
    EXPECT_EQ(hangUp->outcome->kind, Kind::Missed);
    EXPECT_EQ(hangUp->outcome->ringSeconds,
              CallMessage::parseHangUp(hangUps[0].payload.data(), hangUps[0].payload.size())
                  ->outcome->ringSeconds);
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// The MQTT library, and the TLS libraries it brings, are loaded only once a
// publisher starts: a desktop that publishes nothing never maps them.
TEST(Publish, TheMqttLibraryIsLoadedOnlyWhenCallsArePublished) {
    MqttBroker broker;
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    auto mapsMosquitto = [](E2eProgram& program) {
        std::ifstream maps("/proc/" + std::to_string(program.processId()) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            if (line.find("libmosquitto") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    for (bool publishing : {false, true}) {
        SCOPED_TRACE(publishing ? "publishing" : "not publishing");
        E2eProgram program;
        if (publishing) {
            publishTo(program, broker);
        }
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
        if (publishing) {
            MqttProbe online(broker.port(), std::string(PREFIX) + "/state");
            ASSERT_EQ(online.waitFor(1).at(0).payload, "online");
        }
        EXPECT_EQ(mapsMosquitto(program), publishing);
        program.menu(CMD_CLOSE);
        EXPECT_EQ(program.waitForExit(), 0);
    }
}
