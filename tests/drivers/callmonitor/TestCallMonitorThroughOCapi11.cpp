// The call monitor bridge as the program uses it: OCapi11 loads the real
// module through LIBPATH and the monitor's decoding reads its CONNECT_IND,
// and the program's decoders read how its calls ended.
#include "capi/CapiCallDetails.h"
#include "capi/CapiIndication.h"
#include "capi/CapiMessage.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "support/FakeCallMonitor.h"
#include "tests/drivers/capi20/DriverModule.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(CallMonitorThroughOCapi11, ARingIsDecodedAsTheProgramDecodesIt) {
    FakeCallMonitor monitor;
    // LIBPATH takes the folder, not the file, hence parent_path(). It is set before OCapi11
    // exists, so the module can be found whenever it is loaded.
    ScopedEnv libPath(
        "LIBPATH",
        std::filesystem::path(DriverModule::builtPath("callmonitor")).parent_path().string());
    ScopedEnv host("RINGTRAK_CALLMONITOR_HOST", "127.0.0.1");
    ScopedEnv port("RINGTRAK_CALLMONITOR_PORT", std::to_string(monitor.port()));
    ScopedEnv msnMap("RINGTRAK_MSN_MAP", "4=0301234567");

    OCapi11 capi;
    // Index 4 is the one flag set, matching the EAZ that the map above gives to 0301234567.
    const ULONG flags[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    capi.setActivationFlags(flags);
    ASSERT_NE(capi.registerApplication(), 0);
    EXPECT_EQ(capi.manufacturerType, 0);
    capi.listen(FALSE);
    // Clears a signal left by an earlier test. Doing this after setSignal could wipe out one that
    // the bridge has just given.
    capiSignal.reset();
    capi.setSignal(SIGNALROUTINE);
    ASSERT_TRUE(monitor.waitForConnections(1));
    ASSERT_TRUE(monitor.send("20.12.26 10:00:00;RING;0;0123456#;0301234567;SIP0;\r\n"
                             "20.12.26 10:00:01;RING;1;;0301234567;SIP0;\r\n"));

    std::vector<std::pair<std::string, BYTE>> calls;
    while (calls.size() < 2) {
        void* message = nullptr;
        // Fetches until nothing is left and waits only then, because one signal may stand for
        // several messages. The reset after the wait is followed by another fetch, so a message
        // that arrives in between is still found.
        const ULONG rc = capi.getMessage(&message);
        ASSERT_NE(rc, CAPI_MESSAGE_LOST);
        if (rc == CAPI_FETCHED) {
            CapiIndication in(message, capi.applId);
            // Messages of other kinds, such as the answer to the listen request, are fetched and
            // passed over.
            if (in.kind == CapiIndication::INCOMING_CALL)
                calls.emplace_back(in.number, in.eazOctet);
            continue;
        }
        ASSERT_TRUE(capiSignal.wait(20000)) << "no signal from the bridge";
        capiSignal.reset();
    }
    // The # after the first number is gone, and the second ring, with its caller field empty,
    // gives an empty number.
    EXPECT_EQ(calls[0], (std::pair<std::string, BYTE>{"0123456", '4'}));
    EXPECT_EQ(calls[1], (std::pair<std::string, BYTE>{"", '4'})) << "withheld";
    EXPECT_EQ(capi.release(), 0u);
}

TEST(CallMonitorThroughOCapi11, HowACallEndedIsReadAsTheProgramReadsIt) {
    FakeCallMonitor monitor;
    ScopedEnv libPath(
        "LIBPATH",
        std::filesystem::path(DriverModule::builtPath("callmonitor")).parent_path().string());
    ScopedEnv host("RINGTRAK_CALLMONITOR_HOST", "127.0.0.1");
    ScopedEnv port("RINGTRAK_CALLMONITOR_PORT", std::to_string(monitor.port()));
    ScopedEnv msnMap("RINGTRAK_MSN_MAP", "4=0301234567");

    OCapi11 capi;
    const ULONG flags[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    capi.setActivationFlags(flags);
    ASSERT_NE(capi.registerApplication(), 0);
    capi.listen(FALSE);
    capiSignal.reset();
    capi.setSignal(SIGNALROUTINE);
    ASSERT_TRUE(monitor.waitForConnections(1));
    // Call 0 is answered on 21 and lasts 42 seconds, which makes four messages: ring, answered,
    // length and end. Call 1 is never answered and makes two, ring and end, hence the six entries
    // awaited below.
    ASSERT_TRUE(monitor.send("20.12.26 10:00:00;RING;0;0123456;0301234567;SIP0;\r\n"
                             "20.12.26 10:00:05;CONNECT;0;21;0123456;\r\n"
                             "20.12.26 10:00:47;DISCONNECT;0;42;\r\n"
                             "20.12.26 10:01:00;RING;1;0777;0301234567;SIP0;\r\n"
                             "20.12.26 10:01:20;DISCONNECT;1;0;\r\n"));

    std::vector<std::string> seen;
    while (seen.size() < 6) {
        void* message = nullptr;
        const ULONG rc = capi.getMessage(&message);
        ASSERT_NE(rc, CAPI_MESSAGE_LOST);
        if (rc != CAPI_FETCHED) {
            ASSERT_TRUE(capiSignal.wait(20000)) << "no signal from the bridge";
            capiSignal.reset();
            continue;
        }
        // The same message is given to three decoders, and the first branch that recognises it
        // records it. A message that none of the branches takes adds nothing, and the loop goes
        // on.
        const CapiIndication in(message, capi.applId);
        const CapiCallDetails details(message);
        const CapiMessage m(message);
        USHORT plci = 0;
        if (in.kind == CapiIndication::INCOMING_CALL) {
            seen.push_back(std::string("ring ") + in.number);
        } else if (details.kind == CapiCallDetails::ANSWERED) {
            seen.push_back("answered by " + std::string(details.text.getText()));
        } else if (details.kind == CapiCallDetails::ENDED) {
            // This length comes from a message of its own, before the DISCONNECT_IND of the same
            // call, which carries just the reason.
            seen.push_back("talked " + std::to_string(details.seconds) + " s");
        } else if (m.commandWord() == CAPI_DISCONNECT_IND && m.plci(plci) && m.length() >= 12) {
            // The length test in the condition covers bytes 10 and 11, which hold the info word
            // with its low byte first: 9A 34 reads as 0x349A.
            const auto* bytes = static_cast<const BYTE*>(message);
            const USHORT info = USHORT(bytes[10] | bytes[11] << 8);
            seen.push_back(CapiCallDetails::endingOf(info) == CapiCallDetails::ANSWERED_ELSEWHERE
                               ? "ended, answered elsewhere"
                               : "ended, not taken");
        }
    }
    // The order matters as much as the texts: the answer and the length of a call must come before
    // its end, and call 0 is finished before call 1 rings.
    EXPECT_EQ(seen, (std::vector<std::string>{"ring 0123456", "answered by 21", "talked 42 s",
                                              "ended, answered elsewhere", "ring 0777",
                                              "ended, not taken"}));
    EXPECT_EQ(capi.release(), 0u);
}

} // namespace
