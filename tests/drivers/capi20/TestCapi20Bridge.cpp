// The CAPI 2.0 bridge against a remote CAPI on 127.0.0.1, through the
// module's C entries as the program calls them.
#include "DriverModule.h"
#include "RemoteCapiFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using namespace capi20test;

// GoogleTest takes ownership of the environment and runs its SetUp before the first test.
// RemoteCapi::shared is therefore set by the time a fixture below binds its server reference to
// it.
const auto* const remoteCapi = ::testing::AddGlobalTestEnvironment(new RemoteCapi);

// The environment settings are members, so they are in place before a test registers and stay
// until TearDown has released the application.
class Capi20Bridge : public ::testing::Test {
protected:
    // Loaded on first use and kept for the whole process, so the tests share one module and
    // whatever state it holds.
    static DriverModule& driver() {
        static DriverModule module(DriverModule::builtPath("capi20"));
        return module;
    }

    // The server outlives each test. Checks such as registrations().at(0) or a total count of
    // messages hold only when it starts from a reset.
    void SetUp() override { server.reset(); }

    // Runs after a failed ASSERT too, so a registration does not leak into the next test. applId
    // stays 0 where a test never registered or got no id, and then there is nothing to release.
    void TearDown() override {
        if (applId) {
            EXPECT_EQ(driver().release(applId), 0);
        }
    }

    // Registers and listens as the program does, and takes the confirmation.
    void registerAndListen(uint16_t eazMask = 0x03FF, uint16_t siMask = 0x008F,
                           uint16_t bufferSize = 40) {
        applId = driver().registerApplication(bufferSize);
        ASSERT_NE(applId, 0);
        ASSERT_EQ(driver().listen(applId, eazMask, siMask), 0);
        // Takes LISTEN_CONF off the queue, so the next message a test fetches belongs to what the
        // test itself sent.
        const auto conf = driver().next(applId);
        ASSERT_EQ(conf.code, 0);
        ASSERT_TRUE(is(conf.bytes, 0x05, 0x01)) << "expected LISTEN_CONF";
        EXPECT_EQ(le16(conf.bytes, 9), 0) << "listen info";
    }

    // A timeout or a reported loss fails the EXPECT but still returns the bytes. Check the result
    // with is() before indexing it: is() turns down anything shorter than 8 bytes.
    Bytes nextMessage() {
        auto fetched = driver().next(applId);
        EXPECT_EQ(fetched.code, 0);
        return fetched.bytes;
    }

    FakeRemoteCapi& server = RemoteCapi::shared->server;
    ScopedEnv reconnect{"RINGTRAK_RECONNECT_MAX_MS", "100"};
    // Maps EAZ 3 to 0301234567 and EAZ 5 to 4711. The call cases build on both entries, and on
    // other numbers being absent.
    ScopedEnv msnMap{"RINGTRAK_MSN_MAP", "3=0301234567,5=4711"};
    uint16_t applId = 0;
};

TEST_F(Capi20Bridge, PassesTheStacksAnswersOn) {
    server.setManufacturer("G.Diehl remote ISDN");
    server.setSerialNumber("7654321");
    // The first pair is the CAPI version and the second the driver's, as the text expected below
    // shows.
    server.setVersion(2, 0, 4, 2);
    EXPECT_NE(driver().installed(), 0);
    char text[64];
    EXPECT_EQ(driver().getManufacturer(text), 0);
    EXPECT_STREQ(text, "G.Diehl remote ISDN");
    EXPECT_EQ(driver().getSerialNumber(text), 0);
    EXPECT_STREQ(text, "7654321");
    EXPECT_EQ(driver().getVersion(text), 0);
    EXPECT_STREQ(text, "CAPI 2.0, driver 4.2");
}

// In a process of its own: libcapi20 decides once whether it reaches a CAPI.
TEST_F(Capi20Bridge, WithoutARemoteTheLineSaysNoDeviceAndKeepsTrying) {
    // The threadsafe style starts the test program again for the child instead of only forking, so
    // the child does not inherit a libcapi20 that has already reached the shared server. The child
    // runs the environment's SetUp as well, which is why the statement has to point HOME elsewhere
    // before its first driver call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir nowhere;
            FakeRemoteCapi closed;
            closed.stop();
            closed.writeConfig(nowhere.path());
            setenv("HOME", nowhere.path().c_str(), 1);
            const uint16_t id = driver().installed() ? driver().registerApplication() : 0;
            const bool said = id && driver().waitForLineState(id, 5);
            const bool retrying = said && le16(driver().lineStates.back(), 13) > 0;
            // Released before the exit: the driver's thread would go on
            // signalling into this file's statics while exit destroys them.
            if (id)
                driver().release(id);
            std::exit(retrying ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Capi20Bridge, ARemoteThatComesLaterIsTakenAndSaidSo) {
    server.stop();
    applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    // State 5 is the line without a device. The id was not 0 all the same: registering with the
    // driver does not depend on the remote being there.
    ASSERT_TRUE(driver().waitForLineState(applId, 5));
    server.start();
    // The third argument is the number of states fetched so far, so the wait concerns a state that
    // comes after the outage was reported.
    ASSERT_TRUE(driver().waitForLineState(applId, 1, driver().lineStates.size()));
    ASSERT_TRUE(server.waitForRegistrations(1));
    ASSERT_EQ(driver().listen(applId, 0x03FF), 0);
    const auto conf = driver().next(applId);
    ASSERT_EQ(conf.code, 0);
    EXPECT_TRUE(is(conf.bytes, 0x05, 0x01)) << "expected LISTEN_CONF";
}

TEST_F(Capi20Bridge, RegistrationReachesTheServer) {
    applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    // A valid id does not prove that the remote was reached, so the test waits for the server's
    // side before reading the registration.
    ASSERT_TRUE(server.waitForRegistrations(1));
    const auto r = server.registrations().at(0);
    EXPECT_EQ(r.maxLogicalConnections, 2);
    EXPECT_EQ(r.maxBDataBlocks, 7) << "CAPI 2.0 allows at most 7 data blocks";
    EXPECT_EQ(r.maxBDataLen, 2048);
}

TEST_F(Capi20Bridge, ARegistrationTheStackRefusesIsSaidSoAndNotRetried) {
    server.refuseRegistrations(true);
    applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    // State 6 is a refusal. Bytes 13 and 14 hold the seconds to the next try: 0 here, but above 0
    // in state 5, where the driver keeps trying.
    ASSERT_TRUE(driver().waitForLineState(applId, 6));
    EXPECT_EQ(le16(driver().lineStates.back(), 13), 0) << "no next try";
}

// One listen call and the requests it should cause. expectedControllers is compared in order, and
// expectCalls false means that the requests must carry an empty CIP mask.
struct ListenCase {
    const char* name;
    const char* controllerSetting; // "" for unset
    uint16_t controllersOfStack;
    uint16_t eazMask;
    std::vector<uint32_t> expectedControllers;
    bool expectCalls;
};

// Reports name a case by its name, not by its bytes.
void PrintTo(const ListenCase& c, std::ostream* os) {
    *os << c.name;
}

class Capi20Listen : public Capi20Bridge, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(Capi20Listen, BecomesACapi20ListenPerController) {
    const ListenCase& c = GetParam();
    // Holds the setting only for cases that have one, and until the end of the test body. It must
    // be set before registerAndListen for the driver to see it.
    std::optional<ScopedEnv> controller;
    if (*c.controllerSetting)
        controller.emplace("RINGTRAK_CAPI20_CONTROLLER", c.controllerSetting);
    server.setControllers(c.controllersOfStack);
    registerAndListen(c.eazMask);

    const auto all = server.messages();
    std::vector<uint32_t> controllers;
    for (const Bytes& m : all) {
        ASSERT_TRUE(is(m, 0x05, 0x80)) << "only listen requests reach the stack";
        // 8 bytes of header, four dwords (controller, info mask, CIP mask, second CIP mask) and
        // two empty structures of one byte: 8 + 16 + 2 = 26.
        ASSERT_EQ(m.size(), 26u);
        controllers.push_back(le32(m, 8));
        // Bit n stands for CIP value n, so CIP 16 is tested as 1u << 16.
        const uint32_t cipMask = le32(m, 16);
        if (c.expectCalls) {
            // Speech, 3.1 kHz audio, telephony, fax G2/3, digital data.
            for (int cip : {1, 2, 3, 4, 16, 17})
                EXPECT_TRUE(cipMask & (1u << cip)) << "CIP " << cip;
            EXPECT_FALSE(cipMask & 1u) << "CIP bit 0 would ask for every service";
            EXPECT_NE(le32(m, 12), 0u) << "info mask";
        } else {
            EXPECT_EQ(cipMask, 0u) << "an empty EAZ mask stops listening";
        }
        EXPECT_EQ(le32(m, 20), 0u);
    }
    // Also proves one request per controller: with two controllers and no setting the list must be
    // exactly 1, 2, and a repeated request would fail.
    EXPECT_EQ(controllers, c.expectedControllers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Capi20Listen,
    ::testing::Values(ListenCase{"EveryController", "", 2, 0x0203, {1, 2}, true},
                      ListenCase{"ChosenController", "2", 3, 0x0001, {2}, true},
                      ListenCase{"EmptyEazMaskStops", "", 1, 0x0000, {1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// calling is the content of the calling number structure, octet 3 included. With passedOn false
// the test returns early, so eaz and serviceIndicator are not compared.
struct CallCase {
    const char* name;
    uint16_t cip;
    std::string called;
    Bytes calling;
    uint16_t eazMask;
    uint16_t siMask;
    bool passedOn;
    char eaz;
    uint8_t serviceIndicator;
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class Capi20Call : public Capi20Bridge, public ::testing::WithParamInterface<CallCase> {};

TEST_P(Capi20Call, IsIgnoredAndPassedOnAsCapi11ConnectInd) {
    const CallCase& c = GetParam();
    registerAndListen(c.eazMask, c.siMask);
    const uint32_t plci = 0x0201; // PLCI 2 on controller 1
    ASSERT_TRUE(server.send(connectInd(0x4321, plci, c.cip, c.called, c.calling)));
    // A call every case listens to, so "not passed on" is seen as the next
    // message being this one.
    const uint32_t sentinelPlci = 0x0301;
    // It has to pass the narrowest masks of the cases: its number maps to EAZ 3, which is bit 3 of
    // 0x0008, and CIP 16 gives service 1, which is bit 1 of 0x0002.
    ASSERT_TRUE(server.send(connectInd(0x4322, sentinelPlci, 16, "0301234567", {0x81, '9'})));

    ASSERT_TRUE(
        server.waitForMessages([](const auto& all) { return countOf(all, 0x02, 0x83) == 2; }));
    const auto all = server.messages();
    // The listen request comes before both responses, so the last but one message answers the call
    // under test and the last one the sentinel.
    const Bytes resp = all.at(all.size() - 2);
    ASSERT_TRUE(is(resp, 0x02, 0x83));
    // 8 bytes of header, 4 of PLCI, 2 of Reject and five empty structures of one byte each.
    EXPECT_EQ(resp.size(), 19u);
    EXPECT_EQ(le16(resp, 6), 0x4321) << "the response keeps the indication's number";
    EXPECT_EQ(le32(resp, 8), plci);
    EXPECT_EQ(le16(resp, 12), 1) << "Reject 1: ignore, others may take the call";

    Bytes m = nextMessage();
    ASSERT_TRUE(is(m, 0x02, 0x02)) << "expected CONNECT_IND";
    if (!c.passedOn) {
        EXPECT_EQ(le16(m, 8), uint16_t(sentinelPlci)) << "the call should not be passed on";
        return;
    }
    EXPECT_EQ(le16(m, 0), m.size());
    EXPECT_EQ(le16(m, 2), applId);
    // CAPI 1.1 has a word for the PLCI, so only the low half of the dword is left to compare.
    EXPECT_EQ(le16(m, 8), uint16_t(plci));
    EXPECT_EQ(m[10], 0) << "controller 1 is the first, 0, in CAPI 1.1";
    EXPECT_EQ(m[11], c.serviceIndicator);
    EXPECT_EQ(m[13], uint8_t(c.eaz));
    Bytes calling(m.begin() + 15, m.end());
    // Byte 14 is the length of the calling number and the rest of the message its content. For
    // NumberWith3a that is 9 bytes, 24 in all.
    EXPECT_EQ(m[14], calling.size());
    EXPECT_EQ(calling, c.calling) << "the calling number as the network sent it";
    EXPECT_EQ(le16(nextMessage(), 8), uint16_t(sentinelPlci));
}

// EAZ and service are checked separately. 4711 gives EAZ 5, but mask 0x0008 has only bit 3; CIP 2
// gives service 7, but mask 0x0002 has only bit 1. 1234567 matches the end of the entry
// 0301234567, while 999888 matches none and falls back to its last digit, 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capi20Call,
    ::testing::Values(
        CallCase{"NumberWithOctet3a", 16, "0301234567", NumberWith3a, 0x03FF, 0x008F, true, '3', 1},
        CallCase{"Anonymous", 1, "4711", {}, 0x03FF, 0x008F, true, '5', 1},
        CallCase{"BareMsnMatchesEntryWithAreaCode",
                 16,
                 "1234567",
                 {0x81, '1'},
                 0x03FF,
                 0x008F,
                 true,
                 '3',
                 1},
        CallCase{
            "UnknownMsnGivesLastDigit", 4, "999888", {0x81, '1'}, 0x03FF, 0x008F, true, '8', 2},
        CallCase{"EazNotListenedTo", 16, "4711", {0x81, '1'}, 0x0008, 0x008F, false, '5', 1},
        CallCase{
            "ServiceNotListenedTo", 2, "0301234567", {0x81, '1'}, 0x03FF, 0x0002, false, '3', 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capi20Bridge, AnswersDisconnectAndInfoAndPassesThemOn) {
    registerAndListen();
    const uint32_t plci = 0x0101;
    ASSERT_TRUE(server.send(connectInd(1, plci, 16, "4711", {0x81, '1', '2'})));
    Bytes alerting = indication(0x08, 2, plci);
    alerting.insert(alerting.end(), {0x01, 0x80, 0});
    ASSERT_TRUE(server.send(alerting));
    Bytes display = indication(0x08, 3, plci);
    display.insert(display.end(), {0x28, 0x00, 2, 'H', 'i'});
    ASSERT_TRUE(server.send(display));
    // No CONNECT_IND came for this PLCI. The stack must still get its response, but the
    // application must not hear of the end.
    Bytes otherCall = indication(0x04, 4, 0x0201);
    otherCall.insert(otherCall.end(), {0x04, 0x33});
    ASSERT_TRUE(server.send(otherCall));
    Bytes hangUp = indication(0x04, 5, plci);
    hangUp.insert(hangUp.end(), {0x90, 0x34});
    ASSERT_TRUE(server.send(hangUp));

    ASSERT_TRUE(server.waitForMessages([](const auto& all) {
        return countOf(all, 0x04, 0x83) == 2 && countOf(all, 0x08, 0x83) == 2;
    }));
    for (const Bytes& m : server.messages()) {
        if (is(m, 0x04, 0x83) || is(m, 0x08, 0x83)) {
            EXPECT_EQ(m.size(), 12u);
            // A response carries the number of its indication, and number 4 was the end of the
            // other call.
            const uint32_t expected = le16(m, 6) == 4 ? 0x0201 : plci;
            EXPECT_EQ(le32(m, 8), expected) << "response " << le16(m, 6);
        }
    }

    ASSERT_TRUE(is(nextMessage(), 0x02, 0x02));
    const Bytes info = nextMessage();
    ASSERT_TRUE(is(info, 0x07, 0x02)) << "display as CAPI 1.1 INFO_IND; no alerting";
    // Length 15 is 8 bytes of header, PLCI and info number of 2 each, and a structure of 1 + 2
    // bytes. The message number is copied from the result because the test does not prescribe it.
    EXPECT_EQ(info, (Bytes{15, 0, uint8_t(applId), 0, 0x07, 0x02, info[6], info[7], 0x01, 0x01,
                           0x28, 0x00, 2, 'H', 'i'}));
    const Bytes disconnect = nextMessage();
    ASSERT_TRUE(is(disconnect, 0x04, 0x02)) << "only the call the application saw";
    EXPECT_EQ(le16(disconnect, 0), 12);
    EXPECT_EQ(le16(disconnect, 8), 0x0101);
    EXPECT_EQ(le16(disconnect, 10), 0x3490);

    // The application's responses are taken and not sent again: the next
    // thing the stack hears is the new listen request.
    const size_t before = server.messages().size();
    uint8_t resp[10] = {10,   0,   uint8_t(applId), 0, 0x04, 0x03, disconnect[6], disconnect[7],
                        0x01, 0x01};
    EXPECT_EQ(driver().putMessage(applId, resp), 0);
    // The same ten bytes now serve as an INFO_RESP, since only the command byte differs.
    resp[4] = 0x07;
    EXPECT_EQ(driver().putMessage(applId, resp), 0);
    ASSERT_EQ(driver().listen(applId, 0x0001), 0);
    ASSERT_TRUE(server.waitForMessages([&](const auto& all) { return all.size() > before; }));
    // The index is the count taken before the responses, so a response forwarded to the stack
    // would stand here in place of the listen request.
    EXPECT_TRUE(is(server.messages().at(before), 0x05, 0x80));
}

// How a call ended reaches the program as the stack said it: another
// terminal answered (cause 26, 0x349A), the caller gave up (0x3490), busy;
// an end without a reason says nothing. Ends of calls the program never saw,
// and a second end of one call, are answered and not passed on.
TEST_F(Capi20Bridge, HandsTheReasonOfAnEndOn) {
    registerAndListen();
    struct Case {
        uint32_t plci;
        std::optional<uint16_t> reason; // none: a DISCONNECT_IND without its reason word
        uint16_t info;
    } cases[] = {
        {0x0101, 0x349A, 0x349A},
        {0x0201, 0x3490, 0x3490},
        {0x0301, 0x3491, 0x3491},
        {0x0401, std::nullopt, 0x0000},
    };
    uint16_t number = 1;
    for (const Case& c : cases)
        ASSERT_TRUE(server.send(connectInd(number++, c.plci, 16, "4711", {0x81, '1'})));
    // An end for a PLCI that never rang, sent while the other calls are open.
    Bytes stray = indication(0x04, number++, 0x0901);
    stray.insert(stray.end(), {0x9A, 0x34});
    ASSERT_TRUE(server.send(stray));
    for (const Case& c : cases) {
        Bytes hangUp = indication(0x04, number++, c.plci);
        if (c.reason)
            hangUp.insert(hangUp.end(), {uint8_t(*c.reason), uint8_t(*c.reason >> 8)});
        ASSERT_TRUE(server.send(hangUp));
    }
    Bytes again = indication(0x04, number++, cases[0].plci);
    again.insert(again.end(), {0x90, 0x34});
    ASSERT_TRUE(server.send(again));
    // Four ends with a ring, the stray and the repeated one make six responses.
    ASSERT_TRUE(server.waitForMessages(
        [&](const auto& all) { return countOf(all, 0x04, 0x83) == std::size(cases) + 2; }));

    // Every call was sent before the first end, so all the rings are queued ahead of the ends.
    for (const Case& c : cases) {
        const Bytes ring = nextMessage();
        ASSERT_TRUE(is(ring, 0x02, 0x02));
        EXPECT_EQ(le16(ring, 8), uint16_t(c.plci));
    }
    for (const Case& c : cases) {
        const Bytes end = nextMessage();
        ASSERT_TRUE(is(end, 0x04, 0x02)) << std::hex << c.plci;
        EXPECT_EQ(end.size(), 12u);
        EXPECT_EQ(le16(end, 8), uint16_t(c.plci));
        EXPECT_EQ(le16(end, 10), c.info) << std::hex << c.plci;
    }
    // 0x1006 is an empty queue. The wait of a second gives a wrongly passed end time to show up; a
    // loss would be 0x1007.
    EXPECT_EQ(driver().next(applId, std::chrono::seconds(1)).code, 0x1006)
        << "nothing for the stray end nor the second one";
}

TEST_F(Capi20Bridge, QueueOverflowIsOneLostResult) {
    registerAndListen(0x03FF, 0x008F, 4); // room for four messages
    const unsigned before = DriverModule::signals();
    // The PLCIs run from 0x0101 to 0x0601, so their high byte numbers the calls from 1 to 6.
    for (uint16_t i = 0; i < 6; ++i)
        ASSERT_TRUE(server.send(connectInd(i, 0x0101 + (i << 8), 16, "4711", {0x81, '1'})));
    // All six calls signal, including the two that find no room, so reading starts only after the
    // overflow has happened.
    ASSERT_TRUE(DriverModule::waitForSignals(before + 6));

    void* message = nullptr;
    // The loss is reported first and once, ahead of the messages that were kept.
    EXPECT_EQ(driver().getMessage(applId, &message), 0x1007);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(driver().getMessage(applId, &message), 0) << i;
        // Byte 9 is the high byte of the PLCI. Seeing 1 to 4 means the oldest calls were kept and
        // calls 5 and 6 were dropped.
        EXPECT_EQ(static_cast<uint8_t*>(message)[9], 1 + i) << "queue order";
    }
    EXPECT_EQ(driver().getMessage(applId, &message), 0x1006);
}

TEST_F(Capi20Bridge, SurvivesARestartOfTheRemote) {
    registerAndListen(0x03FF);
    ASSERT_TRUE(server.waitForRegistrations(1));
    server.stop();
    // Takes the one loss that the outage leaves in the queue; otherwise it would stand before the
    // call fetched below.
    EXPECT_EQ(driver().next(applId).code, 0x1007);

    server.start();
    ASSERT_TRUE(server.waitForRegistrations(2)) << "the bridge registers again";
    // The second request is the bridge's own, as the test calls listen only once. Its confirmation
    // must not reach the application, or the next fetch would return that instead of the call.
    ASSERT_TRUE(server.waitForMessages([](const auto& all) {
        return countOf(all, 0x05, 0x80) == 2;
    })) << "and listens again";
    ASSERT_TRUE(server.send(connectInd(9, 0x0101, 16, "4711", NumberWith3a)));
    const Bytes m = nextMessage();
    ASSERT_TRUE(is(m, 0x02, 0x02)) << "the outage is one lost result, nothing else";
    EXPECT_EQ(Bytes(m.begin() + 15, m.end()), NumberWith3a);
    void* none = nullptr;
    EXPECT_EQ(driver().getMessage(applId, &none), 0x1006);
}

} // namespace
