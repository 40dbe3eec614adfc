// Calls on the desktop: each call reaches a real notification server on a
// private session bus, an unknown caller's action opens the identification
// dialog, Options switches notifications off, and without a bus or a server
// the program works as before and says once what is missing.

#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_OPTIONS = 1007;
constexpr unsigned long CMD_HIDE_WINDOW = 1030;
constexpr unsigned long BUTTON_OK = 1;
constexpr unsigned long BUTTON_CANCEL = 2;
constexpr unsigned long IDENTIFY_NUMBER = 101;
constexpr unsigned long IDENTIFY_DESCRIPTION = 102;
constexpr unsigned long CFG_NOTIFICATIONS = 240;
constexpr const char* MISSING = "ringtrak: desktop alerts:";

std::string field(const SimJson& notification, const char* name) {
    return notification[name]["data"].asString();
}

class Alerts : public ::testing::Test {
protected:
    // Starts the program on a desktop with a notification server, or skips.
    void startWithServer() {
        session = std::make_unique<DesktopSession>(program.path("desktop"), true);
        if (!session->ok()) {
            GTEST_SKIP() << "no notification server for this test: " << session->whyNot();
        }
        start({session->busVariable()});
    }

    void start(std::vector<std::string> env) {
        program.options().env = std::move(env);
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    void ring(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ring"};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    bool waitForDisplayed(int count) {
        return E2eProgram::waitUntil([&] { return session->displayed() == count; });
    }

    // The notifications shown so far, oldest first; closes them to read them.
    std::vector<SimJson> shown() {
        EXPECT_EQ(session->dunstctl({"close-all"}).exitCode, 0);
        std::vector<SimJson> all = session->history();
        std::reverse(all.begin(), all.end());
        return all;
    }

    long missingLines() {
        std::string err = program.readFile("stderr.txt").value_or("");
        long count = 0;
        for (size_t at = err.find(MISSING); at != std::string::npos;
             at = err.find(MISSING, at + 1)) {
            ++count;
        }
        return count;
    }

    E2eProgram program;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(Alerts, EveryCallIsNotifiedAndTheUnknownCallersActionOpensTheDialog) {
    startWithServer();
    if (IsSkipped()) {
        return;
    }
    // A known caller's notification offers nothing to do.
    ring({"0301234567", "--eaz", "3"});
    ASSERT_TRUE(waitForDisplayed(1));
    ASSERT_EQ(session->dunstctl({"action", "0"}).exitCode, 0);
    ASSERT_EQ(session->dunstctl({"close-all"}).exitCode, 0);

    ring({"0309876543", "--eaz", "2"});
    // The call's own dialog comes up at once; the user puts it away.
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                              std::to_string(IDENTIFY_NUMBER)),
              "\"0309876543\"");
    program.control("click " + std::to_string(dialogs[0]) + " " + std::to_string(BUTTON_CANCEL));
    program.waitForWindows(IDENTIFY_TITLE, 0);
    ASSERT_TRUE(waitForDisplayed(1));

    // The unknown caller's notification brings it back, for the number called.
    ASSERT_EQ(session->dunstctl({"action", "0"}).exitCode, 0);
    dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                              std::to_string(IDENTIFY_NUMBER)),
              "\"0309876543\"");

    // Once the caller is named, the notification offers nothing any more:
    // the next dialog to come is the next unknown caller's.
    const std::string dialog = std::to_string(dialogs[0]);
    program.control("type " + dialog + " " + std::to_string(IDENTIFY_DESCRIPTION) + " Pizza");
    program.control("key " + dialog + " " + std::to_string(IDENTIFY_DESCRIPTION) + " Enter");
    program.waitForWindows(IDENTIFY_TITLE, 0);
    ASSERT_EQ(session->dunstctl({"action", "0"}).exitCode, 0);
    ring({"0305555555", "--eaz", "1"});
    dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                              std::to_string(IDENTIFY_NUMBER)),
              "\"0305555555\"");
    ASSERT_TRUE(waitForDisplayed(2));

    std::vector<SimJson> all = shown();
    ASSERT_EQ(all.size(), 3u);
    // The started line and the line's state come first.
    std::vector<std::string> log = program.waitForLogLines(5);
    ASSERT_EQ(log.size(), 5u);
    struct Expected {
        const char* summary;
        const char* body;
    } expected[] = {{"Office Berlin", "0301234567 calling EAZ/MSN 3\n"},
                    {"0309876543", "calling EAZ/MSN 2\n"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].summary);
        EXPECT_EQ(field(all[i], "summary"), expected[i].summary);
        EXPECT_EQ(field(all[i], "category"), "call.incoming");
        EXPECT_EQ(field(all[i], "appname"), "RingTrak");
        // The body names a known caller's number and the number called, then the
        // call's time as logged.
        const std::string body = field(all[i], "body");
        EXPECT_EQ(body, expected[i].body + log[i + 2].substr(0, 24));
    }
}

// A caller the book knows in another writing than the line's is shown by
// name, and its notification offers no naming: the caller would get a
// second name. Only an unknown caller's dialog comes.
TEST_F(Alerts, ACallerKnownInAnotherWritingIsNotOfferedForNaming) {
    session = std::make_unique<DesktopSession>(program.path("desktop"), true);
    if (!session->ok()) {
        GTEST_SKIP() << "no notification server for this test: " << session->whyNot();
    }
    program.options().env = {session->busVariable()};
    program.writeSettings({{{"NUMBERS", "COUNTRY"}, "DE"}, {{"NUMBERS", "AREACODE"}, "30"}});
    program.writeFile("RINGTRAK.PBK", "+49 30 1234567;Office Berlin\r\n");
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());

    // National type: the digits without the trunk prefix.
    ring({"301234567", "--type", "a1", "--eaz", "1"});
    ASSERT_TRUE(waitForDisplayed(1));
    ASSERT_EQ(e2eUnstamped(program.waitForLogLines(3).at(2)), "Office Berlin calling EAZ/MSN 1");
    ASSERT_EQ(session->dunstctl({"action", "0"}).exitCode, 0);
    ASSERT_EQ(session->dunstctl({"close-all"}).exitCode, 0);

    // An unknown caller's dialog, and then its notification's: the program
    // hears of the actions in the order they were taken, so a dialog that
    // the first action had opened would be open by now.
    ring({"0309876543", "--eaz", "2"});
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string number = " " + std::to_string(IDENTIFY_NUMBER);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + number), "\"0309876543\"");
    program.control("click " + std::to_string(dialogs[0]) + " " + std::to_string(BUTTON_CANCEL));
    ASSERT_TRUE(program.waitForWindows(IDENTIFY_TITLE, 0).empty());
    ASSERT_TRUE(waitForDisplayed(1));
    ASSERT_EQ(session->dunstctl({"action", "0"}).exitCode, 0);
    dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + number), "\"0309876543\"");
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""), "+49 30 1234567;Office Berlin\r\n");
}

TEST_F(Alerts, OptionsSwitchNotificationsOffAndOn) {
    startWithServer();
    if (IsSkipped()) {
        return;
    }
    auto setSwitch = [&](const char* wanted) {
        program.menu(CMD_OPTIONS);
        std::vector<unsigned long> found = program.waitForWindows("Options", 1);
        ASSERT_EQ(found.size(), 1u);
        const std::string dialog = std::to_string(found[0]);
        const std::string item = dialog + " " + std::to_string(CFG_NOTIFICATIONS);
        if (program.control("checked " + item) != wanted) {
            program.control("click " + item);
        }
        EXPECT_EQ(program.control("checked " + item), wanted);
        program.control("click " + dialog + " " + std::to_string(BUTTON_OK));
        program.waitForWindows("Options", 0);
    };
    setSwitch("0");
    EXPECT_EQ(program.setting("ALERTS", "NOTIFICATIONS"), "off");
    ring({"0301234567", "--eaz", "1"});
    program.waitForLogLines(2);

    setSwitch("1");
    EXPECT_EQ(program.setting("ALERTS", "NOTIFICATIONS"), "on");
    ring({"0301234567", "--eaz", "4"});
    program.waitForLogLines(3);
    // Notifications go out in the order of the calls: once the second call's
    // is there, the first one's would have been as well.
    ASSERT_TRUE(waitForDisplayed(1));
    std::vector<SimJson> all = shown();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(field(all[0], "body").rfind("0301234567 calling EAZ/MSN 4\n", 0), 0u);
}

// Without a bus, or with a bus but nobody serving notifications: calls are
// shown, logged and offered for naming as before, and standard error says
// what is missing once, however many calls come.
struct Missing {
    const char* name;
    bool bus;
    const char* says;
};

void PrintTo(const Missing& missing, std::ostream* out) {
    *out << missing.name;
}

class AlertsMissing : public Alerts, public ::testing::WithParamInterface<Missing> {};

TEST_P(AlertsMissing, CallsAreHandledAsBeforeAndTheLackIsToldOnce) {
    std::vector<std::string> env;
    if (GetParam().bus) {
        session = std::make_unique<DesktopSession>(program.path("desktop"), false);
        if (!session->ok()) {
            GTEST_SKIP() << "no private session bus for this test: " << session->whyNot();
        }
        env.push_back(session->busVariable());
    }
    start(env);
    ring({"0309876543", "--eaz", "2"});
    ring({"0301234567", "--eaz", "3"});
    std::vector<std::string> log = program.waitForLogLines(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(e2eUnstamped(log[2]), "0309876543 calling EAZ/MSN 2");
    EXPECT_EQ(e2eUnstamped(log[3]), "Office Berlin calling EAZ/MSN 3");
    EXPECT_EQ(program.waitForWindows(IDENTIFY_TITLE, 1).size(), 1u);
    const std::string err = program.readFile("stderr.txt").value_or("");
    EXPECT_EQ(missingLines(), 1) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;

    // Without a tray the window is not hidden: it could not be got back.
    program.menu(CMD_HIDE_WINDOW);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.controlJson("boxes").size() == 1; }));
    EXPECT_EQ(program.controlJson("boxes")[0]["title"].asString(), "Hide Window");
    EXPECT_EQ(program.windows("Ring Tracker").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(E2e, AlertsMissing,
                         ::testing::Values(Missing{"NoBus", false, "no session bus"},
                                           Missing{"NoServer", true, "no notification server"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
