// The line chosen in the Line dialog and what the line says of itself, in
// the real program: the router's call monitor (a fake one on 127.0.0.1)
// taken without a restart, a driver module that cannot be loaded named as
// such, a SIP account over TLS set up there alone, and a router that goes
// away and comes back.

#include "tests/support/E2eProgram.h"
#include "tests/support/FakeCallMonitor.h"
#include "tests/support/SipPeers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the running program's Line dialog by its control numbers, then reads the settings, the
// log and the dialog's own text to see which line was taken. The LineDialog fixture starts on the
// simulated line with two log lines written, and its tests count further lines from there. Changes
// arrive asynchronously, so the tests wait for a window, a connection or a number of log lines
// before they compare. The LineState tests leave the dialog out: one picks the driver by options
// and environment, the other feeds line reports straight into the simulated line.
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LINE = 1010;
constexpr unsigned long BUTTON_OK = 1;
constexpr unsigned long LINE_KIND = 2101;
constexpr unsigned long LINE_HOST = 2102;
constexpr unsigned long LINE_PORT = 2103;
constexpr unsigned long LINE_TEST = 2104;
constexpr unsigned long LINE_FOUND = 2105;
constexpr unsigned long LINE_MODULE = 2107;
constexpr unsigned long LINE_SIP_USER = 2115;
constexpr unsigned long LINE_SIP_PASSWORD = 2116;
// The field for slot n is this number plus n: slot 3 is 2123, and its text is saved as MSN3.
constexpr unsigned long LINE_MSN_0 = 2120;
constexpr unsigned long LINE_SIP_DOMAIN = 2143;
constexpr unsigned long LINE_SIP_TLS = 2147;
constexpr unsigned long LINE_SIP_SLOT = 2151;
constexpr unsigned long LINE_SIP_CAFILE = 2156;
constexpr unsigned long LINE_SIP_NEXT = 2159;
// Rows of the line list.
constexpr const char* ROUTER_ROW = "2";
constexpr const char* MODULE_ROW = "3";
constexpr const char* SIP_ROW = "4";

// Takes the stamps off but keeps order and count, so an index means the same as in the log itself.
std::vector<std::string> unstamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        out.push_back(e2eUnstamped(line));
    }
    return out;
}

// Nothing on LIBPATH but the test agent, so that the Line dialog's choice
// counts; the simulated line and the router's module stand beside the
// program as they do in the build.
E2eOptions choosable() {
    E2eOptions options;
    options.driver = false;
    options.env = {"RINGTRAK_RECONNECT_MAX_MS=200"};
    return options;
}

// Must run before the program starts. The directories come first because a link cannot be made in
// a missing one. The SIP link is made even if that module was not built: a link may point at
// nothing, and the SIP tests then skip themselves.
void placeDrivers(E2eProgram& program) {
    fs::create_directories(program.path("drivers/callmonitor"));
    fs::create_directories(program.path("drivers/sip"));
    fs::create_symlink(SimSandbox::binDir() + "/drivers/sip/CAPI.so",
                       program.path("drivers/sip/CAPI.so"));
    fs::create_symlink(SimSandbox::binDir() + "/CAPI.so", program.path("CAPI.so"));
    fs::create_symlink(SimSandbox::binDir() + "/drivers/callmonitor/CAPI.so",
                       program.path("drivers/callmonitor/CAPI.so"));
}

class LineDialog : public ::testing::Test {
protected:
    // Leaves the started line at index 0 and the line's state at index 1, so whatever a test
    // causes begins at index 2. If an assertion here fails, the test body is skipped but TearDown
    // still runs.
    void SetUp() override {
        placeDrivers(program);
        program.writeFile("RINGTRAK.PBK", "0123456;Office\r\n");
        ASSERT_TRUE(program.start());
        ASSERT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
        const auto lines = unstamped(program.waitForLogLines(2));
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(lines[1], "Line: simulated line connected");
    }

    void TearDown() override {
        // Some tests close the program themselves to read its finished files, and a failed SetUp
        // may never have started it.
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    std::string openDialog() {
        program.menu(CMD_LINE);
        std::vector<unsigned long> found = program.waitForWindows("Line", 1);
        // "0" stands for a dialog that did not open, so an empty list is never indexed and the
        // test fails at its own checks instead.
        return found.empty() ? "0" : std::to_string(found[0]);
    }

    // Clearing first makes the field hold exactly this text, whatever the dialog had put there.
    void fill(const std::string& dialog, unsigned long item, const std::string& text) {
        act("clear", dialog, item);
        act("type", dialog, item, text);
    }

    // Builds one command for the program: act("dblclick", "7", 2101, "2") sends "dblclick 7 2101
    // 2". Without `more` there is no trailing space. The program's answer is returned, which is
    // how texts are read.
    std::string act(const std::string& what, const std::string& window, unsigned long item,
                    const std::string& more = "") {
        return program.control(what + " " + window + " " + std::to_string(item) +
                               (more.empty() ? "" : " " + more));
    }

    void chooseRouter(const std::string& dialog) {
        act("dblclick", dialog, LINE_KIND, ROUTER_ROW);
        fill(dialog, LINE_HOST, "127.0.0.1");
        fill(dialog, LINE_PORT, std::to_string(router.port()));
        // Puts the called number in slot 3, so a ring for 0301234567 is later logged as EAZ/MSN 3.
        fill(dialog, LINE_MSN_0 + 3, "0301234567");
    }

    // Declared before the program and therefore destroyed after it, so the router outlives the
    // program that connects to it.
    FakeCallMonitor router;
    E2eProgram program{choosable()};
};

TEST_F(LineDialog, TheRouterChosenThereBringsItsCallsWithoutARestart) {
    const std::string dialog = openDialog();
    chooseRouter(dialog);
    act("click", dialog, BUTTON_OK);
    program.waitForWindows("Line", 0);
    EXPECT_EQ(program.setting("LINE", "DRIVER"), "router");
    EXPECT_EQ(program.setting("LINE", "HOST"), "127.0.0.1");
    EXPECT_EQ(program.setting("LINE", "MSN3"), "0301234567");

    ASSERT_TRUE(router.waitForConnections(1));
    const std::string line = "Line: router 127.0.0.1:" + std::to_string(router.port());
    // Taking the new line starts the interface again, so two lines follow the first two: started
    // at index 2 and the router's state at index 3.
    std::vector<std::string> lines = unstamped(program.waitForLogLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "ISDN-Interface started for Unkown!");
    EXPECT_EQ(lines[3], line + " connected");

    ASSERT_TRUE(router.send("20.12.26 10:00:00;RING;0;0123456;0301234567;SIP0;\r\n"));
    lines = unstamped(program.waitForLogLines(5));
    ASSERT_EQ(lines.size(), 5u);
    // Both names are looked up: the caller 0123456 is Office in the phone book, and the called
    // 0301234567 is the number entered for slot 3.
    EXPECT_EQ(lines[4], "Office calling EAZ/MSN 3");
    EXPECT_TRUE(program.running());
}

TEST_F(LineDialog, TestSaysWhatTheRouterLineFinds) {
    const std::string dialog = openDialog();
    chooseRouter(dialog);
    act("click", dialog, LINE_TEST);
    // The quotes belong to the expected value, because the program answers a text command with a
    // quoted string.
    const std::string found =
        "\"Found: router 127.0.0.1:" + std::to_string(router.port()) + " connected\"";
    EXPECT_TRUE(E2eProgram::waitUntil([&] { return act("text", dialog, LINE_FOUND) == found; }))
        << act("text", dialog, LINE_FOUND);

    // The same dialog tests again with nobody listening on the port, so the result must replace
    // the earlier "connected" text.
    router.stop();
    act("click", dialog, LINE_TEST);
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        return act("text", dialog, LINE_FOUND).find("unreachable (connection refused)") !=
               std::string::npos;
    })) << act("text", dialog, LINE_FOUND);
    // Only a test: the line in use is still the simulated one.
    EXPECT_FALSE(program.setting("LINE", "DRIVER").has_value());
    // These are the two lines from SetUp; neither test connection may add one.
    EXPECT_EQ(program.logLines().size(), 2u);
}

// Everything the account needs from the dialog alone: the registrar's port,
// the domain, TLS with the authority that signed the registrar's
// certificate, the slot; the password kept in a file only its owner reads
// and in no log line.
TEST_F(LineDialog, ASipAccountOverTlsSetUpThereRegistersAndRingsItsSlot) {
    if (!fs::exists(SimSandbox::binDir() + "/drivers/sip/CAPI.so"))
        GTEST_SKIP() << "the SIP line is not built";
    TestAuthority authority("RingTrak test authority");
    if (!authority.ok())
        GTEST_SKIP() << authority.why();
    // The certificate is issued for the address typed as host, while the account's domain is
    // pbx.test, so the two differ on purpose in this setup.
    const auto issued = authority.issue("registrar", "IP:127.0.0.1");
    // From here a failure is an error: without a usable authority the test is skipped, but one
    // that works must be able to issue.
    ASSERT_TRUE(authority.ok()) << authority.why();
    Kamailio registrar({{{"2001", "tls-secret"}}, 3600}, {issued.certificate, issued.key});
    if (!registrar.ok())
        GTEST_SKIP() << "no test registrar: " << registrar.why();
    if (std::string why; !Sipp::available(why))
        GTEST_SKIP() << why;

    const std::string dialog = openDialog();
    act("dblclick", dialog, LINE_KIND, SIP_ROW);
    fill(dialog, LINE_HOST, "127.0.0.1");
    fill(dialog, LINE_PORT, std::to_string(registrar.tlsPort()));
    fill(dialog, LINE_SIP_USER, "2001");
    fill(dialog, LINE_SIP_PASSWORD, "tls-secret");
    fill(dialog, LINE_SIP_DOMAIN, "pbx.test");
    fill(dialog, LINE_SIP_SLOT, "3");
    fill(dialog, LINE_SIP_CAFILE, authority.caFile());
    act("click", dialog, LINE_SIP_TLS);
    act("click", dialog, BUTTON_OK);
    program.waitForWindows("Line", 0);
    EXPECT_EQ(program.setting("LINE", "SIP_TRANSPORT"), "tls");

    // Index 2 is left unchecked; the account's two states, connecting and then connected, follow
    // it in that order.
    std::vector<std::string> lines = unstamped(program.waitForLogLines(5));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "Line: SIP 2001@pbx.test connecting");
    EXPECT_EQ(lines[4], "Line: SIP 2001@pbx.test connected");
    Sipp caller;
    // The caller goes to port(), whereas the program registered at tlsPort(), so the registrar has
    // to pass the call on to the TLS side.
    EXPECT_TRUE(caller.run(sippCallGivenUp("0123456", "", "", 500),
                           "127.0.0.1:" + std::to_string(registrar.port()),
                           {"-s", "2001", "-m", "1"}))
        << caller.output();
    lines = unstamped(program.waitForLogLines(6));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], "Office calling EAZ/MSN 3");

    // Closed here rather than in TearDown, so that the settings file and the log are complete when
    // they are read below.
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    struct stat info {};
    ASSERT_EQ(stat(program.path("ringtrak.INI").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream log(program.path("RINGTRAK.LOG"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().find("tls-secret"), std::string::npos);
}

// Two accounts of one registrar, the second set up on the dialog's second
// page: both register, and a call to the second rings its own slot.
TEST_F(LineDialog, TwoSipAccountsSetUpThereBothRegisterAndTheSecondRingsItsSlot) {
    if (!fs::exists(SimSandbox::binDir() + "/drivers/sip/CAPI.so"))
        GTEST_SKIP() << "the SIP line is not built";
    Kamailio registrar({{{"2001", "secret"}, {"2002", "second-secret"}}, 3600});
    if (!registrar.ok())
        GTEST_SKIP() << "no test registrar: " << registrar.why();
    if (std::string why; !Sipp::available(why))
        GTEST_SKIP() << why;

    const std::string dialog = openDialog();
    act("dblclick", dialog, LINE_KIND, SIP_ROW);
    const std::string port = std::to_string(registrar.port());
    struct Account {
        const char *user, *password, *slot;
    } accounts[] = {{"2001", "secret", "1"}, {"2002", "second-secret", "2"}};
    for (const Account& a : accounts) {
        // The address comparison is false for the first element only. The dialog opens on the
        // first account's page, so Next is clicked once, before the second account is filled in.
        if (&a != accounts)
            act("click", dialog, LINE_SIP_NEXT);
        fill(dialog, LINE_HOST, "127.0.0.1");
        fill(dialog, LINE_PORT, port);
        fill(dialog, LINE_SIP_USER, a.user);
        fill(dialog, LINE_SIP_PASSWORD, a.password);
        fill(dialog, LINE_SIP_DOMAIN, "pbx.test");
        fill(dialog, LINE_SIP_SLOT, a.slot);
    }
    act("click", dialog, BUTTON_OK);
    program.waitForWindows("Line", 0);
    EXPECT_EQ(program.setting("LINE", "SIP_USER"), "2001");
    EXPECT_EQ(program.setting("LINE", "SIP2_USER"), "2002");
    EXPECT_EQ(program.setting("LINE", "SIP2_PORT"), port);

    // Looks anywhere in the log, because the two accounts register independently and their lines
    // may come in either order.
    auto has = [&](const std::string& line) {
        const auto lines = unstamped(program.logLines());
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        return has("Line: SIP 2001@pbx.test connected") && has("Line: SIP 2002@pbx.test connected");
    })) << ::testing::PrintToString(program.logLines());
    // Counted only once both accounts are connected, so that the next line is the call's and not a
    // late change of state.
    const size_t before = program.logLines().size();
    Sipp caller;
    EXPECT_TRUE(caller.run(sippCallGivenUp("0123456", "", "", 500), "127.0.0.1:" + port,
                           {"-s", "2002", "-m", "1"}))
        << caller.output();
    const auto lines = unstamped(program.waitForLogLines(before + 1));
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "Office calling EAZ/MSN 2");

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    std::ifstream log(program.path("RINGTRAK.LOG"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().find("second-secret"), std::string::npos) << "no password in the log";
}

TEST_F(LineDialog, AModuleThatCannotBeLoadedIsNamedNotReplaced) {
    // This file exists but is no module, so it reaches the system's loader and fails there, unlike
    // the first path, which does not exist. The two must be told apart in the log.
    program.writeFile("not-a-module.so", "text\n");
    struct Case {
        std::string path, why;
    } cases[] = {
        {program.path("nowhere/CAPI.so"), "no such file"},
        {program.path("not-a-module.so"),
         "the system cannot load it (not a module, or a library it needs is missing)"},
    };
    // Starts at the two lines from SetUp. Each case must add exactly one, so the errors stand as
    // the third and fourth line.
    size_t count = 2;
    for (const Case& c : cases) {
        const std::string dialog = openDialog();
        act("dblclick", dialog, LINE_KIND, MODULE_ROW);
        fill(dialog, LINE_MODULE, c.path);
        act("click", dialog, BUTTON_OK);
        program.waitForWindows("Line", 0);
        const std::vector<std::string> lines = program.waitForLogLines(++count);
        ASSERT_EQ(lines.size(), count);
        EXPECT_EQ(lines.back(), "ERROR: cannot load " + c.path + ": " + c.why);
    }
    // Nothing more: no simulated line stood in for the module.
    EXPECT_EQ(program.logLines().size(), count);
}

// A router that restarts: the window and the log say that the line went, and
// that it came back, once each, however often it was tried meanwhile.
TEST(LineState, ARouterThatGoesAndComesBackIsToldOnceEach) {
    FakeCallMonitor router;
    E2eOptions options;
    options.driverDir = SimSandbox::binDir() + "/drivers/callmonitor";
    options.env = {"RINGTRAK_CALLMONITOR_HOST=127.0.0.1",
                   "RINGTRAK_CALLMONITOR_PORT=" + std::to_string(router.port()),
                   "RINGTRAK_RECONNECT_MAX_MS=200"};
    E2eProgram program(options);
    ASSERT_TRUE(program.start());
    const std::string line = "Line: router 127.0.0.1:" + std::to_string(router.port());
    ASSERT_EQ(unstamped(program.waitForLogLines(2)).back(), line + " connected");
    ASSERT_TRUE(router.waitForConnections(1));
    // Noted before the router stops, so that waiting for accepted + 1 below needs a new connection
    // and is not met by the first one.
    const size_t accepted = router.connections();

    router.stop();
    std::vector<std::string> lines = unstamped(program.waitForLogLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "<Message lost>") << "rings while it is away are lost";
    // rfind with position 0 compares the beginning only, since the seconds until the next try are
    // not fixed.
    EXPECT_EQ(lines[3].rfind(line + " unreachable (connection lost), next try in ", 0), 0u)
        << lines[3];

    router.start();
    ASSERT_TRUE(router.waitForConnections(accepted + 1));
    lines = unstamped(program.waitForLogLines(5));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], line + " connected");
    // A ring now is the next line: nothing was repeated in between.
    ASSERT_TRUE(router.send("20.12.26 10:00:00;RING;0;;0301234567;SIP0;\r\n"));
    lines = unstamped(program.waitForLogLines(6));
    ASSERT_EQ(lines.size(), 6u);
    // The caller's field in the ring is empty, hence Anonymous. No number is assigned to a slot in
    // this test, and the slot logged is the called number's last digit, 7.
    EXPECT_EQ(lines[5], "Anonymous calling EAZ/MSN 7");

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// A line state indication in the hexadecimal form ringtrak-sim's raw takes;
// `length` other than 0 replaces the length word.
std::string lineStateHex(int state, int nextTry, const std::string& what, const std::string& reason,
                         size_t length = 0) {
    // The size 12 has to be given because the bytes contain zeros, at which a plain C string would
    // end. The first two are placeholders for the length, filled in once the rest is known.
    std::string bytes = std::string("\0\0\1\0\xFF\x02\x09\0RTLS", 12);
    bytes += char(state);
    // Low byte first: 5 becomes 05 00, and 300 would become 2c 01.
    bytes += char(nextTry & 0xFF);
    bytes += char(nextTry >> 8);
    // Each text follows its own length in one byte, so this helper suits short texts only.
    bytes += char(what.size()) + what;
    bytes += char(reason.size()) + reason;
    // For "simulated line" and "a test" the true length is 12 + 3 + 15 + 7 = 37, written as 25 00.
    // A claimed 20 ends after "simu", though the byte before it promises 14 characters.
    const size_t claimed = length ? length : bytes.size();
    bytes[0] = char(claimed & 0xFF);
    bytes[1] = char(claimed >> 8);
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // Must be unsigned: where char is signed, 0xFF would be negative and index outside the digits.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

// What a driver says of its line reaches the window and the log as a change
// only; what cannot be read is skipped, and nothing else is lost for it.
TEST(LineState, OnlyChangesAreShownAndDamagedReportsSkipped) {
    E2eProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(unstamped(program.waitForLogLines(2)).back(), "Line: simulated line connected");
    ASSERT_TRUE(program.waitForRegistration());
    const std::string reports[] = {
        lineStateHex(1, 0, "simulated line", ""),              // a repeat
        lineStateHex(9, 0, "simulated line", "unknown state"), // no such state
        lineStateHex(3, 5, "simulated line", "cut short", 20), // a struct past the end
        lineStateHex(3, 5, "simulated line", "a test"),        // a change
        lineStateHex(3, 9, "simulated line", "again"),         // the same state once more
    };
    for (const std::string& report : reports) {
        SimRun run = program.sim().sim({"raw", report});
        // Damaged reports must be accepted here too: the simulator passes the bytes on, and
        // judging them is left to the program.
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    ASSERT_EQ(program.sim().sim({"ring", "--eaz", "4"}).exitCode, 0);
    // Two lines from the start, one for the fourth report and one for the ring. The ring is sent
    // last, so a line for any other report would push it from index 3.
    const std::vector<std::string> lines = unstamped(program.waitForLogLines(4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Line: simulated line unreachable (a test), next try in 5 s");
    EXPECT_EQ(lines[3], "Anonymous calling EAZ/MSN 4");
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

} // namespace
