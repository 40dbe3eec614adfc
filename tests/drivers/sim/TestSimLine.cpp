// The simulated line's driver: registration and its socket, the messages it
// queues for what ringtrak-sim asks, and what it records of the program.

#include "tests/drivers/sim/SimDriverModule.h"

#include "drivers/sim/SimLine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the simulated line from both of its sides: the tests call the driver module through
// capi(), as a program would, and run the command-line tool through sandbox.sim(), whose requests
// come back as queued messages or as a failing exit code. Many tests begin with
// registerAndListen(), which uses up the messages of the registration itself, so that the next
// fetch() returns what the test caused. Messages are checked as raw bytes, with the application id
// at offset 2, the command at 4 and the message number at 6. The fixture shares one application
// id, which must be zero again whenever nothing is registered.
constexpr uint16_t LOST = 0x1007, EMPTY = 0x1006, WRONG_APPL = 0x1002;

const SimDriverModule& capi() {
    return SimDriverModule::get();
}

// An environment variable set (or, with null, removed) for one scope.
class VariableSet {
public:
    VariableSet(const char* name, const char* value) : name(name) {
        // The old value is copied before setenv, since the pointer getenv returns may not survive
        // a change to the environment.
        if (const char* old = std::getenv(name)) {
            saved = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // The optional tells a variable that was set to an empty text from one that was not set: the
    // first is restored, the second removed again.
    ~VariableSet() { saved ? setenv(name, saved->c_str(), 1) : unsetenv(name); }
    VariableSet(const VariableSet&) = delete;
    VariableSet& operator=(const VariableSet&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals passed
    // below do.
    const char* name;
    std::optional<std::string> saved;
};

// GoogleTest calls TearDown before it destroys the members, so the registration is released while
// the sandbox still exists.
class SimLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that releases the id itself must set it to zero afterwards. Otherwise this second
        // release gets WRONG_APPL and fails the test.
        if (applId) {
            EXPECT_EQ(capi().release(applId), 0);
        }
    }

    // Bit n of the mask stands for EAZ n, so the default 0x03FF (bits 0 to 9) listens to all ten
    // digits. The buffer size is the number of messages the queue holds; a small one makes the
    // tool wait. The ASSERT macros return from this helper only, so a test goes on after a failure
    // here.
    void registerAndListen(uint16_t eazMask = 0x03FF, uint16_t bufferSize = 40) {
        applId = capi().registerApp(nullptr, bufferSize, 2, 12, 2048);
        ASSERT_NE(applId, 0);
        // The connected indication is already queued at this point and has to be taken out first,
        // or the fetch below would return it instead of the LISTEN_CONF.
        expectConnected(fetch());
        std::vector<uint8_t> req = listenRequest(applId, eazMask);
        ASSERT_EQ(capi().putMessage(applId, req.data()), 0);
        ASSERT_EQ(wordAt(fetch(), 4), 0x0105); // LISTEN_CONF
    }

    // The first message of every registration: the line says it is there.
    static void expectConnected(const std::vector<uint8_t>& m) {
        // Offset 15 holds the length of the text that starts at 16, and "simulated line" has 14
        // characters. At least 31 bytes must therefore be there before the checks below index into
        // them.
        ASSERT_GE(m.size(), 15u + 1 + 14 + 1);
        EXPECT_EQ(wordAt(m, 4), 0x02FF) << "manufacturer indication";
        EXPECT_EQ(std::string(m.begin() + 8, m.begin() + 12), "RTLS");
        EXPECT_EQ(m[12], 1) << "connected";
        EXPECT_EQ(std::string(m.begin() + 16, m.begin() + 16 + m[15]), "simulated line");
    }

    // The next queued message; the test fails when there is none.
    std::vector<uint8_t> fetch() {
        void* m = nullptr;
        uint16_t rc = capi().getMessage(applId, &m);
        EXPECT_EQ(rc, 0);
        // The bytes are copied because the driver's own buffer is relied on only until the next
        // fetch. A failure yields an empty vector, so callers check the size before they index.
        return rc == 0 && m ? copyMessage(m) : std::vector<uint8_t>();
    }

    // Runs any tool command that has to succeed, not just "ring", and returns the first line it
    // printed. For "ring" that line is the PLCI of the new call, such as "0x0101". Output without
    // a newline is returned whole.
    std::string ringOk(const std::vector<std::string>& args) {
        SimRun run = sandbox.sim(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, run.out.find('\n'));
    }

    SimSandbox sandbox;
    // Zero means that nothing is registered; TearDown goes by this.
    uint16_t applId = 0;
};

TEST_F(SimLineTest, RegistrationOpensAPrivateSocketAndReleaseRemovesIt) {
    applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    ASSERT_NE(applId, 0);
    struct stat st;
    ASSERT_EQ(stat(sandbox.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read and write, so the file mode already keeps other users from
    // connecting.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SimJson status = sandbox.status();
    EXPECT_TRUE(status["registered"].asBool());
    EXPECT_EQ(status["applId"].asInt(), applId);
    EXPECT_EQ(status["manufacturer"].asString(), "RingTrak simulated ISDN line");
    EXPECT_FALSE(status["signal"].asBool());
    EXPECT_TRUE(status["listen"].isNull());
    EXPECT_EQ(status["queued"].asInt(), 1) << "the line state";
    expectConnected(fetch());

    EXPECT_EQ(capi().release(applId), 0);
    EXPECT_EQ(capi().release(applId), WRONG_APPL);
    // The id is spent, so TearDown must not release it a third time.
    applId = 0;
    EXPECT_NE(stat(sandbox.socketPath().c_str(), &st), 0);
    SimRun after = sandbox.sim({"status"});
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_NE(after.err.find("no simulated line is registered"), std::string::npos) << after.err;
}

TEST_F(SimLineTest, EnvironmentChangesWhatTheDriverAnswers) {
    char text[64];
    setenv("RINGTRAK_SIM_MANUFACTURER", "TELES.ISDN simulated", 1);
    capi().getManufacturer(text);
    EXPECT_STREQ(text, "TELES.ISDN simulated");
    std::string longName(100, 'x');
    // The same call gives a new answer after the variable changes, so the driver has to read the
    // environment at each call and not keep the first value.
    setenv("RINGTRAK_SIM_MANUFACTURER", longName.c_str(), 1);
    capi().getManufacturer(text);
    // The buffer has 64 bytes: 63 of the 100 characters fit and the last byte is the terminator.
    EXPECT_EQ(std::string(text), longName.substr(0, 63));
    // The environment belongs to the whole process, so each setting is taken back before it can
    // affect later calls.
    unsetenv("RINGTRAK_SIM_MANUFACTURER");

    EXPECT_NE(capi().installed(), 0);
    setenv("RINGTRAK_SIM_INSTALLED", "0", 1);
    EXPECT_EQ(capi().installed(), 0);
    unsetenv("RINGTRAK_SIM_INSTALLED");

    setenv("RINGTRAK_SIM_REGISTER", "0", 1);
    EXPECT_EQ(capi().registerApp(nullptr, 40, 2, 12, 2048), 0);
    unsetenv("RINGTRAK_SIM_REGISTER");
    struct stat st;
    EXPECT_NE(stat(sandbox.socketPath().c_str(), &st), 0) << "a refused registration has no socket";
}

TEST_F(SimLineTest, RingQueuesAConnectIndicationWithTheNumberEncoded) {
    // The high bit marks the last octet ahead of the digits. Without a screening octet the type
    // octet carries it: type 21 gives 0x21 | 0x80 = 0xA1. With one, the type octet loses the bit
    // and the screening octet gets it: type 81 with screening 03 gives 0x01, 0x83. The type
    // defaults to 0x81 and the EAZ to '0', and a call without a number still sends the type octet.
    struct Case {
        std::vector<std::string> args;
        uint8_t eaz;
        std::vector<uint8_t> number; // the structure after its length octet
    } cases[] = {
        {{"ring", "123"}, '0', {0x81, '1', '2', '3'}},
        {{"ring", "0815", "--eaz", "7"}, '7', {0x81, '0', '8', '1', '5'}},
        {{"ring", "456", "--type", "21"}, '0', {0xA1, '4', '5', '6'}},
        {{"ring", "456", "--type", "81", "--screening", "03"}, '0', {0x01, 0x83, '4', '5', '6'}},
        {{"ring"}, '0', {0x81}},
        {{"ring", "--screening", "a3", "--eaz", "2"}, '2', {0x01, 0xA3}},
        {{"ring", "9", "--eaz", ":"}, ':', {0x81, '9'}},
    };
    registerAndListen();
    ASSERT_EQ(capi().setSignal(applId, &SignalCounter::routine), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no number)");
        // The count is read before the ring. Read afterwards, it could already include the signal,
        // and the wait would then be for one that never comes.
        int signalsBefore = SignalCounter::calls();
        std::string plci = ringOk(c.args);
        EXPECT_TRUE(SignalCounter::waitFor(signalsBefore + 1));
        std::vector<uint8_t> m = fetch();
        // The number's length octet is at offset 14, so 15 bytes come before its content. "123"
        // has four octets with its type, which makes 19 bytes.
        ASSERT_EQ(m.size(), 15 + c.number.size());
        EXPECT_EQ(wordAt(m, 2), applId);
        EXPECT_EQ(wordAt(m, 4), 0x0202);
        // The tool prints the PLCI as 0x and four hexadecimal digits, and the comparison with the
        // message is made on that text.
        char printed[8];
        std::snprintf(printed, sizeof printed, "0x%04X", wordAt(m, 8));
        EXPECT_EQ(plci, printed);
        EXPECT_EQ(m[13], c.eaz);
        EXPECT_EQ(m[14], c.number.size());
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + 15, m.end()), c.number);
    }
}

TEST_F(SimLineTest, OnlyListenedEazsHearTheCall) {
    // Two different reasons to fail: here no line is registered at all, while the ring after
    // registerApp finds a line that has not yet sent a listen request.
    SimRun before = sandbox.sim({"ring", "1"});
    applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    SimRun unlistened = sandbox.sim({"ring", "1"});
    EXPECT_EQ(unlistened.exitCode, 1);
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_EQ(capi().release(applId), 0);
    applId = 0;

    // 0x0203 has bits 0, 1 and 9 set, so EAZ 2 stays silent. '?' is no digit and is still expected
    // to be heard.
    registerAndListen(0x0203);
    struct Case {
        const char* eaz;
        bool heard;
    } cases[] = {{"0", true}, {"1", true}, {"2", false}, {"9", true}, {"?", true}};
    for (const Case& c : cases) {
        SimRun run = sandbox.sim({"ring", "0815", "--eaz", c.eaz});
        EXPECT_EQ(run.exitCode, c.heard ? 0 : 1) << c.eaz << ": " << run.err;
        void* m = nullptr;
        // A call nobody listens for must leave nothing in the queue. A call that is heard is taken
        // out here, so the next case starts with an empty queue again.
        EXPECT_EQ(capi().getMessage(applId, &m), c.heard ? 0 : EMPTY) << c.eaz;
    }
}

TEST_F(SimLineTest, HangupAndInfoFollowTheLatestCallOrTheGivenPlci) {
    registerAndListen();
    std::string first = ringOk({"ring", "1"});
    std::string second = ringOk({"ring", "2"});
    // These two fetches drop the connect indications, so that each fetch in the loop returns what
    // its own command queued.
    fetch();
    fetch();
    // The order of the cases matters, as each one builds on the calls left by those before it. The
    // first hangup ends the second call, so the next one falls back to the first call, and after
    // that no call is left. A PLCI given by hand need not belong to a known call: it is passed on
    // as it is, in hexadecimal or decimal (2457 = 0x0999).
    struct Case {
        std::vector<std::string> args;
        uint16_t command;
        std::string plci; // empty: the command fails
    } cases[] = {
        {{"info"}, 0x0207, second},
        {{"hangup"}, 0x0204, second},
        {{"info", first}, 0x0207, first},
        {{"hangup"}, 0x0204, first},
        {{"hangup"}, 0, ""},
        {{"info"}, 0, ""},
        {{"hangup", "0x0999"}, 0x0204, "0x0999"},
        {{"hangup", "2457"}, 0x0204, "0x0999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        SimRun run = sandbox.sim(c.args);
        if (c.plci.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("no call"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<uint8_t> m = fetch();
        ASSERT_GE(m.size(), 10u);
        EXPECT_EQ(wordAt(m, 4), c.command);
        // Base 16 also accepts the 0x prefix that the tool prints.
        EXPECT_EQ(wordAt(m, 8), std::stoul(c.plci, nullptr, 16));
    }
}

// What each way of ending a call queues: the DISCONNECT_IND's info word, and
// for a call `answer` took, the call details that name the extension and
// then the seconds talked.
TEST_F(SimLineTest, HangupAndAnswerTellHowTheCallEnded) {
    // The info word is 0x3480 plus the cause: 17 is 0x11 and gives 0x3491, 0x1F gives 0x349f.
    // Without options the word is 0x3490, cause 16, and --answered-elsewhere gives 0x349a, cause
    // 26.
    registerAndListen();
    struct Step {
        std::vector<std::string> args;
        // What the step queues: "DISCONNECT 3490", "ANSWERED 21", "ENDED".
        std::vector<std::string> queued;
    };
    // An answered call ends with two messages, the details first and the DISCONNECT after them.
    // Answering twice queues two ANSWERED messages, the second with an empty text, but a single
    // ENDED.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"plain: normal clearing, nobody answered", {{{"hangup"}, {"DISCONNECT 3490"}}}},
        {"answered elsewhere", {{{"hangup", "--answered-elsewhere"}, {"DISCONNECT 349a"}}}},
        {"a cause", {{{"hangup", "--cause", "17"}, {"DISCONNECT 3491"}}}},
        {"a cause in hexadecimal", {{{"hangup", "--cause", "0x1F"}, {"DISCONNECT 349f"}}}},
        {"answered on an extension",
         {{{"answer", "--extension", "21"}, {"ANSWERED 21"}},
          {{"hangup", "--answered-elsewhere"}, {"ENDED", "DISCONNECT 349a"}}}},
        {"answered, named by a text, twice",
         {{{"answer", "--extension", "Küche 2"}, {"ANSWERED Küche 2"}},
          {{"answer"}, {"ANSWERED "}},
          {{"hangup"}, {"ENDED", "DISCONNECT 3490"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plci = ringOk({"ring", "0815"});
        // Drops the connect indication of the new call, so that only the messages of the steps are
        // left to compare.
        fetch();
        for (const Step& step : c.steps) {
            ringOk(step.args);
            for (const std::string& expected : step.queued) {
                const std::vector<uint8_t> m = fetch();
                ASSERT_GE(m.size(), 12u);
                // Stays empty for a message of any other kind, so the comparison at the end of the
                // loop fails and shows what was expected.
                std::string seen;
                if (wordAt(m, 4) == 0x0204) {
                    EXPECT_EQ(m.size(), 12u);
                    EXPECT_EQ(wordAt(m, 8), std::stoul(plci, nullptr, 16));
                    char info[8];
                    std::snprintf(info, sizeof info, "%04x", wordAt(m, 10));
                    seen = std::string("DISCONNECT ") + info;
                } else if (wordAt(m, 4) == 0x02FF &&
                           std::string(m.begin() + 8, m.begin() + 12) == "RTCD") {
                    // Layout after the "RTCD" mark: the PLCI at 12, the kind at 14 (1 answered, 2
                    // ended), the seconds in four bytes from 15, the text length at 19 and the
                    // text from 20. The fixed part is thus 20 bytes, which must be there before
                    // they are read.
                    ASSERT_GE(m.size(), 20u);
                    EXPECT_EQ(wordAt(m, 0), m.size());
                    EXPECT_EQ(wordAt(m, 12), std::stoul(plci, nullptr, 16));
                    EXPECT_EQ(m[19], m.size() - 20);
                    const std::string text(m.begin() + 20, m.end());
                    // The four bytes are put together from two words, the low one first.
                    const uint32_t seconds = uint32_t(wordAt(m, 15) | wordAt(m, 17) << 16);
                    if (m[14] == 1) {
                        EXPECT_EQ(seconds, 0u);
                        seen = "ANSWERED " + text;
                    } else if (m[14] == 2) {
                        // The test's own pace: a few seconds at the very most.
                        EXPECT_LT(seconds, 60u);
                        EXPECT_EQ(text, "");
                        seen = "ENDED";
                    }
                }
                EXPECT_EQ(seen, expected);
            }
        }
        void* m = nullptr;
        EXPECT_EQ(capi().getMessage(applId, &m), EMPTY) << "nothing more";
    }

    // Without a call, nothing to answer; an unknown PLCI is a stray answer.
    SimRun none = sandbox.sim({"answer"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no call to answer"), std::string::npos) << none.err;
    ringOk({"answer", "0x0999", "--extension", "7"});
    const std::vector<uint8_t> stray = fetch();
    // 20 fixed bytes and the single character "7".
    ASSERT_EQ(stray.size(), 21u);
    EXPECT_EQ(wordAt(stray, 12), 0x0999);

    // The tool refuses what it cannot send, before it reaches the line.
    const std::vector<std::vector<std::string>> refused = {
        {"hangup", "--cause"},
        {"hangup", "--cause", "0"},
        {"hangup", "--cause", "128"},
        {"hangup", "--cause", "x"},
        {"hangup", "--answered-elsewhere", "--cause", "3"},
        {"hangup", "--cause", "3", "--answered-elsewhere"},
        {"hangup", "--extension", "1"},
        {"hangup", "1", "2"},
        {"answer", "--extension"},
        {"answer", "--extension", ""},
        {"answer", "--extension", "a\tb"},
        {"answer", "--extension", std::string(256, '1')},
        {"answer", "--cause", "3"},
        {"answer", "--answered-elsewhere"},
        {"answer", "PLCI"},
    };
    // The cases hold the limits: a cause runs from 1 to 127, so 0 and 128 are refused, and an
    // extension of 256 bytes would not fit the single length octet. A cause and
    // --answered-elsewhere exclude each other in either order. The usage text tells these refusals
    // from a failure reported by the line, which has the same exit code.
    for (const auto& args : refused) {
        SimRun run = sandbox.sim(args);
        EXPECT_EQ(run.exitCode, 1) << args.back();
        EXPECT_NE(run.err.find("usage: ringtrak-sim"), std::string::npos) << run.err;
    }
    void* m = nullptr;
    EXPECT_EQ(capi().getMessage(applId, &m), EMPTY) << "nothing queued by a refused command";
}

TEST_F(SimLineTest, LostIsReportedOnceAndAFullQueueHoldsTheCaller) {
    // A queue of two messages, so that two calls fill it.
    registerAndListen(0x03FF, 2);
    ringOk({"ring", "1"});
    ASSERT_EQ(sandbox.sim({"lost"}).exitCode, 0);
    void* m = nullptr;
    // LOST comes back once in place of a message, without using one up: the connect indication
    // queued earlier follows on the next fetch.
    EXPECT_EQ(capi().getMessage(applId, &m), LOST);
    EXPECT_EQ(wordAt(fetch(), 4), 0x0202);
    EXPECT_EQ(capi().getMessage(applId, &m), EMPTY);

    ringOk({"ring", "2"});
    ringOk({"ring", "3"});
    // The queue holds two: the next call waits for the program to fetch,
    // and nothing is lost.
    auto fourth = std::async(std::launch::async, [&] { return sandbox.sim({"ring", "4"}); });
    // A timeout here means that the tool is still waiting, as it should be while the queue is
    // full.
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The number is the last part of the indication, so the last byte is its last digit and tells
    // the calls apart.
    EXPECT_EQ(fetch().back(), '2');
    // The result may be awaited only now that a fetch has made room. Before that, the tool and
    // this thread would wait for each other.
    EXPECT_EQ(fourth.get().exitCode, 0);
    EXPECT_EQ(fetch().back(), '3');
    EXPECT_EQ(fetch().back(), '4');
    EXPECT_EQ(capi().getMessage(applId, &m), EMPTY);
}

TEST_F(SimLineTest, RawBytesArriveVerbatimAndBackedByTheirClaimedLength) {
    registerAndListen();
    // The first two bytes are the claimed length, low byte first. "2000" claims 0x0020 = 32 bytes
    // while 9 are given, so 23 zero bytes must follow them.
    struct Case {
        std::vector<std::string> args;
        std::vector<uint8_t> given;
        size_t claimed; // once the zero bytes that pad it are read as its length
    } cases[] = {
        {{"raw", "2000 0100 0202", "0500", "ff"},
         {0x20, 0, 0x01, 0, 0x02, 0x02, 0x05, 0, 0xFF},
         32},
        // Too short for its length field: the zero byte after it makes 0x0010.
        {{"raw", "10"}, {0x10}, 16},
    };
    void* m = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ASSERT_EQ(sandbox.sim(c.args).exitCode, 0);
        ASSERT_EQ(capi().getMessage(applId, &m), 0);
        // Every byte up to the claimed length is there (a sanitizer build checks).
        std::vector<uint8_t> got = copyMessage(m);
        ASSERT_EQ(got.size(), c.claimed);
        EXPECT_TRUE(std::equal(c.given.begin(), c.given.end(), got.begin()));
        for (size_t i = c.given.size(); i < c.claimed; ++i) {
            EXPECT_EQ(got[i], 0) << i;
        }
    }
    // Not hexadecimal, an odd number of digits, and nothing at all: each must fail without queuing
    // a message.
    for (const char* bad : {"zz", "123", ""}) {
        SimRun run = sandbox.sim({"raw", bad});
        EXPECT_EQ(run.exitCode, 1) << bad;
    }
    EXPECT_EQ(capi().getMessage(applId, &m), EMPTY);
    EXPECT_EQ(sandbox.status()["queued"].asInt(), 0);
}

TEST_F(SimLineTest, StatusRecordsListenAndEveryMessagePutInOrder) {
    registerAndListen(0x0205);
    ASSERT_EQ(capi().setSignal(applId, &SignalCounter::routine), 0);
    // A DISCONNECT_RESP of 10 bytes with message number 17 and PLCI 0x0101. The id is written as
    // one byte with a zero high byte, so this needs an id below 256.
    const uint8_t response[] = {10, 0, static_cast<uint8_t>(applId), 0, 0x04, 0x03, 17, 0, 1, 1};
    EXPECT_EQ(capi().putMessage(applId, response), 0);
    // The claimed length of 4 is less than the 8 bytes of the header, which gets an error code of
    // its own.
    const uint8_t tooShort[] = {4, 0, 1, 0, 0x04, 0x03, 0, 0};
    EXPECT_EQ(capi().putMessage(applId, tooShort), 0x1003);
    EXPECT_EQ(capi().putMessage(applId + 1, response), WRONG_APPL);
    ringOk({"ring", "1"});

    SimJson status = sandbox.status();
    EXPECT_TRUE(status["signal"].asBool());
    const SimJson& listen = status["listen"];
    EXPECT_EQ(listen["eazMask"].asInt(), 0x0205);
    EXPECT_EQ(listen["siMask"].asInt(), 0x008F);
    EXPECT_EQ(listen["infoMask"].asInt(), 0x40);
    const SimJson& put = status["put"];
    // Only accepted messages are recorded: the listen request from registerAndListen() and the
    // first response. The one that was too short and the one with the wrong id leave no trace.
    ASSERT_EQ(put.size(), 2u);
    EXPECT_EQ(put[0]["command"].asInt(), 0x0005);
    EXPECT_EQ(put[0]["name"].asString(), "LISTEN_REQ");
    EXPECT_EQ(put[1]["name"].asString(), "DISCONNECT_RESP");
    EXPECT_EQ(put[1]["number"].asInt(), 17);
    EXPECT_EQ(put[1]["plci"].asInt(), 0x0101);
    // Only the ring is still waiting, as registerAndListen() fetched the two messages before it.
    EXPECT_EQ(status["queued"].asInt(), 1);
    EXPECT_EQ(status["applications"].size(), 1u);
}

// A line that runs for months remembers the latest calls and puts only.
TEST_F(SimLineTest, RemembersTheLatestCallsAndPutsOnly) {
    // One call more than the line remembers, so that the first is forgotten when the last one
    // rings.
    const int calls = int(SimLine::KEPT_CALLS) + 1;
    // Nothing is fetched while the script runs. The rings and hangups together queue 2 * calls - 1
    // messages, so this size keeps the tool from waiting on a full queue.
    registerAndListen(0x03FF, uint16_t(2 * calls + 10));
    std::string script;
    for (int i = 0; i < calls; ++i) {
        script += "ring " + std::to_string(i) + "\n";
    }
    for (size_t i = 0; i < SimLine::KEPT_CALLS; ++i) {
        script += "hangup\n";
    }
    SimRun run = sandbox.sim({"play", "-"}, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first call was forgotten: no call is left to hang up.
    SimRun last = sandbox.sim({"hangup"});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_NE(last.err.find("no call"), std::string::npos) << last.err;

    // The message numbers run from 0 to KEPT_PUTS + 4. The latest KEPT_PUTS of them start at 5,
    // which is puts - KEPT_PUTS, so the listen request and the numbers 0 to 4 have dropped out.
    const int puts = int(SimLine::KEPT_PUTS) + 5;
    for (int i = 0; i < puts; ++i) {
        const uint8_t response[] = {
            10, 0, static_cast<uint8_t>(applId), 0, 0x04, 0x03, uint8_t(i), uint8_t(i >> 8), 1, 1};
        ASSERT_EQ(capi().putMessage(applId, response), 0);
    }
    SimJson status = sandbox.status();
    const SimJson& put = status["put"];
    ASSERT_EQ(put.size(), SimLine::KEPT_PUTS);
    EXPECT_EQ(put[0]["number"].asInt(), puts - long(SimLine::KEPT_PUTS));
    EXPECT_EQ(put[SimLine::KEPT_PUTS - 1]["number"].asInt(), puts - 1);
}

TEST_F(SimLineTest, WrongApplicationIdIsRefusedEverywhere) {
    registerAndListen();
    void* m = nullptr;
    uint16_t other = static_cast<uint16_t>(applId + 1);
    EXPECT_EQ(capi().getMessage(other, &m), WRONG_APPL);
    EXPECT_EQ(capi().setSignal(other, &SignalCounter::routine), WRONG_APPL);
    // The refused release must leave the real registration alone, since TearDown still expects to
    // release it with success.
    EXPECT_EQ(capi().release(other), WRONG_APPL);
}

TEST_F(SimLineTest, SettingTheSignalRoutineSignalsWhatIsAlreadyQueued) {
    registerAndListen();
    ringOk({"ring", "1"});
    // Here the call is queued before any routine is set, so the signal awaited below can only come
    // from setting it.
    int before = SignalCounter::calls();
    ASSERT_EQ(capi().setSignal(applId, &SignalCounter::routine), 0);
    EXPECT_TRUE(SignalCounter::waitFor(before + 1));
}

TEST_F(SimLineTest, AFetchedMessageStaysUntilTheNextFetch) {
    registerAndListen();
    ringOk({"ring", "111"});
    void* first = nullptr;
    // Calls getMessage directly because the test needs the driver's own pointer, not the copy that
    // fetch() returns.
    ASSERT_EQ(capi().getMessage(applId, &first), 0);
    std::vector<uint8_t> copy = copyMessage(first);
    ringOk({"ring", "222"});
    ringOk({"raw", "0800 0100 0501 0000"});
    // Queuing alone must not move or overwrite the fetched message, even after two more have
    // arrived.
    EXPECT_EQ(copyMessage(first), copy);
}

TEST_F(SimLineTest, StaleSocketIsReplacedButALiveOrForeignOneRefuses) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sandbox.socketPath().c_str());
    auto bound = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };

    // Closing a bound socket leaves its file behind, and a connection to it is then refused. That
    // is how a stale socket differs from a live one.
    close(bound()); // what a crashed run leaves
    applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    EXPECT_NE(applId, 0);
    EXPECT_EQ(sandbox.sim({"status"}).exitCode, 0);
    EXPECT_EQ(capi().release(applId), 0);
    applId = 0;

    int live = bound();
    // Listening is what makes the socket live, since connections to it now succeed. Merely bound,
    // it would look just like the stale one.
    ASSERT_EQ(listen(live, 1), 0);
    EXPECT_EQ(capi().registerApp(nullptr, 40, 2, 12, 2048), 0);
    struct stat st;
    EXPECT_EQ(stat(sandbox.socketPath().c_str(), &st), 0) << "the live socket must stay";
    close(live);
    // Closing does not remove the file, and a socket cannot be opened with fopen, so the path has
    // to be freed for the regular file.
    unlink(sandbox.socketPath().c_str());

    FILE* file = std::fopen(sandbox.socketPath().c_str(), "w");
    std::fputs("not a socket", file);
    std::fclose(file);
    EXPECT_EQ(capi().registerApp(nullptr, 40, 2, 12, 2048), 0);
    EXPECT_EQ(stat(sandbox.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a file that is no socket is left alone";
}

// Without RINGTRAK_SIM_SOCKET and XDG_RUNTIME_DIR the socket goes into a
// folder of our own under TMPDIR; a folder someone else could reach is refused
// by the driver and by the tool alike, and nothing is put into it.
TEST(SimLineFallback, TheSocketFolderIsOursAloneOrRefused) {
    SimSandbox sandbox; // its directory stands in for /tmp
    // The variables are changed after the sandbox is set up, and so are restored before it is
    // destroyed.
    VariableSet socket("RINGTRAK_SIM_SOCKET", nullptr);
    VariableSet runtime("XDG_RUNTIME_DIR", nullptr);
    // The trailing slash is deliberate: the error text checked below must name the folder with a
    // single slash.
    VariableSet tmp("TMPDIR", (sandbox.dir() + "/").c_str());
    const std::string folder = sandbox.dir() + "/ringtrak-" + std::to_string(geteuid());
    const std::string socketPath = folder + "/ringtrak-sim.sock";
    const std::string elsewhere = sandbox.dir() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);

    struct stat st;
    uint16_t applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    ASSERT_NE(applId, 0);
    // lstat does not follow a link, so the folder itself has to be a real directory.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The wider mask also covers the set-id and sticky bits, which must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    SimRun status = sandbox.sim({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(capi().release(applId), 0);
    EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
    // rmdir succeeds only on an empty folder, so the release must have left nothing in it. It also
    // frees the name for the planted cases.
    ASSERT_EQ(rmdir(folder.c_str()), 0);

    struct Case {
        const char* name;
        std::function<bool()> plant; // false: this case cannot be set up here
        const char* problem;
    };
    const Case cases[] = {
        {"open to others", [&] { return mkdir(folder.c_str(), 0755) == 0; },
         "is open to other users"},
        {"a link to a folder of ours",
         [&] { return symlink(elsewhere.c_str(), folder.c_str()) == 0; }, "is a symbolic link"},
        {"a file", [&] { return close(open(folder.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; },
         "is not a folder"},
        {"another user's",
         [&] {
             // Only root can give a folder away. The user is checked first, so that for anyone
             // else nothing is created and the case is skipped.
             return geteuid() == 0 && mkdir(folder.c_str(), 0700) == 0 &&
                    chown(folder.c_str(), 65534, 65534) == 0;
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.plant()) {
            std::printf("skipped (needs root): %s\n", c.name);
            continue;
        }
        EXPECT_EQ(capi().registerApp(nullptr, 40, 2, 12, 2048), 0);
        SimRun run = sandbox.sim({"status"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(folder + " " + c.problem), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("refusing"), std::string::npos) << run.err;
        // Looks behind the planted link as well: the driver must not have followed it and made its
        // socket in the target folder.
        EXPECT_NE(lstat((elsewhere + "/ringtrak-sim.sock").c_str(), &st), 0);
        EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
        // Each case has to free the name for the next one. lstat sees the link itself, so unlink
        // removes the link and not the folder it points to.
        if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            rmdir(folder.c_str());
        } else {
            unlink(folder.c_str());
        }
    }
}

TEST_F(SimLineTest, ConnectionsFromOtherUsersAreRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    applId = capi().registerApp(nullptr, 40, 2, 12, 2048);
    ASSERT_NE(applId, 0);
    // Past the file mode, only the peer check stands in the way.
    ASSERT_EQ(chmod(sandbox.socketPath().c_str(), 0666), 0);
    // The other user also needs to pass through the directory to reach the socket in it.
    ASSERT_EQ(chmod(sandbox.dir().c_str(), 0755), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sandbox.socketPath().c_str());
    pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. The child leaves through _exit, so that it does not run the test program's
        // own cleanup.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            _exit(3);
        }
        const char request[] = "status\n";
        // MSG_NOSIGNAL turns a connection that is already closed into an error. Without it,
        // SIGPIPE would kill the child and WIFEXITED would be false.
        if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
            _exit(0); // refused before we could even ask
        }
        char reply[4];
        // End of file or an error counts as refused; a single byte of reply means that the line
        // answered another user.
        _exit(read(fd, reply, sizeof reply) > 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: setuid failed, 3: could not connect";
}

TEST_F(SimLineTest, FetchingAndPuttingWhileTheToolQueues) {
    registerAndListen();
    ASSERT_EQ(capi().setSignal(applId, &SignalCounter::routine), 0);
    constexpr int calls = 12;
    std::atomic<int> seen{0};
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
        // The deadlines here and below let a failing run end with a failed check and not hang.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            // The count is taken before the queue is emptied. A message that arrives after the
            // last empty fetch raises it, so the wait below returns and the message is not
            // overlooked.
            int signalsBefore = SignalCounter::calls();
            void* m = nullptr;
            while (capi().getMessage(applId, &m) == 0) {
                std::vector<uint8_t> msg = copyMessage(m);
                if (wordAt(msg, 4) == 0x0204) {
                    // The response takes the application id, message number and PLCI from the
                    // indication; only the length and the command are its own.
                    uint8_t resp[10] = {10,   0,      msg[2], msg[3], 0x04,
                                        0x03, msg[6], msg[7], msg[8], msg[9]};
                    capi().putMessage(applId, resp);
                    // Counted after the response is put, so once seen reaches calls, every
                    // response has been handed in.
                    ++seen;
                }
            }
            SignalCounter::waitFor(signalsBefore + 1);
        }
    });
    for (int i = 0; i < calls; ++i) {
        ringOk({"ring", std::to_string(i)});
        ringOk({"hangup"});
        sandbox.status();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen < calls && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Set before the message below is queued, so that the monitor finds it set when that signal
    // wakes it.
    stop = true;
    ringOk({"raw", "0800 0100 0501 0000"}); // wakes the monitor
    monitor.join();
    EXPECT_EQ(seen, calls);
    SimJson put = sandbox.status()["put"];
    // One response for each of the 12 calls and the listen request from registerAndListen() make
    // 13.
    EXPECT_EQ(put.size(), calls + 1u);
}

} // namespace
