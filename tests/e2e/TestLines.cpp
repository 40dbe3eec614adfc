// The real program on the real lines' drivers: the router call monitor and
// the CAPI 2.0 bridge, each found through LIBPATH, each fed by a fake peer on
// 127.0.0.1. The calls must end up as call lines in the log file.

#include "tests/drivers/capi20/RemoteCapiFixture.h"
#include "tests/support/E2eProgram.h"
#include "tests/support/FakeCallMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_CALL_HISTORY = 1020;
constexpr unsigned long HIST_LIST = 2001;
constexpr unsigned long HIST_SHOW = 2012;

std::vector<std::string> unstamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        EXPECT_TRUE(e2eIsStamped(line)) << line;
        out.push_back(e2eUnstamped(line));
    }
    return out;
}

E2eOptions onLine(const char* driver, std::vector<std::string> env) {
    E2eOptions options;
    options.driverDir = SimSandbox::binDir() + "/drivers/" + driver;
    options.env = std::move(env);
    options.env.push_back("RINGTRAK_MSN_MAP=3=0301234567");
    return options;
}

} // namespace

TEST(Lines, RouterCallMonitorCallsReachTheLog) {
    FakeCallMonitor router;
    E2eProgram program(
        onLine("callmonitor", {"RINGTRAK_CALLMONITOR_HOST=127.0.0.1",
                               "RINGTRAK_CALLMONITOR_PORT=" + std::to_string(router.port())}));
    program.writeFile("RINGTRAK.PBK", "0123456;Office\r\n");
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
    ASSERT_TRUE(router.waitForConnections(1));

    ASSERT_TRUE(router.send("20.12.26 10:00:00;RING;0;0123456#;0301234567;SIP0;\r\n"
                            "20.12.26 10:00:05;DISCONNECT;0;0;\r\n"
                            "20.12.26 10:01:00;RING;1;;0301234567;SIP0;\n"));
    std::vector<std::string> lines = unstamped(program.waitForLogLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Line: router 127.0.0.1:" + std::to_string(router.port()) + " connected");
    EXPECT_EQ(lines[2], "Office calling EAZ/MSN 3");
    EXPECT_EQ(lines[3], "Anonymous calling EAZ/MSN 3");

    // The Call history names the line of each call as its state does.
    program.menu(CMD_CALL_HISTORY);
    const auto dialogs = program.waitForWindows("Call history", 1);
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string dialog = std::to_string(dialogs[0]);
    const std::string line = "router 127.0.0.1:" + std::to_string(router.port());
    SimJson rows;
    // Stored by the history's writer after each line is shown: waited for.
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        program.control("click " + dialog + " " + std::to_string(HIST_SHOW));
        rows = program.controlJson("items " + dialog + " " + std::to_string(HIST_LIST));
        return rows.size() == 2;
    }));
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string row = rows[i].asString();
        EXPECT_EQ(row.substr(row.size() - std::min(row.size(), line.size())), line) << row;
    }

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(Lines, TheRoutersTrunkPrefixedNumberMeetsABookEntryInInternationalWriting) {
    FakeCallMonitor router;
    E2eProgram program(
        onLine("callmonitor", {"RINGTRAK_CALLMONITOR_HOST=127.0.0.1",
                               "RINGTRAK_CALLMONITOR_PORT=" + std::to_string(router.port())}));
    program.writeSettings({{{"NUMBERS", "COUNTRY"}, "DE"}, {{"NUMBERS", "AREACODE"}, "30"}});
    program.writeFile("RINGTRAK.PBK", "+49 30 1234567;Office\r\n");
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(router.waitForConnections(1));

    ASSERT_TRUE(router.send("20.12.26 10:00:00;RING;0;0301234567;0301234567;SIP0;\r\n"));
    std::vector<std::string> lines = unstamped(program.waitForLogLines(3));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Office calling EAZ/MSN 3");

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(Lines, Capi20CallsReachTheLogAndTheBridgeAnswersTheStack) {
    using namespace capi20test;
    FakeRemoteCapi remote;
    E2eProgram program(onLine("capi20", {}));
    // The program's HOME is a folder of its own; libcapi20 finds the remote there.
    std::filesystem::create_directories(program.path("home"));
    remote.writeConfig(program.path("home"));
    program.writeFile("RINGTRAK.PBK", "0123456;Office\r\n");
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
    ASSERT_TRUE(remote.waitForMessages([](const FakeRemoteCapi::Messages& all) {
        return countOf(all, 0x05, 0x80) > 0;
    })) << "the listen request reaches the stack";

    ASSERT_TRUE(remote.send(connectInd(1, 0x0101, 16, "0301234567", NumberWith3a)));
    ASSERT_TRUE(remote.send(indication(0x04, 2, 0x0101)));
    ASSERT_TRUE(remote.send(connectInd(3, 0x0201, 1, "0301234567", {})));
    std::vector<std::string> lines = unstamped(program.waitForLogLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Line: CAPI 2.0 (all controllers) connected");
    EXPECT_EQ(lines[2], "Office calling EAZ/MSN 3");
    EXPECT_EQ(lines[3], "Anonymous calling EAZ/MSN 3");
    EXPECT_TRUE(remote.waitForMessages([](const FakeRemoteCapi::Messages& all) {
        return countOf(all, 0x02, 0x83) == 2 && countOf(all, 0x04, 0x83) == 1;
    })) << "each call is ignored with CONNECT_RESP and the hang-up answered once";

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// A start on a machine without CAPI and without XDG_RUNTIME_DIR: the window
// and the log say what is wrong, and that the line keeps trying; standard error holds nothing a
// user could act on, neither the CAPI library's search nor Qt's runtime folder.
TEST(Lines, Capi20WithoutCapiTellsTheLogAndLeavesStandardErrorQuiet) {
    E2eOptions options = onLine("capi20", {});
    options.unset = {"XDG_RUNTIME_DIR"};
    E2eProgram program(options);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
    const std::vector<std::string> lines = unstamped(program.waitForLogLines(2));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Line: CAPI 2.0 (all controllers) not found (no ISDN card or remote "
                        "CAPI), next try in 1 s");
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    // A sanitizer build may add its own summary; that is not the program's.
    const std::string err = program.readFile("stderr.txt").value_or("");
    for (const char* noise : {"XDG_RUNTIME_DIR", "capi20", "CapiDebug"}) {
        EXPECT_EQ(err.find(noise), std::string::npos) << noise << " in:\n" << err;
    }
}
