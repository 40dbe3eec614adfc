// The real program on the SIP line, found through LIBPATH, registered at a
// real registrar (Kamailio) and rung by a real caller (SIPp): the line's
// state and the callers end up as lines in the log file, the caller the
// phone book knows by its name, a withheld one as Anonymous; and rung by a
// softphone (baresip) whose caller gives up, a missed call in the history.

#include "tests/support/E2eProgram.h"
#include "tests/support/SipPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
constexpr unsigned long CMD_CLOSE = 1006;
}

TEST(SipLineE2e, TheCallersOfARegisteredAccountReachTheLog) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    if (!registrar.ok())
        GTEST_SKIP() << "no test registrar: " << registrar.why();
    if (std::string why; !Sipp::available(why))
        GTEST_SKIP() << why;
    E2eOptions options;
    options.driverDir = SimSandbox::binDir() + "/drivers/sip";
    options.env = {"RINGTRAK_SIP_REGISTRAR=127.0.0.1:" + std::to_string(registrar.port()),
                   "RINGTRAK_SIP_USER=2001", "RINGTRAK_SIP_PASSWORD=secret",
                   "RINGTRAK_SIP_DOMAIN=pbx.test", "RINGTRAK_SIP_SLOT=3"};
    E2eProgram program(options);
    program.writeFile("RINGTRAK.PBK", "0301234567;Office\r\n");
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForStart().empty());

    const std::string target = "127.0.0.1:" + std::to_string(registrar.port());
    struct {
        std::string from, extra;
    } calls[] = {{"0301234567", ""}, {"0409876", "Privacy: id\n"}};
    size_t expected = 3; // started, connecting, connected
    for (const auto& call : calls) {
        // Each call after the line's state is logged, so the order is known.
        std::vector<std::string> lines = program.waitForLogLines(expected);
        ASSERT_EQ(lines.size(), expected);
        Sipp caller;
        EXPECT_TRUE(caller.run(sippCallGivenUp(call.from, "Caller", call.extra, 800), target,
                               {"-s", "2001", "-m", "1"}))
            << caller.output();
        ++expected;
    }
    std::vector<std::string> lines = program.waitForLogLines(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(e2eUnstamped(lines[1]), "Line: SIP 2001@pbx.test connecting");
    EXPECT_EQ(e2eUnstamped(lines[2]), "Line: SIP 2001@pbx.test connected");
    EXPECT_EQ(e2eUnstamped(lines[3]), "Office calling EAZ/MSN 3");
    EXPECT_EQ(e2eUnstamped(lines[4]), "Anonymous calling EAZ/MSN 3");

    // The line unregisters as the program closes, and the program still
    // ends at once.
    const size_t registers = registrar.logCount("register 2001");
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_GT(registrar.logCount("register 2001"), registers);
}

TEST(SipLineE2e, ASoftphoneGivingUpIsAMissedCall) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    if (!registrar.ok())
        GTEST_SKIP() << "no test registrar: " << registrar.why();
    Baresip phone("0301234567", "Erika Muster");
    if (!phone.ok())
        GTEST_SKIP() << phone.why();
    E2eOptions options;
    options.driverDir = SimSandbox::binDir() + "/drivers/sip";
    options.env = {"RINGTRAK_SIP_REGISTRAR=127.0.0.1:" + std::to_string(registrar.port()),
                   "RINGTRAK_SIP_USER=2001", "RINGTRAK_SIP_PASSWORD=secret",
                   "RINGTRAK_SIP_DOMAIN=pbx.test", "RINGTRAK_SIP_SLOT=3"};
    E2eProgram program(options);
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForStart().empty());
    // started, connecting, connected: then the extension can be rung.
    ASSERT_EQ(program.waitForLogLines(3).size(), 3u);

    ASSERT_TRUE(phone.command("/dial sip:2001@127.0.0.1:" + std::to_string(registrar.port())));
    std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u) << phone.output();
    EXPECT_EQ(e2eUnstamped(lines[3]), "0301234567 calling EAZ/MSN 3");
    // Given up once it rings: a CANCEL, not a request the line never saw.
    ASSERT_TRUE(phone.waitForOutput("180 Ringing")) << phone.output();
    ASSERT_TRUE(phone.command("/hangup"));
    ASSERT_TRUE(phone.waitForOutput("terminate call")) << phone.output();

    std::string missed;
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        missed = program.runAgain({"--history", "--missed"}).standardOutput;
        return !missed.empty();
    })) << phone.output();
    EXPECT_EQ(std::count(missed.begin(), missed.end(), '\n'), 1) << missed;
    EXPECT_NE(missed.find("  0301234567  "), std::string::npos) << missed;
    EXPECT_NE(missed.find("  missed, rang "), std::string::npos) << missed;
    // Nothing else was kept of it: the whole history is that one call.
    EXPECT_EQ(program.runAgain({"--history"}).standardOutput, missed);
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}
