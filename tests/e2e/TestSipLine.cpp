// The real program on the SIP line, found through LIBPATH, registered at a
// real registrar (Kamailio) and rung by a real caller (SIPp): the line's
// state and the callers end up as lines in the log file, the caller the
// phone book knows by its name, a withheld one as Anonymous.

#include "tests/support/E2eProgram.h"
#include "tests/support/SipPeers.h"

#include <gtest/gtest.h>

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
