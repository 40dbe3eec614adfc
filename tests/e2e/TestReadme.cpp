// What the README says of the program, tried on the real program: its
// example for the simulated line does what the phone book part promises
// once a country is set, and the log keeps every line the window shows,
// the publisher's news among them.

#include "tests/support/E2eProgram.h"
#include "tests/support/MqttBroker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;

std::string readme() {
    std::ifstream in(RINGTRAK_TEST_SOURCE_DIR "/README.md");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of the README's example for ringtrak-sim: "rings it (`ring ...`".
std::vector<std::string> simExample() {
    const std::string text = readme();
    const std::string lead = "rings it (`";
    const size_t start = text.find(lead);
    if (start == std::string::npos) {
        return {};
    }
    const size_t from = start + lead.size();
    const size_t end = text.find('`', from);
    std::istringstream words(text.substr(from, end - from));
    std::vector<std::string> out;
    for (std::string w; words >> w;) {
        out.push_back(w);
    }
    return out;
}

bool logHolds(E2eProgram& program, const std::string& text) {
    return E2eProgram::waitUntil([&] {
        for (const std::string& line : program.logLines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

} // namespace

// The README: with the country and area code set, `+49 30 1234567` is the
// caller the line delivers as 301234567 (national type); its example rings
// that caller.
TEST(Readme, TheSimulatedLinesExampleFindsTheCallerWrittenInternationally) {
    const std::vector<std::string> example = simExample();
    ASSERT_GE(example.size(), 2u) << "no example of ringtrak-sim in the README";
    ASSERT_EQ(example[0], "ring");
    ASSERT_EQ(example[1], "301234567");
    E2eProgram program;
    program.writeSettings({{{"NUMBERS", "COUNTRY"}, "DE"}, {{"NUMBERS", "AREACODE"}, "30"}});
    program.writeFile("RINGTRAK.PBK", "+49 30 1234567;Office Berlin\r\n");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    const SimRun run = program.sim().sim(example);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(logHolds(program, "Office Berlin calling EAZ/MSN 1"));
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// A broker that refuses the password: the window's line says so, and so
// does the log, in one sentence that ends once.
TEST(Readme, ThePublishersNewsReachTheLogAsTheWindowShowsThem) {
    MqttBroker broker({"desk", "right", false});
    if (!broker.ok()) {
        GTEST_SKIP() << "no test broker: " << broker.why();
    }
    E2eProgram program;
    program.writeSettings({{{"NETWORK", "PUBLISH"}, "on"},
                           {{"NETWORK", "HOST"}, "127.0.0.1"},
                           {{"NETWORK", "PORT"}, std::to_string(broker.port())},
                           {{"NETWORK", "USER"}, "desk"},
                           {{"NETWORK", "PASSWORD"}, "wrong"}});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(logHolds(program, "refused RingTrak"));
    std::string refusal;
    for (const std::string& line : program.logLines()) {
        if (line.find("refused RingTrak") != std::string::npos) {
            refusal = line;
        }
    }
    EXPECT_TRUE(e2eIsStamped(refusal)) << refusal;
    EXPECT_NE(refusal.find("not authorised. Calls are not published"), std::string::npos)
        << refusal;
    EXPECT_EQ(refusal.find(".."), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("wrong"), std::string::npos) << "the password was logged";
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}
