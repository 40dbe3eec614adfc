// The call monitor bridge against a router's call monitor on 127.0.0.1,
// through the module's C entries as the program calls them.
#include "support/FakeCallMonitor.h"
#include "tests/drivers/capi20/DriverModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

// The low byte comes first, so the bytes 0x90 0x34 give 0x3490. The caller must already know that
// m holds at least at + 2 bytes.
uint16_t le16(const Bytes& m, size_t at) {
    return uint16_t(m[at] | m[at + 1] << 8);
}

// The size test has to come first: nextMessage() returns no bytes when a fetch fails, and the test
// then reads as false instead of indexing into an empty vector.
bool is(const Bytes& m, uint8_t command, uint8_t subcommand) {
    return m.size() >= 8 && m[4] == command && m[5] == subcommand;
}

// The number as CONNECT_IND carries it after the length byte: 0x81, then the digits, so "0123"
// gives five bytes. A withheld number gives no bytes, not a lone 0x81.
Bytes calling(const std::string& digits) {
    Bytes b;
    if (!digits.empty()) {
        b.push_back(0x81);
        b.insert(b.end(), digits.begin(), digits.end());
    }
    return b;
}

const std::string Date = "20.12.26 10:00:00;";
// Its own number 4711 maps to EAZ 5, bit 0x0020 of the listen mask, so it passes under both masks
// that the table uses.
const std::string Sentinel = Date + "RING;99;999;4711;SIP0;\n";

class CallMonitorBridge : public ::testing::Test {
protected:
    // Loaded on first use and shared by the tests that call driver(). Held messages and line
    // states stay in the object until registerApplication() clears them, so a test has to register
    // before it looks at either.
    static DriverModule& driver() {
        static DriverModule module(DriverModule::builtPath("callmonitor"));
        return module;
    }

    // A non-zero applId means a registration with driver() is still open. A test that releases by
    // itself, or registers with another module, must set applId back to 0 or this release is
    // refused.
    void TearDown() override {
        if (applId) {
            EXPECT_EQ(driver().release(applId), 0);
        }
    }

    // Leaves the queue just past LISTEN_CONF, so the next fetch belongs to what the test sends.
    // The default mask has bits 0 to 9 set, one for each EAZ digit. A failed ASSERT ends this
    // helper but not the test that called it.
    void registerAndListen(DriverModule& module, uint16_t eazMask = 0x03FF) {
        applId = module.registerApplication();
        ASSERT_NE(applId, 0);
        ASSERT_EQ(module.listen(applId, eazMask), 0);
        const auto conf = module.next(applId);
        ASSERT_EQ(conf.code, 0);
        ASSERT_TRUE(is(conf.bytes, 0x05, 0x01)) << "expected LISTEN_CONF";
        // Lines are sent to a connected client, so a test must not send before the bridge has
        // reached the monitor.
        ASSERT_TRUE(monitor.waitForConnections(1));
    }

    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a failed fetch the bytes are empty and the caller's own is() check fails too.
    Bytes nextMessage() {
        auto fetched = driver().next(applId);
        EXPECT_EQ(fetched.code, 0);
        return fetched.bytes;
    }

    // The number is a length byte at 14 with its content from 15 on. For "0123" the content is
    // 0x81 and four digits, so byte 14 is 5 and the message has 20 bytes; for a withheld number
    // byte 14 is 0 and the message ends after 15. The EAZ at 13 is the character, not its value.
    void expectRing(const Bytes& m, const std::string& digits, char eaz) {
        ASSERT_TRUE(is(m, 0x02, 0x02)) << "expected CONNECT_IND";
        EXPECT_EQ(le16(m, 0), m.size());
        EXPECT_EQ(le16(m, 2), applId);
        EXPECT_NE(le16(m, 8), 0) << "PLCI";
        EXPECT_EQ(m[11], 1) << "telephony";
        EXPECT_EQ(m[13], uint8_t(eaz));
        EXPECT_EQ(m[14], m.size() - 15);
        EXPECT_EQ(Bytes(m.begin() + 15, m.end()), calling(digits));
    }

    // Must be declared before port, whose initialiser asks it for the port number. Members are
    // destroyed in reverse, so the environment is restored before the monitor goes.
    FakeCallMonitor monitor;
    ScopedEnv host{"RINGTRAK_CALLMONITOR_HOST", "127.0.0.1"};
    ScopedEnv port{"RINGTRAK_CALLMONITOR_PORT", std::to_string(monitor.port())};
    ScopedEnv reconnect{"RINGTRAK_RECONNECT_MAX_MS", "100"};
    // One entry has an area code and one is bare. 4711 matches entry 5 exactly; 1234567 is the end
    // of 0301234567 and gives 3; 999888 matches neither, so its last digit 8 is expected.
    ScopedEnv msnMap{"RINGTRAK_MSN_MAP", "3=0301234567,5=4711"};
    uint16_t applId = 0;
};

// One message the bridge should deliver; kind decides which other fields are compared. For Ended,
// digits is compared as well and has to stay empty, since that message carries no extension.
struct Expected {
    enum { Ring, Disconnect, Answered, Ended } kind;
    std::string digits; // Ring: the caller; Answered: the extension
    char eaz;           // Ring
    // Counts the rings passed on so far, from 0, and is not the router's call number: in the case
    // with two calls, router call 2 is ring 1.
    size_t ofRing;      // the others: the index of the ring they belong to
    uint32_t value = 0; // Disconnect: the info word; Ended: the seconds
};

// Puts the low half first, so 2A 00 00 00 gives 42. The high half is widened to uint32_t before
// the shift; as a promoted int, a half of 0x8000 or more would not fit after moving up 16 bits.
uint32_t le32(const Bytes& m, size_t at) {
    return uint32_t(le16(m, at)) | uint32_t(le16(m, at + 2)) << 16;
}

constexpr uint16_t Missed = 0x3490;            // normal clearing, nobody answered
constexpr uint16_t AnsweredElsewhere = 0x349A; // non-selected user clearing
// Expected when the router's duration is negative or does not fit, as with -5 and 4294967296. The
// value one below this marker, 4294967294, is passed on as a real duration.
constexpr uint32_t UnknownLength = 0xFFFFFFFF;

struct LineCase {
    const char* name;
    // A chunk need not be a whole line: LineInPieces spreads one line over four sends and even
    // parts the \r from the \n.
    std::vector<std::string> chunks; // sent one after another
    std::vector<Expected> expected;
    // Bit n stands for EAZ n, so 0x0020 lets EAZ 5 through and holds back the 8 that 999888 gives.
    uint16_t eazMask = 0x03FF;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CallMonitorLines : public CallMonitorBridge,
                         public ::testing::WithParamInterface<LineCase> {};

// Sends the whole case before fetching anything, then compares the messages one by one in the
// order of the table.
TEST_P(CallMonitorLines, BecomeCapi11Indications) {
    const LineCase& c = GetParam();
    registerAndListen(driver(), c.eazMask);
    for (const auto& chunk : c.chunks)
        ASSERT_TRUE(monitor.send(chunk));
    ASSERT_TRUE(monitor.send(Sentinel));

    // The bridge chooses the PLCIs, so they are learnt from the rings, and later messages are tied
    // to their call by index. at() throws if a case names a ring that has not come yet.
    std::vector<uint16_t> ringPlcis;
    for (const Expected& e : c.expected) {
        const Bytes m = nextMessage();
        if (e.kind == Expected::Ring) {
            expectRing(m, e.digits, e.eaz);
            ringPlcis.push_back(le16(m, 8));
        } else if (e.kind == Expected::Disconnect) {
            ASSERT_TRUE(is(m, 0x04, 0x02)) << "expected DISCONNECT_IND";
            // Eight header bytes, two for the PLCI and two for the info word.
            EXPECT_EQ(m.size(), 12u);
            EXPECT_EQ(le16(m, 8), ringPlcis.at(e.ofRing));
            EXPECT_EQ(le16(m, 10), e.value) << "info";
        } else {
            // Line state indications share the bytes 0xFF 0x02, so the four letters at 8 tell the
            // two apart. The size is tested before the letters are read; 20 bytes is the fixed
            // part, up to and including the extension's length byte at 19.
            ASSERT_TRUE(is(m, 0xFF, 0x02) && m.size() >= 20 &&
                        std::string(m.begin() + 8, m.begin() + 12) == "RTCD")
                << "expected a call details indication";
            EXPECT_EQ(le16(m, 0), m.size());
            EXPECT_EQ(le16(m, 12), ringPlcis.at(e.ofRing));
            EXPECT_EQ(m[14], e.kind == Expected::Answered ? 1 : 2) << "kind";
            // An Answered message has to carry zero seconds, as the length is not known until the
            // call ends.
            EXPECT_EQ(le32(m, 15), e.kind == Expected::Ended ? e.value : 0) << "seconds";
            ASSERT_EQ(m[19], m.size() - 20);
            EXPECT_EQ(std::string(m.begin() + 20, m.end()), e.digits) << "extension";
        }
    }
    // Shows that nothing extra was delivered: a surplus message would be fetched here in place of
    // the sentinel's ring. Cases that expect nothing therefore need no timeout.
    expectRing(nextMessage(), "999", '5');
}

// 64 KiB without a line end. The case that uses it also sends a line with 1024 filler bytes, and
// the ordinary ring after both must still come through.
const std::string LongLine(64 * 1024, 'A');

// In CallConnectDisconnect the outgoing call 1, the unknown call 7 and the repeated end of call 2
// yield nothing. In BadEndsNeverGiveASecondOutcome a second CONNECT is ignored, and -5 ends call 1
// with an unknown length, so the later 3 seconds are ignored. An unanswered call is missed
// whatever its duration says, while an extension of 40 characters or with an escape character is
// reported as empty. One garbage string is given its length, 6, because it contains a zero byte.
// GoogleTest needs the case names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallMonitorLines,
    ::testing::Values(
        LineCase{"RingCrLf",
                 {Date + "RING;0;0123456;4711;SIP0;\r\n"},
                 {{Expected::Ring, "0123456", '5', 0}}},
        LineCase{"RingLfWithHashSuffix",
                 {Date + "RING;0;0123456#;0301234567#;ISDN;\n"},
                 {{Expected::Ring, "0123456", '3', 0}}},
        LineCase{"Withheld", {Date + "RING;0;;4711;SIP0;\n"}, {{Expected::Ring, "", '5', 0}}},
        LineCase{"BareOwnNumberMatchesEntryWithAreaCode",
                 {Date + "RING;0;0123;1234567;POTS;\n"},
                 {{Expected::Ring, "0123", '3', 0}}},
        LineCase{"UnknownOwnNumberGivesLastDigit",
                 {Date + "RING;0;0123;999888;POTS;\n"},
                 {{Expected::Ring, "0123", '8', 0}}},
        LineCase{"EazNotListenedTo", {Date + "RING;0;0123;999888;POTS;\n"}, {}, 0x0020},
        LineCase{"LineInPieces",
                 {Date + "RI", "NG;0;01", "23;4711;SIP0;\r", "\n"},
                 {{Expected::Ring, "0123", '5', 0}}},
        LineCase{"CallConnectDisconnect",
                 {Date + "CALL;1;10;4711;0987654;SIP0;\n", Date + "CONNECT;1;10;0987654;\n",
                  Date + "DISCONNECT;1;30;\n", Date + "RING;2;0123;4711;SIP0;\n",
                  Date + "CONNECT;2;11;0123;\n", Date + "DISCONNECT;7;5;\n",
                  Date + "DISCONNECT;2;42;\n", Date + "DISCONNECT;2;42;\n"},
                 {{Expected::Ring, "0123", '5', 0},
                  {Expected::Answered, "11", 0, 0},
                  {Expected::Ended, "", 0, 0, 42},
                  {Expected::Disconnect, "", 0, 0, AnsweredElsewhere}}},
        LineCase{"RingThenDisconnectIsMissed",
                 {Date + "RING;1;0123;4711;SIP0;\n", Date + "DISCONNECT;1;0;\n"},
                 {{Expected::Ring, "0123", '5', 0}, {Expected::Disconnect, "", 0, 0, Missed}}},
        LineCase{"AnsweredOnAnExtensionOfOneOfTwoCalls",
                 {Date + "RING;1;0123;4711;SIP0;\n", Date + "RING;2;0456;0301234567;SIP0;\n",
                  Date + "CONNECT;2;SIP1;0456;\n", Date + "DISCONNECT;1;0;\n",
                  Date + "DISCONNECT;2;75;\r\n"},
                 {{Expected::Ring, "0123", '5', 0},
                  {Expected::Ring, "0456", '3', 0},
                  {Expected::Answered, "SIP1", 0, 1},
                  {Expected::Disconnect, "", 0, 0, Missed},
                  {Expected::Ended, "", 0, 1, 75},
                  {Expected::Disconnect, "", 0, 1, AnsweredElsewhere}}},
        LineCase{"BadEndsNeverGiveASecondOutcome",
                 {Date + "CONNECT;9;10;0123;\n", Date + "DISCONNECT;8;5;\n",
                  Date + "RING;1;0123;4711;SIP0;\n", Date + "CONNECT;1;10;0123;\n",
                  Date + "CONNECT;1;11;0123;\n", Date + "DISCONNECT;1;-5;\n",
                  Date + "DISCONNECT;1;3;\n", Date + "CONNECT;1;12;0123;\n",
                  Date + "RING;2;0456;4711;SIP0;\n", Date + "DISCONNECT;2;99999999999999999999;\n",
                  Date + "DISCONNECT;2;0;\n", Date + "RING;3;0789;4711;SIP0;\n",
                  Date + "CONNECT;3;" + std::string(40, '7') + ";0789;\n",
                  Date + "DISCONNECT;3;4294967296;\n", Date + "RING;4;0111;4711;SIP0;\n",
                  Date + "CONNECT;4;\x1b[2J;0111;\n", Date + "DISCONNECT;4;4294967294;\n"},
                 {{Expected::Ring, "0123", '5', 0},
                  {Expected::Answered, "10", 0, 0},
                  {Expected::Ended, "", 0, 0, UnknownLength},
                  {Expected::Disconnect, "", 0, 0, AnsweredElsewhere},
                  {Expected::Ring, "0456", '5', 0},
                  {Expected::Disconnect, "", 0, 1, Missed},
                  {Expected::Ring, "0789", '5', 0},
                  {Expected::Answered, "", 0, 2},
                  {Expected::Ended, "", 0, 2, UnknownLength},
                  {Expected::Disconnect, "", 0, 2, AnsweredElsewhere},
                  {Expected::Ring, "0111", '5', 0},
                  {Expected::Answered, "", 0, 3},
                  {Expected::Ended, "", 0, 3, 4294967294u},
                  {Expected::Disconnect, "", 0, 3, AnsweredElsewhere}}},
        LineCase{"CallsNotPassedOnSayNothingMore",
                 {Date + "RING;0;0123;999888;POTS;\n", Date + "CONNECT;0;10;0123;\n",
                  Date + "DISCONNECT;0;5;\n"},
                 {},
                 0x0020},
        LineCase{"GarbageIsDropped",
                 {"garbage\n", ";;;;\n", "\n", std::string("\x01\x02\xff\0;\n", 6),
                  Date + "RING;x;0123;4711;SIP0;\n", Date + "HANGUP;1;\n",
                  Date + "RING;1;01a3;4711;SIP0;\n", Date + "RING;1\n",
                  "yesterday;RING;1;0123;4711;\n"},
                 {}},
        LineCase{"OverlongLinesAreDropped",
                 {Date + "RING;3;0123;4711;" + LongLine + ";\n",
                  Date + "RING;4;0123;4711;" + std::string(1024, 'B') + "\n",
                  Date + "RING;5;0456;4711;SIP0;\n"},
                 {{Expected::Ring, "0456", '5', 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection counts are totals since the monitor was made, so the first connection is 1, the
// one after the drop 2 and the one after the restart 3.
TEST_F(CallMonitorBridge, ReconnectsAfterADropAndARestart) {
    registerAndListen(driver());
    ASSERT_TRUE(monitor.send(Date + "RING;3;0123;4711;SIP0;\n"));
    expectRing(nextMessage(), "0123", '5');

    monitor.dropClient();
    // The loss is queued like a message and has to be fetched before the ring that follows it.
    EXPECT_EQ(driver().next(applId).code, 0x1007);
    ASSERT_TRUE(monitor.waitForConnections(2));
    // The call from before the drop is gone: its end means nothing now.
    ASSERT_TRUE(monitor.send(Date + "DISCONNECT;3;12;\n" + Date + "RING;4;0456;4711;SIP0;\n"));
    expectRing(nextMessage(), "0456", '5');

    monitor.stop();
    EXPECT_EQ(driver().next(applId).code, 0x1007);
    // The port variable still holds the number from the fixture's construction, so the monitor has
    // to come back on that port.
    monitor.start();
    ASSERT_TRUE(monitor.waitForConnections(3));
    ASSERT_TRUE(monitor.send(Sentinel));
    // However many attempts failed while it was away: one lost result.
    expectRing(nextMessage(), "999", '5');
}

// Reads a length byte and that many characters, and moves at past both. With 3 'a' 'b' 'c' 0, the
// first call gives "abc" and leaves at on 4; the second gives an empty text and leaves it on 5.
std::string structAt(const Bytes& m, size_t& at) {
    const size_t n = m.at(at);
    std::string text(m.begin() + std::ptrdiff_t(at + 1), m.begin() + std::ptrdiff_t(at + 1 + n));
    at += 1 + n;
    return text;
}

// "state what (reason) next-try" of a line state indication.
std::string lineState(const Bytes& m) {
    // The texts start after the state byte at 12 and the 16-bit next-try value at 13. They are
    // read in separate statements because each call moves at, and the operands of one + expression
    // have no fixed order.
    size_t at = 15;
    const std::string what = structAt(m, at);
    const std::string reason = structAt(m, at);
    return std::to_string(m.at(12)) + " " + what + " (" + reason + ") " +
           (le16(m, 13) ? "retry" : "none");
}

TEST_F(CallMonitorBridge, WithoutAHostTheLineSaysItIsNotSetUp) {
    // An earlier test may have loaded the shared module already, so the missing host has to be
    // noticed without loading it again.
    ScopedEnv noHost("RINGTRAK_CALLMONITOR_HOST", nullptr);
    EXPECT_NE(driver().installed(), 0);
    // Registers without listening or waiting for a connection, since none can come; the line state
    // has to arrive from registration alone.
    applId = driver().registerApplication();
    ASSERT_NE(applId, 0);
    ASSERT_TRUE(driver().waitForLineState(applId, 4));
    EXPECT_EQ(lineState(driver().lineStates.back()), "4 router (no host set) none");
    char text[64];
    EXPECT_EQ(driver().getManufacturer(text), 0);
    EXPECT_STREQ(text, "RingTrak call monitor bridge");
}

TEST_F(CallMonitorBridge, TheLineSaysWhenTheRouterGoesAndComesBack) {
    registerAndListen(driver());
    const std::string router = "router 127.0.0.1:" + std::to_string(monitor.port());
    ASSERT_TRUE(driver().waitForLineState(applId, 1));
    // Taken before the stop, so that accepted + 1 is the first connection after the restart.
    const size_t accepted = monitor.connections();
    monitor.stop();
    // Skips the states seen so far. With the first state 1 at index 0, from is 1; searching from 0
    // would let the later wait for state 1 succeed at once on the old report.
    size_t from = driver().lineStates.size();
    ASSERT_TRUE(driver().waitForLineState(applId, 3, from));
    monitor.start();
    ASSERT_TRUE(driver().waitForLineState(applId, 1, from));
    ASSERT_TRUE(monitor.waitForConnections(accepted + 1));
    // The waits above met this result while looking for line states and put it aside; next() hands
    // out such held results before it fetches new ones.
    EXPECT_EQ(driver().next(applId).code, 0x1007);
    ASSERT_TRUE(monitor.send(Sentinel));
    expectRing(nextMessage(), "999", '5');

    // One report per change, however many attempts failed meanwhile.
    std::vector<std::string> seen;
    for (const Bytes& m : driver().lineStates)
        seen.push_back(lineState(m));
    EXPECT_EQ(seen, (std::vector<std::string>{"1 " + router + " () none",
                                              "3 " + router + " (connection lost) retry",
                                              "1 " + router + " () none"}));
}

TEST_F(CallMonitorBridge, ReadsTheSettingsFileBesideTheModule) {
    TempDir folder;
    const std::string copy = folder.path() + "/CAPI.so";
    // A file of its own makes dlopen load a second instance instead of returning the shared
    // module, and the settings file can lie next to it.
    std::filesystem::copy_file(DriverModule::builtPath("callmonitor"), copy);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the module is loaded. It mixes a comment, spaces around the equals sign, a \r\n ending and a
    // line without an equals sign, none of which may spoil the other settings.
    std::ofstream(folder.path() + "/ringtrak-line.conf")
        << "# a router on this machine\n"
        << "RINGTRAK_CALLMONITOR_HOST = 127.0.0.1\r\n"
        << "RINGTRAK_CALLMONITOR_PORT=" << monitor.port() << "\n"
        << "a damaged line\n"
        << "RINGTRAK_MSN_MAP=7=4711,2=555\n";
    // With both variables removed, the connection in registerAndListen() can come about through
    // the file alone.
    ScopedEnv noHost("RINGTRAK_CALLMONITOR_HOST", nullptr);
    ScopedEnv noPort("RINGTRAK_CALLMONITOR_PORT", nullptr);
    ScopedEnv map("RINGTRAK_MSN_MAP", "6=4711"); // the environment wins

    DriverModule module(copy);
    EXPECT_NE(module.installed(), 0);
    registerAndListen(module);
    ASSERT_TRUE(monitor.send(Date + "RING;0;0123;4711;SIP0;\n" + Date + "RING;1;0123;555;SIP0;\n"));
    auto first = module.next(applId);
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(first.bytes.at(13), '6');
    auto second = module.next(applId);
    ASSERT_EQ(second.code, 0);
    EXPECT_EQ(second.bytes.at(13), '5') << "the file's map is not used when the variable is set";
    // Registered with the local module, so it is released there; TearDown would ask driver(),
    // which does not hold this registration.
    EXPECT_EQ(module.release(applId), 0);
    applId = 0;
}

TEST_F(CallMonitorBridge, TakesTheProgramsSettingsBelowTheEnvironment) {
    ScopedEnv noHost("RINGTRAK_CALLMONITOR_HOST", nullptr);
    ScopedEnv noPort("RINGTRAK_CALLMONITOR_PORT", nullptr);
    const std::string given = "RINGTRAK_CALLMONITOR_HOST=127.0.0.1\n"
                              "RINGTRAK_CALLMONITOR_PORT=" +
                              std::to_string(monitor.port()) +
                              "\n"
                              "RINGTRAK_MSN_MAP=7=4711,2=555\n";
    // Has to come before registration: host and port are gone from the environment, so this text
    // is where the connection's address comes from.
    EXPECT_EQ(driver().manufacturer(0x5253, const_cast<char*>(given.c_str())), 0);
    EXPECT_EQ(driver().manufacturer(0x0001, nullptr), 0x1004) << "no other function";
    registerAndListen(driver());
    // The map of the environment (5=4711) wins over the program's.
    ASSERT_TRUE(monitor.send(Date + "RING;0;0123;4711;SIP0;\n" + Date + "RING;1;0123;555;SIP0;\n"));
    // Both rings give 5, for different reasons: 4711 through the entry 5=4711, and 555 through its
    // last digit. The program's map would have given 7 and 2.
    EXPECT_EQ(nextMessage().at(13), '5');
    EXPECT_EQ(nextMessage().at(13), '5') << "555 is not in the environment's map";
    char none[] = "";
    EXPECT_EQ(driver().manufacturer(0x5253, none), 0);
}

TEST_F(CallMonitorBridge, RefusesWhatItCannotDo) {
    registerAndListen(driver());
    void* message = nullptr;
    // Says 12 bytes where a full listen request has 17, so the masks at its end are absent. The
    // records below begin the same way, with length, application, command and subcommand; tooShort
    // claims 4 bytes, less than the 8 of the header, and shortResp stops right after it.
    const uint8_t shortListen[12] = {12, 0, uint8_t(applId), 0, 0x05, 0x00};
    const uint8_t connectReq[12] = {12, 0, uint8_t(applId), 0, 0x02, 0x00};
    const uint8_t tooShort[8] = {4, 0, uint8_t(applId), 0, 0x05, 0x00};
    const uint8_t shortResp[8] = {8, 0, uint8_t(applId), 0, 0x04, 0x03};
    // The calls run while the array is being filled, in the order written, and the results are
    // compared afterwards.
    struct Case {
        const char* what;
        uint16_t result;
        uint16_t expected;
    } cases[] = {
        {"fetch for another application", driver().getMessage(applId + 1, &message), 0x1002},
        {"put for another application", driver().putMessage(applId + 1, connectReq), 0x1002},
        {"a record shorter than its header", driver().putMessage(applId, tooShort), 0x1003},
        {"a listen request cut short", driver().putMessage(applId, shortListen), 0x1003},
        {"a response without its PLCI", driver().putMessage(applId, shortResp), 0x1003},
        {"a connect request", driver().putMessage(applId, connectReq), 0x1004},
        {"signal for another application", driver().setSignal(applId + 1, nullptr), 0x1002},
        {"release of another application", driver().release(applId + 1), 0x1002},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Succeeds only if the refusals above left the real registration in place.
    EXPECT_EQ(driver().release(applId), 0);
    EXPECT_EQ(driver().release(applId), 0x1002) << "a second release";
    applId = 0;
}

} // namespace
