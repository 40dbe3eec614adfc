// What became of a call, on a real notification server: the ringing call's
// notification is replaced where it stands once the call ends, "Missed call"
// with its actions, "Call back" reaches the desktop's handler for tel:
// links, and every other end says briefly what happened.

#include "drivers/common/CallDetails.h"
#include "drivers/common/Capi11Messages.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long BUTTON_CANCEL = 2;
constexpr unsigned long IDENTIFY_DESCRIPTION = 102;

std::string field(const SimJson& notification, const char* name) {
    return notification[name]["data"].asString();
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

class AlertsOutcome : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<DesktopSession>(program.path("desktop"), true);
        if (!session->ok()) {
            GTEST_SKIP() << "no notification server for this test: " << session->whyNot();
        }
    }

    // Starts the program. A dialer of the test's own is the desktop's
    // handler for tel: links when telHandler says so, and the only one: the
    // system's folders are not looked in. callBack: the CALL_BACK setting,
    // its first word standing for the dialer.
    void launch(bool telHandler = true, const std::string& callBack = "") {
        const std::string data = program.path("data");
        std::filesystem::create_directories(data + "/applications");
        std::filesystem::create_directories(program.path("nosystem"));
        dialed = program.path("dialed.txt");
        const std::string dialer = program.path("dialer.sh");
        std::ofstream(dialer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dialed << "'\n";
        std::filesystem::permissions(dialer, std::filesystem::perms::owner_all);
        if (telHandler) {
            std::ofstream(data + "/applications/test-dialer.desktop")
                << "[Desktop Entry]\nType=Application\nName=Test dialer\nExec=" << dialer
                << " %u\nMimeType=x-scheme-handler/tel;\n";
            std::ofstream(data + "/applications/mimeapps.list")
                << "[Default Applications]\nx-scheme-handler/tel=test-dialer.desktop\n";
        }
        // xdg-open asks for a scheme's handler only with a display to show
        // it on, as a desktop has.
        program.options().env = {session->busVariable(), "DISPLAY=" + session->displayName(),
                                 "XDG_DATA_HOME=" + data,
                                 "XDG_DATA_DIRS=" + program.path("nosystem"), "PATH=/usr/bin:/bin"};
        if (callBack.empty()) {
            program.writeSettings(
                {{{"NUMBERS", "COUNTRY"}, "DE"}, {{"NUMBERS", "AREACODE"}, "30"}});
        } else {
            program.writeSettings(
                {{{"NUMBERS", "COUNTRY"}, "DE"},
                 {{"NUMBERS", "AREACODE"}, "30"},
                 {{"ALERTS", "CALL_BACK"}, dialer + callBack.substr(callBack.find(' '))}});
        }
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

    // The call's PLCI, as the line printed it.
    std::string sim(const std::vector<std::string>& args) {
        SimRun run = program.sim().sim(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, run.out.find_first_of("\r\n"));
    }

    // The newest notification once its summary is the one wanted: every one
    // shown is closed to be read, so one replaced after the close comes as
    // a new one, and is read on the next round.
    std::optional<SimJson> newestOnceSaid(const std::string& summary) {
        std::optional<SimJson> newest;
        E2eProgram::waitUntil([&] {
            session->dunstctl({"close-all"});
            std::vector<SimJson> all = session->history();
            if (!all.empty() && field(all[0], "summary") == summary) {
                newest = all[0];
            }
            return newest.has_value();
        });
        return newest;
    }

    E2eProgram program;
    std::unique_ptr<DesktopSession> session;
    std::string dialed;
};

TEST_F(AlertsOutcome, AMissedCallReplacesTheRingingOneAndCallBackDialsIt) {
    launch();
    sim({"ring", "309876543", "--type", "a1", "--eaz", "2"});
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    program.control("click " + std::to_string(dialogs[0]) + " " + std::to_string(BUTTON_CANCEL));
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return session->displayed() == 1; }));
    sim({"hangup"});

    // The menu of the one notification offers the missed call's actions
    // once it is replaced; Call back is taken.
    std::string offered;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        offered = session->chooseAction("Call back");
        return offered.find("Call back") != std::string::npos;
    })) << offered;
    EXPECT_NE(offered.find("Copy number"), std::string::npos) << offered;
    EXPECT_NE(offered.find("Name this caller"), std::string::npos) << offered;
    // Replaced where it stood: still one on the desktop, not a second.
    EXPECT_EQ(session->displayed(), 1);

    std::string got;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        std::ifstream in(dialed);
        std::getline(in, got);
        return !got.empty();
    })) << "the tel: handler was never started";
    EXPECT_EQ(got, "tel:+49309876543");

    ASSERT_EQ(session->dunstctl({"close-all"}).exitCode, 0);
    std::vector<SimJson> all = session->history();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(field(all[0], "summary"), "Missed call");
    EXPECT_EQ(field(all[0], "category"), "call.unanswered");
    EXPECT_EQ(field(all[0], "appname"), "RingTrak");
    // Kept until dismissed.
    EXPECT_EQ(all[0]["timeout"]["data"].asInt(), 0);
    const std::string body = field(all[0], "body");
    const std::vector<std::string> log = program.waitForLogLines(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(body.rfind("030 9876543\ncalled EAZ/MSN 2, rang ", 0), 0u) << body;
    EXPECT_EQ(body.substr(body.rfind('\n') + 1), log[2].substr(0, 24)) << body;
}

// Call back through the missed call's menu, once it is replaced.
void takeCallBack(const DesktopSession& session) {
    ASSERT_TRUE(E2eProgram::waitUntil(
        [&] { return session.chooseAction("Call back").find("Call back") != std::string::npos; }));
}

// Without a handler for tel: links, Call back tells the user why nothing
// dials.
TEST_F(AlertsOutcome, CallBackWithoutAHandlerSaysWhy) {
    launch(false);
    sim({"ring", "309876543", "--type", "a1", "--eaz", "2"});
    ASSERT_EQ(program.waitForWindows(IDENTIFY_TITLE, 1).size(), 1u);
    sim({"hangup"});
    takeCallBack(*session);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.controlJson("boxes").size() == 1; }));
    EXPECT_EQ(program.controlJson("boxes")[0]["title"].asString(), "Call back");
}

// CALL_BACK names a command that dials instead of the desktop's handler: run
// without a shell, its words as written, the number in place of %n.
TEST_F(AlertsOutcome, TheSettingsCommandDialsInsteadOfTheDesktop) {
    launch(true, "dialer \"call %n; now\"");
    sim({"ring", "309876543", "--type", "a1", "--eaz", "2"});
    ASSERT_EQ(program.waitForWindows(IDENTIFY_TITLE, 1).size(), 1u);
    sim({"hangup"});
    takeCallBack(*session);
    std::string got;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        std::ifstream in(dialed);
        std::getline(in, got);
        return !got.empty();
    })) << "the command was never started";
    EXPECT_EQ(got, "call +49309876543; now");
}

// Each way the simulated line ends a known caller's call, and what the
// notification then says.
struct Ending {
    const char* name;
    std::vector<std::string> first;
    bool thenHangup;
    bool unsaid;
    const char* summary;
    const char* bodyStart;
    // Kept until dismissed, else shown for a few seconds.
    bool kept;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class AlertsEnding : public AlertsOutcome, public ::testing::WithParamInterface<Ending> {};

TEST_P(AlertsEnding, TheRingingNotificationSaysHowTheCallEnded) {
    const Ending& e = GetParam();
    launch();
    const std::string plci = sim({"ring", "0301234567", "--eaz", "3"});
    ASSERT_FALSE(plci.empty());
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return session->displayed() == 1; }));
    if (e.unsaid) {
        // An end whose info word says nothing of how it went.
        sim({"raw", hex(bridge::capi11::disconnectInd(1, 900,
                                                      uint16_t(std::stoul(plci, nullptr, 0)), 0))});
    } else {
        sim(e.first);
    }
    std::optional<SimJson> shown = newestOnceSaid(e.summary);
    ASSERT_TRUE(shown) << field(session->history().at(0), "summary");
    EXPECT_EQ(field(*shown, "body").rfind(e.bodyStart, 0), 0u) << field(*shown, "body");
    const long timeout = (*shown)["timeout"]["data"].asInt();
    if (e.kept) {
        EXPECT_EQ(timeout, 0);
    } else {
        EXPECT_GT(timeout, 0);
    }
    if (e.thenHangup) {
        // The talk's end tells nothing new: no further notification.
        sim({"hangup"});
        sim({"ring", "0301234567", "--eaz", "4"});
        ASSERT_TRUE(E2eProgram::waitUntil([&] { return session->displayed() == 1; }));
        session->dunstctl({"close-all"});
        EXPECT_EQ(field(session->history().at(0), "body").rfind("030 1234567 calling EAZ/MSN 4", 0),
                  0u);
        EXPECT_EQ(field(session->history().at(1), "summary"), e.summary);
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, AlertsEnding,
    ::testing::Values(
        Ending{"Missed",
               {"hangup"},
               false,
               false,
               "Missed call",
               "Office Berlin, 030 1234567\ncalled EAZ/MSN 3, rang ",
               true},
        Ending{"Busy",
               {"hangup", "--cause", "17"},
               false,
               false,
               "Missed call",
               "Office Berlin, 030 1234567\n",
               true},
        Ending{"AnsweredElsewhere",
               {"hangup", "--answered-elsewhere"},
               false,
               false,
               "Answered elsewhere",
               "Office Berlin, 030 1234567\n",
               false},
        Ending{"AnsweredOnAnExtension",
               {"answer", "--extension", "21"},
               true,
               false,
               "Answered on extension 21",
               "Office Berlin, 030 1234567\n",
               false},
        Ending{"Unsaid",
               {},
               false,
               true,
               "Call ended",
               "Office Berlin, 030 1234567\nThe line did not say whether anyone answered.\n",
               false}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller's name as the network sent it: the ringing notification shows
// it where it stands, and the naming dialog offers it.
TEST_F(AlertsOutcome, TheNetworksNameIsShownAndOfferedForNaming) {
    launch();
    const std::string plci = sim({"ring", "0309876543", "--eaz", "2"});
    ASSERT_FALSE(plci.empty());
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    sim({"raw", hex(bridge::callDetailsInd(1, 901, uint16_t(std::stoul(plci, nullptr, 0)),
                                           bridge::CallDetail::CallerName, 0, "Erika Muster"))});
    const std::string field102 =
        "text " + std::to_string(dialogs[0]) + " " + std::to_string(IDENTIFY_DESCRIPTION);
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        return program.control(field102) == "\"Erika Muster\"";
    })) << program.control(field102);
    std::optional<SimJson> shown = newestOnceSaid("Erika Muster");
    ASSERT_TRUE(shown);
    EXPECT_EQ(field(*shown, "body")
                  .rfind("030 9876543 calling EAZ/MSN 2\nName given by the network\n", 0),
              0u)
        << field(*shown, "body");
    // The call line keeps the number.
    EXPECT_EQ(e2eUnstamped(program.waitForLogLines(3).at(2)), "0309876543 calling EAZ/MSN 2");
}

} // namespace
