// Incoming calls through the real program: the call line, the window raised
// or the identification asked for, the phone book written, the answers to
// the driver, lost messages and a burst of calls.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long IDENTIFY_NUMBER = 101;
constexpr unsigned long IDENTIFY_DESCRIPTION = 102;
constexpr unsigned long CMD_CLOSE = 1006;

// Far wider than the window's line.
constexpr const char* LONG_NAME =
    "Dr. Maximilian Alexander von Hohenstein-Wartenberg, Gemeinschaftspraxis am Schlossgarten";

class IncomingCall : public ::testing::Test {
protected:
    void SetUp() override {
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n"
                                          "0897654321;Mother\r\n");
        ASSERT_TRUE(program.start());
        ASSERT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
        ASSERT_TRUE(program.waitForRegistration());
        // The line says it is there before any call: a call is line 2 on.
        const std::vector<std::string> lines = program.waitForLogLines(2);
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(e2eUnstamped(lines[1]), "Line: simulated line connected");
    }

    void TearDown() override {
        program.menu(CMD_CLOSE);
        EXPECT_EQ(program.waitForExit(), 0);
    }

    // Rings (or queues the bytes of a message, with "raw") and returns the
    // call's PLCI as the line reports it.
    std::string ring(const std::vector<std::string>& args, const char* command = "ring") {
        std::vector<std::string> all{command};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find("lost"), std::string::npos) << run.out;
        return run.out.substr(0, run.out.find_first_of(" \n"));
    }

    // The log line `index` (0 is the started line, 1 the line's state), once
    // it is there.
    std::string logged(size_t index) {
        std::vector<std::string> lines = program.waitForLogLines(index + 1);
        return lines.size() > index ? lines[index] : std::string();
    }

    long raised() { return std::stol("0" + program.control("raised " + main())); }
    std::string main() { return std::to_string(program.mainWindow()); }

    E2eProgram program;
};

struct Caller {
    const char* name;
    std::vector<std::string> ring;
    const char* line;
    bool raises;
    const char* identify;         // the number the identification dialog offers, or null
    const char* command = "ring"; // "raw": `ring` holds the message's bytes
};

void PrintTo(const Caller& c, std::ostream* os) {
    *os << c.name;
}

class CallerKind : public IncomingCall, public ::testing::WithParamInterface<Caller> {};

TEST_P(CallerKind, IsLoggedWithItsAliasAndHandledAsItsKind) {
    long before = raised();
    ring(GetParam().ring, GetParam().command);
    std::string line = logged(2);
    EXPECT_TRUE(e2eIsStamped(line)) << line;
    EXPECT_EQ(e2eUnstamped(line), GetParam().line);
    EXPECT_EQ(raised() > before, GetParam().raises);
    if (GetParam().identify) {
        std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                                  std::to_string(IDENTIFY_NUMBER)),
                  "\"" + std::string(GetParam().identify) + "\"");
    } else {
        EXPECT_TRUE(program.windows(IDENTIFY_TITLE).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, CallerKind,
    ::testing::Values(Caller{"Known",
                             {"0301234567", "--eaz", "3"},
                             "Office Berlin calling EAZ/MSN 3",
                             true,
                             nullptr},
                      Caller{"Anonymous",
                             {"--eaz", "1", "--type", "01", "--screening", "A3"},
                             "Anonymous calling EAZ/MSN 1",
                             true,
                             nullptr},
                      Caller{"Unknown", {"0815"}, "0815 calling EAZ/MSN 0", false, "0815"},
                      // Bytes that could break a line of the log or the phone
                      // book: shown as '?', and the number is not offered.
                      Caller{"LineFeedInTheNumber",
                             {"15", "00", "01", "00", "02", "02", "05", "00", "01", "01", "00",
                              "01", "00", "31", "06", "81", "31", "32", "0a", "33", "34"},
                             "12?34 calling EAZ/MSN 1",
                             false,
                             nullptr,
                             "raw"},
                      Caller{"SeparatorInTheNumber",
                             {"12;34", "--eaz", "2"},
                             "12?34 calling EAZ/MSN 2",
                             false,
                             nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IncomingCall, AnIdentifiedCallerIsStoredAndRecognisedNextTime) {
    ring({"0815", "--eaz", "2"});
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    std::string dialog = std::to_string(dialogs[0]);
    program.control("type " + dialog + " " + std::to_string(IDENTIFY_DESCRIPTION) +
                    " Pizza; the good one");
    program.control("key " + dialog + " " + std::to_string(IDENTIFY_DESCRIPTION) + " Enter");
    program.waitForWindows(IDENTIFY_TITLE, 0);
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""),
              "0301234567;Office Berlin\r\n0897654321;Mother\r\n0815;Pizza; the good one\r\n");

    ring({"0815", "--eaz", "2"});
    EXPECT_EQ(e2eUnstamped(logged(3)), "Pizza; the good one calling EAZ/MSN 2");
    EXPECT_TRUE(program.windows(IDENTIFY_TITLE).empty());
}

// A caller too long for the window: the log and the window's tool tip keep
// the whole line (the window shortens the caller, not the alias).
TEST_F(IncomingCall, ALongCallerKeepsItsWholeLineInTheLogAndTheToolTip) {
    ring({"0401112223", "--eaz", "2"});
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string field =
        std::to_string(dialogs[0]) + " " + std::to_string(IDENTIFY_DESCRIPTION);
    program.control("type " + field + " " + LONG_NAME);
    program.control("key " + field + " Enter");
    program.waitForWindows(IDENTIFY_TITLE, 0);

    ring({"0401112223", "--eaz", "4"});
    const std::string whole = std::string(LONG_NAME) + " calling EAZ/MSN 4";
    EXPECT_EQ(e2eUnstamped(logged(3)), whole);
    std::string tip;
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        tip = program.controlJson("tooltip " + main() + " " + std::to_string(0x8008)).asString();
        return tip.find(whole) != std::string::npos;
    })) << tip;
}

TEST_F(IncomingCall, TwoUnknownCallsOpenADialogEach) {
    ring({"0815"});
    ring({"4711"});
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 2);
    ASSERT_EQ(dialogs.size(), 2u);
    std::set<std::string> numbers;
    for (unsigned long d : dialogs) {
        numbers.insert(
            program.control("text " + std::to_string(d) + " " + std::to_string(IDENTIFY_NUMBER)));
    }
    EXPECT_EQ(numbers, (std::set<std::string>{"\"0815\"", "\"4711\""}));
}

TEST_F(IncomingCall, EveryIndicationButTheCallIsAnsweredOnce) {
    std::string plci = ring({"0301234567"});
    ASSERT_EQ(program.sim().sim({"info", plci}).exitCode, 0);
    ASSERT_EQ(program.sim().sim({"hangup", plci}).exitCode, 0);
    // Messages are handled in order: once the next call is logged, the two
    // indications before it have had their answers.
    ring({"0897654321"});
    EXPECT_EQ(e2eUnstamped(logged(3)), "Mother calling EAZ/MSN 0");
    SimJson status = program.sim().status();
    EXPECT_EQ(SimSandbox::countPut(status, "INFO_RESP"), 1);
    EXPECT_EQ(SimSandbox::countPut(status, "DISCONNECT_RESP"), 1);
    EXPECT_EQ(SimSandbox::countPut(status, "CONNECT_RESP"), 0);
    EXPECT_EQ(SimSandbox::countPut(status, "LISTEN_REQ"), 1);
    for (size_t i = 0; i < status["put"].size(); ++i) {
        const SimJson& put = status["put"][i];
        if (put["name"].asString() != "LISTEN_REQ") {
            EXPECT_EQ(put["length"].asInt(), 10);
            EXPECT_EQ(put["plci"].asInt(), std::stol(plci, nullptr, 16));
        }
    }
}

TEST_F(IncomingCall, ALossIsReportedAndTheCallsBehindItStillArrive) {
    ASSERT_EQ(program.sim().sim({"lost"}).exitCode, 0);
    ring({"0301234567", "--eaz", "5"});
    std::string loss = logged(2);
    EXPECT_TRUE(e2eIsStamped(loss)) << loss;
    EXPECT_EQ(e2eUnstamped(loss), "<Message lost>");
    EXPECT_EQ(e2eUnstamped(logged(3)), "Office Berlin calling EAZ/MSN 5");
}

// More digits than the program holds: the first ones are not the caller's
// number, so they match no entry, even one that holds just them, and are
// not offered for naming.
TEST(IncomingCallTooLong, IsShownCutAndNeverTakenForItsStart) {
    const std::string digits = "030123456789012345678901234567890123456789012345";
    E2eProgram program;
    std::string book;
    for (size_t kept = 30; kept < digits.size(); ++kept) {
        book += digits.substr(0, kept) + ";Start " + std::to_string(kept) + "\r\n";
    }
    program.writeFile("RINGTRAK.PBK", book);
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());

    SimRun run = program.sim().sim({"ring", digits, "--eaz", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);
    // The 39 digits that fit, and a mark that there were more.
    EXPECT_EQ(e2eUnstamped(lines[2]), digits.substr(0, 39) + "... calling EAZ/MSN 4");
    // A dialog asked for would be open by the time the next call is logged.
    ASSERT_EQ(program.sim().sim({"ring", "0815"}).exitCode, 0);
    program.waitForLogLines(4);
    std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(program.control("text " + std::to_string(dialogs[0]) + " " +
                              std::to_string(IDENTIFY_NUMBER)),
              "\"0815\"");
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// More calls than the last-calls list keeps, rung as fast as the line takes
// them.
TEST(IncomingCallBurst, TenThousandCallsGiveTenThousandLinesInOrder) {
    constexpr int calls = 10000;
    E2eProgram program;
    std::string book, script;
    for (int i = 0; i < calls; ++i) {
        std::string number = std::to_string(100000 + i);
        book += number + ";Caller " + std::to_string(i) + "\r\n";
        script += "ring " + number + " --eaz " + std::to_string(i % 10) + "\n";
    }
    program.writeFile("RINGTRAK.PBK", book);
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());

    SimRun run = program.sim().sim({"play", "-"}, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("lost"), std::string::npos) << "the queue overflowed";

    // The started line and the line's state, then the calls.
    std::vector<std::string> lines = program.waitForLogLines(calls + 2);
    ASSERT_EQ(lines.size(), size_t(calls) + 2);
    EXPECT_EQ(e2eUnstamped(lines[1]), "Line: simulated line connected");
    for (int i = 0; i < calls; ++i) {
        ASSERT_EQ(e2eUnstamped(lines[size_t(i) + 2]),
                  "Caller " + std::to_string(i) + " calling EAZ/MSN " + std::to_string(i % 10))
            << "line " << i + 2;
    }
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

} // namespace
