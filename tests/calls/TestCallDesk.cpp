// The call path without a window: the desk reads the line's messages and
// hands one report per event to recording sinks, in their order, and a
// sink that throws or hangs holds up neither the others nor the monitor.

#include "calls/CallDesk.h"
#include "capi/CapiMessage.h"
#include "drivers/common/CallDetails.h"
#include "drivers/common/Capi11Messages.h"
#include "drivers/common/LineState.h"
#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace capi11 = bridge::capi11;

namespace {

// FakeLine reports this id and every message below is built with it, so the desk and its messages
// agree on the application.
constexpr std::uint16_t APPL_ID = 3;
// Wed Jul  2 09:05:03 1997 UTC.
constexpr std::int64_t RANG = 867834303;
// These are 26 characters: 24 of the asctime form and two blanks. The sinks and the problem lines
// below cut or expect exactly this length.
constexpr const char* STAMP = "Wed Jul  2 09:05:03 1997  ";

// Octet 3 of a national number, and of one whose type the line did not say.
constexpr std::uint8_t NATIONAL = 0xA1;
constexpr std::uint8_t SUBSCRIBER = 0xC1;
constexpr std::uint8_t UNKNOWN_TYPE = 0x81;

// Builds the message of an incoming call. The caller's number is sent as octet 3 followed by the
// digits: "6543210" with SUBSCRIBER gives eight bytes, 0xC1 first.
std::vector<std::uint8_t> ring(std::uint16_t plci, char eaz, const std::string& digits,
                               std::uint8_t octet3 = NATIONAL) {
    std::vector<std::uint8_t> calling;
    // With no digits and an unknown type the element stays empty altogether, which is how the
    // tests make an anonymous call. No digits with another type would still send the octet.
    if (!digits.empty() || octet3 != UNKNOWN_TYPE) {
        calling.push_back(octet3);
        calling.insert(calling.end(), digits.begin(), digits.end());
    }
    return capi11::connectInd(APPL_ID, 1, {plci, 1, capi11::SiTelephony, 0, eaz, calling});
}

class FakeLine : public CallDesk::Line {
public:
    unsigned short applicationId() override { return APPL_ID; }
    // The low four bits of the character are the number: '1' is 0x31 and gives 1, ':' is 0x3A and
    // gives 10, one beyond the ten digits.
    std::string alias(unsigned char eazOctet) override {
        return "EAZ/MSN " + std::to_string(eazOctet & 0x0F);
    }
    std::string name() override { return "simulated"; }
    void respond(const unsigned char* response) override {
        std::lock_guard guard(lock);
        // Only the kind of the response is kept: byte 5, the subcommand, goes above byte 4, the
        // command. A DISCONNECT_RESP with command 0x04 and subcommand 0x03 becomes 0x0304.
        responses.push_back(response[5] << 8 | response[4]);
    }
    std::vector<int> answered() {
        std::lock_guard guard(lock);
        return responses;
    }

private:
    std::mutex lock;
    std::vector<int> responses;
};

// What every sink saw, in the order seen: "<sink> <event>".
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        // Moving the entries out leaves the journal empty, so a loop over several cases can use
        // the same one without seeing the entries of the case before.
        return std::move(entries);
    }

private:
    std::mutex lock;
    std::vector<std::string> entries;
};

// Keeps full copies of rings and ends for checks of their fields, and writes one short line per
// event to the journal. The journal is shared between sinks, which is what makes their order
// visible.
class RecordingSink : public CallSink {
public:
    RecordingSink(std::string name, Journal& journal) : name(std::move(name)), journal(journal) {}

    // The call is stored and written to the journal before act() runs, so a sink that throws or
    // hangs there still shows that the call reached it. The lock is released before act(), so
    // rung() can be read while a sink hangs.
    void callRang(const CallReport& call) override {
        {
            std::lock_guard guard(lock);
            calls.push_back(call);
        }
        // The stamp is cut off here because its 26 characters are the same for the calls compared.
        // A text shorter than that would make substr() throw.
        journal.add(name + " rang " + call.text.substr(26));
        act();
    }
    void callChanged(const CallChange& change) override {
        // Any change other than ANSWERED is written as a name, and then change.call must be set
        // because the name is read from the report.
        journal.add(name + (change.what == CallChange::ANSWERED
                                ? " answered by " + change.answeredBy
                                : " named " + change.call->networkName));
    }
    void callEnded(const CallEnd& end) override {
        {
            std::lock_guard guard(lock);
            ends.push_back(end);
        }
        journal.add(name + " ended " + std::to_string(end.plci));
    }
    // Line and loss texts go in with their stamp, so the expected entries contain STAMP, unlike
    // those of rings.
    void lineChanged(const LineReport& change) override {
        journal.add(name + " line " + change.text);
    }
    void messageLost(const LossReport& loss) override { journal.add(name + " lost " + loss.text); }

    // Returns a copy made under the lock, since the desk may be calling the sink on another thread
    // at that moment.
    std::vector<CallReport> rung() {
        std::lock_guard guard(lock);
        return calls;
    }
    std::vector<CallEnd> ended() {
        std::lock_guard guard(lock);
        return ends;
    }

protected:
    // The hook for a sink that misbehaves; it is run at the end of callRang() alone, so changes
    // and ends of calls never throw or hang.
    virtual void act() {}

private:
    const std::string name;
    Journal& journal;
    std::mutex lock;
    std::vector<CallReport> calls;
    std::vector<CallEnd> ends;
};

// Throws on every ring, after the base class has recorded it.
class ThrowingSink : public RecordingSink {
public:
    using RecordingSink::RecordingSink;

protected:
    void act() override { throw std::runtime_error("the disk is on fire"); }
};

// Hangs in every call until opened.
class BlockingSink : public RecordingSink {
public:
    using RecordingSink::RecordingSink;
    void open() {
        {
            // The flag is set under the lock that act() holds while it checks it, so the wake-up
            // cannot fall between that check and the wait.
            std::lock_guard guard(lock);
            opened = true;
        }
        gate.notify_all();
    }

protected:
    void act() override {
        std::unique_lock guard(lock);
        // Once the gate is open the condition holds at once, so the calls that queued up behind
        // the first pass through without waiting.
        gate.wait(guard, [&] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable gate;
    bool opened = false;
};

class CallDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stamps are written in local time; without UTC they would equal STAMP only on
        // machines that happen to run in that zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // The process id and the test's name keep tests that run side by side out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() /
              ("calldesk-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "RINGTRAK.PBK").string();
        // One entry is in national form and one in international form with blanks, so that a match
        // of the digits as delivered and a match by E.164 form can both be tested.
        std::ofstream(file, std::ios::binary) << "0301234567;Office Berlin\r\n"
                                                 "+49 40 1111111;Hamburg\r\n";
        book = std::make_unique<Phonebook>(file.c_str());
        book->setNumberPlan(plan);
        book->load();
    }
    void TearDown() override {
        book.reset();
        std::filesystem::remove_all(dir);
        unsetenv("TZ");
        tzset();
    }

    // The book, the plan and the clock are read through this fixture whenever the desk asks, so a
    // test can move nowUtc between messages. The contacts and blocked functions are copied here,
    // so a test must set them before it makes the desk. Sinks have to outlive the desk, which is
    // why the tests declare them first.
    std::unique_ptr<CallDesk> makeDesk(std::chrono::milliseconds budget = 2s) {
        CallDesk::Sources sources;
        sources.book = [this] { return book.get(); };
        sources.plan = [this] { return plan; };
        sources.now = [this] { return CallTime::Moment{nowUtc, 0}; };
        sources.contacts = contacts;
        sources.blocked = blocked;
        return std::make_unique<CallDesk>(line, std::move(sources), problems, budget);
    }

    std::vector<std::string> said() {
        std::lock_guard guard(saidLock);
        return problemLines;
    }

    std::filesystem::path dir;
    // With this plan a subscriber number such as 6543210 becomes +49306543210, and the dial-back
    // form 030 6543210.
    std::shared_ptr<const NumberPlan> plan = std::make_shared<const NumberPlan>("DE", "30");
    std::unique_ptr<Phonebook> book;
    // The desk's clock; moved by the test between messages.
    std::int64_t nowUtc = RANG;
    // Both lookups stay empty except in the last test, so the other tests show the desk working
    // without address books and without a block list.
    std::function<std::optional<CallDesk::Contact>(const std::string&, const std::string&)>
        contacts;
    std::function<bool(const std::string&, const std::string&)> blocked;
    FakeLine line;
    Journal journal;
    std::mutex saidLock;
    std::vector<std::string> problemLines;
    // The callback uses saidLock and problemLines, so both are declared above this member: they
    // exist before it and are destroyed after it. The stamp is cut off to leave the bare text.
    Problems problems{[this](const std::string& stamped) {
        std::lock_guard guard(saidLock);
        problemLines.push_back(stamped.substr(26));
    }};
};

TEST_F(CallDeskTest, EachKindOfNumberMakesOneReport) {
    // Longer than the desk's number buffer, so the report ends with "..." after NUMBER_BUFFER_SIZE
    // - 1 digits.
    const std::string longDigits(60, '7');
    struct Case {
        const char* label;
        std::vector<std::uint8_t> message;
        CallReport::Kind kind;
        // In the damaged case the control character and the letter A each become a question mark,
        // which makes 030?12?. Such a number gets no E.164 form, and its dial-back text is just
        // what is shown.
        std::string number, callerText, e164, dialBack;
        // The two flags differ for the damaged number: it is not plain, yet whole, as no digit was
        // cut off. The number that is cut is neither.
        bool plain, whole;
        std::optional<int> slot;
    } cases[] = {
        {"known", ring(0x101, '1', "0301234567"), CallReport::KNOWN, "0301234567", "Office Berlin",
         "+49301234567", "030 1234567", true, true, 1},
        {"known by its E.164 form", ring(0x102, '2', "401111111"), CallReport::KNOWN, "401111111",
         "Hamburg", "+49401111111", "040 1111111", true, true, 2},
        {"unknown", ring(0x103, '3', "6543210", SUBSCRIBER), CallReport::UNKNOWN, "6543210",
         "6543210", "+49306543210", "030 6543210", true, true, 3},
        {"anonymous", ring(0x104, '0', "", UNKNOWN_TYPE), CallReport::ANONYMOUS, "", "Anonymous",
         "", "", true, true, 0},
        {"damaged",
         ring(0x105, '4',
              std::string("030\x07"
                          "12A",
                          7)),
         CallReport::DAMAGED, "030?12?", "030?12?", "", "030?12?", false, true, 4},
        {"cut", ring(0x106, '5', longDigits), CallReport::DAMAGED,
         std::string(CapiMessage::NUMBER_BUFFER_SIZE - 1, '7') + "...",
         std::string(CapiMessage::NUMBER_BUFFER_SIZE - 1, '7') + "...", "",
         std::string(CapiMessage::NUMBER_BUFFER_SIZE - 1, '7') + "...", false, false, 5},
        {"a called number beyond the ten", ring(0x107, ':', "6543210", SUBSCRIBER),
         CallReport::UNKNOWN, "6543210", "6543210", "+49306543210", "030 6543210", true, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingSink sink("sink", journal);
        {
            // The desk is destroyed before the sink is read, and nothing calls settle(). The
            // checks therefore rely on the desk's end having delivered what was still on its way.
            auto desk = makeDesk();
            desk->addSink(sink, "sink");
            desk->handle(c.message.data());
        }
        const auto rung = sink.rung();
        ASSERT_EQ(rung.size(), 1u) << c.label;
        const CallReport& r = rung[0];
        EXPECT_EQ(r.kind, c.kind) << c.label;
        EXPECT_EQ(r.number, c.number) << c.label;
        EXPECT_EQ(r.callerText, c.callerText) << c.label;
        EXPECT_EQ(r.caller.has_value(), c.kind == CallReport::KNOWN) << c.label;
        EXPECT_EQ(r.e164, c.e164) << c.label;
        EXPECT_EQ(r.dialBack, c.dialBack) << c.label;
        EXPECT_EQ(r.plain, c.plain) << c.label;
        EXPECT_EQ(r.whole, c.whole) << c.label;
        EXPECT_EQ(r.slot, c.slot) << c.label;
        // A called number beyond the ten has no slot, but the line is still asked for its alias:
        // ':' gives "EAZ/MSN 10".
        EXPECT_EQ(r.alias, "EAZ/MSN " + (c.slot ? std::to_string(*c.slot) : "10")) << c.label;
        EXPECT_EQ(r.lineName, "simulated") << c.label;
        // The PLCI is at bytes 8 and 9, low byte first: 0x107 is sent as 07 01.
        EXPECT_EQ(r.plci, c.message[8] | c.message[9] << 8) << c.label;
        EXPECT_EQ(r.time.utc, RANG) << c.label;
        EXPECT_EQ(r.text, STAMP + c.callerText + " calling " + r.alias) << c.label;
        journal.take();
    }
    EXPECT_TRUE(line.answered().empty()) << "a ring is not answered";
    // A damaged or cut number is a kind of call, not a problem to be told.
    EXPECT_TRUE(said().empty());
}

TEST_F(CallDeskTest, SinksGetEveryEventInTheOrderTheyWereAdded) {
    RecordingSink log("log", journal), window("window", journal), history("history", journal);
    {
        auto desk = makeDesk();
        desk->addSink(log, "log");
        // As in the program: the window's sink only posts, on the monitor thread.
        desk->addSink(window, "window", true);
        desk->addSink(history, "history");
        // The PLCI 0x101 appears in the journal in decimal, as "ended 257".
        desk->handle(ring(0x101, '1', "0301234567").data());
        desk->handle(capi11::disconnectInd(APPL_ID, 2, 0x101, 0).data());
        desk->messageLost();
        // A null message makes no event: the nine entries expected are three events at three
        // sinks.
        desk->handle(nullptr);
    }
    // The entries are grouped by event, not by sink. The window's sink, though called directly,
    // does not overtake the log added before it.
    EXPECT_EQ(journal.take(),
              (std::vector<std::string>{"log rang Office Berlin calling EAZ/MSN 1",
                                        "window rang Office Berlin calling EAZ/MSN 1",
                                        "history rang Office Berlin calling EAZ/MSN 1",
                                        "log ended 257", "window ended 257", "history ended 257",
                                        std::string("log lost ") + STAMP + "<Message lost>",
                                        std::string("window lost ") + STAMP + "<Message lost>",
                                        std::string("history lost ") + STAMP + "<Message lost>"}));
}

TEST_F(CallDeskTest, AHangUpIsTheEndOfItsCallByPlciAndIsAnswered) {
    RecordingSink sink("sink", journal);
    {
        auto desk = makeDesk();
        desk->addSink(sink, "sink");
        desk->handle(ring(0x201, '1', "0301234567").data());
        // The second call is opened before the first ends. The hang-up of 0x201 must then find its
        // call by PLCI, as taking the latest ring would end 0x302.
        desk->handle(ring(0x302, '2', "6543210").data());
        desk->handle(capi11::disconnectInd(APPL_ID, 7, 0x201, 0x3490).data());
        // An INFO_IND is answered, and ends nothing.
        const std::uint8_t element[] = {0x08, 0x02, 0x80, 0x90};
        // This message names the open call 0x302, so a desk that took it for a hang-up would end
        // that call too early.
        desk->handle(capi11::infoInd(APPL_ID, 8, 0x302, 0x0008, element).data());
        desk->handle(capi11::disconnectInd(APPL_ID, 9, 0x302, 0).data());
    }
    const auto ended = sink.ended();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].plci, 0x201);
    EXPECT_EQ(ended[1].plci, 0x302);
    EXPECT_EQ(ended[0].time.utc, RANG);
    // DISCONNECT_RESP, INFO_RESP, DISCONNECT_RESP: command and subcommand.
    EXPECT_EQ(line.answered(), (std::vector<int>{0x0304, 0x0307, 0x0304}));
}

// A sink that keeps a call for later (the window's alerts, waiting for the
// main thread) shares the desk's report instead of copying its texts: the
// ring's report is the one its end carries.
TEST_F(CallDeskTest, ASinkMayShareTheReportItIsHanded) {
    struct SharingSink : CallSink {
        // The desk must hold the report in a shared_ptr for this to work; for any other object
        // lock() gives null, and the check of sink.rang below fails.
        void callRang(const CallReport& call) override { rang = call.weak_from_this().lock(); }
        void callEnded(const CallEnd& end) override { ended = end.call; }
        std::shared_ptr<const CallReport> rang, ended;
    } sink;
    {
        auto desk = makeDesk();
        desk->addSink(sink, "sharing");
        desk->handle(ring(0x201, '1', "0301234567").data());
        desk->handle(capi11::disconnectInd(APPL_ID, 7, 0x201, 0x3490).data());
    }
    ASSERT_TRUE(sink.rang);
    // This compares the pointers, not the contents, so an equal copy would not pass. The report
    // also outlives the desk, as the sink still holds it.
    EXPECT_EQ(sink.rang, sink.ended);
    EXPECT_EQ(sink.rang->number, "0301234567");
}

TEST_F(CallDeskTest, OnlyAChangeOfTheLinesStateIsReported) {
    RecordingSink sink("sink", journal);
    {
        auto desk = makeDesk();
        desk->addSink(sink, "sink");
        // Four messages with three different states: the second Connected repeats the first and is
        // dropped, so three reports are expected.
        for (auto state : {bridge::LineState::Connecting, bridge::LineState::Connected,
                           bridge::LineState::Connected, bridge::LineState::Unreachable}) {
            desk->handle(
                bridge::lineStateInd(APPL_ID, 1, state, 0ms, "router 10.0.0.1:1012", "").data());
        }
    }
    const auto seen = journal.take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::string("sink line ") + STAMP + "Line: router 10.0.0.1:1012 connecting");
    EXPECT_EQ(seen[1], std::string("sink line ") + STAMP + "Line: router 10.0.0.1:1012 connected");
    EXPECT_NE(seen[2].find("unreachable"), std::string::npos) << seen[2];
}

TEST_F(CallDeskTest, ASinkThatThrowsIsNamedAndTheOthersGoOn) {
    RecordingSink first("first", journal), last("last", journal);
    ThrowingSink thrower("thrower", journal);
    {
        auto desk = makeDesk();
        desk->addSink(first, "first");
        desk->addSink(thrower, "thrower");
        desk->addSink(last, "last");
        // Two rings go through, so the test sees both that the sink after the thrower still gets a
        // call and that the thrower itself is not dropped after its first failure.
        desk->handle(ring(0x101, '1', "0301234567").data());
        desk->handle(ring(0x102, '1', "6543210").data());
    }
    EXPECT_EQ(last.rung().size(), 2u);
    EXPECT_EQ(thrower.rung().size(), 2u) << "a sink that threw still gets the next call";
    const auto lines = said();
    // Each throw gives its own line, in contrast to a sink that hangs, which is named once until
    // it returns. The name in the line is the one given to addSink().
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "the thrower failed on a call: the disk is on fire");
}

// A sink called on the monitor thread keeps its place among the others and
// is named the same way when it throws.
TEST_F(CallDeskTest, ASinkOnTheMonitorThreadKeepsItsPlaceAndIsNamedWhenItThrows) {
    RecordingSink first("first", journal), onMonitor("on monitor", journal), last("last", journal);
    ThrowingSink thrower("thrower", journal);
    {
        auto desk = makeDesk();
        desk->addSink(first, "first");
        desk->addSink(onMonitor, "on monitor", true);
        // This sink runs inside handle() itself. An exception that the desk let out would end the
        // test at the first ring, before the last sink was called.
        desk->addSink(thrower, "thrower", true);
        desk->addSink(last, "last");
        desk->handle(ring(0x101, '1', "0301234567").data());
        desk->handle(ring(0x102, '1', "6543210").data());
    }
    EXPECT_EQ(onMonitor.rung().size(), 2u);
    EXPECT_EQ(last.rung().size(), 2u);
    EXPECT_EQ(thrower.rung().size(), 2u) << "a sink that threw still gets the next call";
    const auto lines = said();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "the thrower failed on a call: the disk is on fire");
}

TEST_F(CallDeskTest, ASinkThatHangsHoldsUpNeitherTheMonitorNorTheOthers) {
    RecordingSink first("first", journal), last("last", journal);
    BlockingSink stuck("stuck", journal);
    // The short budget is how long the desk waits for a sink before it goes on without it; the
    // same 50 ms appear in the problem line below.
    auto desk = makeDesk(50ms);
    desk->addSink(first, "first");
    desk->addSink(stuck, "stuck");
    desk->addSink(last, "last");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        // Each ring has its own PLCI, 0x100 to 0x113. A second ring with an open PLCI would end
        // the earlier call and mix ends into the test.
        desk->handle(ring(std::uint16_t(0x100 + i), '1', "6543210").data());
    }
    // The monitor waited once for the stuck sink, not once per call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Both lists are read while the stuck sink still hangs in its first call, so their twenty
    // calls cannot have waited for it.
    EXPECT_EQ(first.rung().size(), 20u);
    EXPECT_EQ(last.rung().size(), 20u);
    const auto lines = said();
    ASSERT_EQ(lines.size(), 1u) << "the fault is named once";
    EXPECT_EQ(lines[0], "the stuck has not returned from a call for 50 ms: calls go on without "
                        "waiting for it");

    // The gate has to be opened before settle(): until then the stuck sink cannot leave its first
    // call, and the others stay queued behind it.
    stuck.open();
    desk->settle();
    EXPECT_EQ(stuck.rung().size(), 20u) << "a sink that was stuck gets its calls, in order";
    EXPECT_EQ(stuck.rung().back().plci, 0x100 + 19);
    EXPECT_EQ(said().back(), "the stuck has caught up");
}

} // namespace

namespace {

// A message with something the line adds about a call; which of seconds and text counts depends on
// the kind, and the tests pass 0 or "" for the other.
std::vector<std::uint8_t> detail(std::uint16_t plci, bridge::CallDetail kind, std::uint32_t seconds,
                                 const std::string& text) {
    return bridge::callDetailsInd(APPL_ID, 5, plci, kind, seconds, text);
}

// The info value gives the cause of the hang-up; the table of the next test shows which outcome
// follows from it.
std::vector<std::uint8_t> hangUp(std::uint16_t plci, std::uint16_t info) {
    return capi11::disconnectInd(APPL_ID, 6, plci, info);
}

} // namespace

TEST_F(CallDeskTest, EachCallEndsOnceWithWhatTheLineSaidOfIt) {
    using bridge::CallDetail;
    // The time is counted from the ring, not from the step before, and may be negative for a clock
    // that was set back.
    struct Step {
        // Seconds after the ring, and the message.
        int at;
        std::vector<std::uint8_t> message;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        CallOutcome outcome;
        double ringSeconds;
        // Empty when the line gave no length before the call ended, which is not the same as a
        // talk of 0 seconds.
        std::optional<long> talkSeconds;
        std::string answeredBy;
    };
    // Without an answer, the cause decides: 0x349A means answered elsewhere, 0 tells nothing, the
    // other two are missed. Once Answered has come, the outcome stays ANSWERED even with 0x3490.
    // Ringing stops counting at the answer, so the call hung up after 50 seconds rang for 6. In
    // the stray case the first answer, "22" at 2 seconds, stands, and the length sent after the
    // hang-up comes too late.
    const Case cases[] = {
        {"normal clearing before an answer",
         {{25, hangUp(0x11, 0x3490)}},
         CallOutcome::MISSED,
         25,
         std::nullopt,
         ""},
        {"any other cause", {{8, hangUp(0x11, 0x34A2)}}, CallOutcome::MISSED, 8, std::nullopt, ""},
        {"another terminal answered",
         {{4, hangUp(0x11, 0x349A)}},
         CallOutcome::ANSWERED,
         4,
         std::nullopt,
         ""},
        {"a line that says nothing",
         {{30, hangUp(0x11, 0)}},
         CallOutcome::UNKNOWN,
         30,
         std::nullopt,
         ""},
        {"answered on an extension, with the talk's length",
         {{6, detail(0x11, CallDetail::Answered, 0, "21")},
          {50, detail(0x11, CallDetail::Ended, 42, "")},
          {50, hangUp(0x11, 0x349A)}},
         CallOutcome::ANSWERED,
         6,
         42L,
         "21"},
        {"answered, then cleared normally, length unknown",
         {{3, detail(0x11, CallDetail::Answered, 0, "")},
          {9, detail(0x11, CallDetail::Ended, bridge::UnknownSeconds, "")},
          {9, hangUp(0x11, 0x3490)}},
         CallOutcome::ANSWERED,
         3,
         std::nullopt,
         ""},
        {"stray and second messages change nothing",
         {{1, hangUp(0x99, 0x3490)},
          {1, detail(0x99, CallDetail::Answered, 0, "7")},
          {2, detail(0x11, CallDetail::Answered, 0, "22")},
          {3, detail(0x11, CallDetail::Answered, 0, "23")},
          {5, hangUp(0x11, 0x349A)},
          {6, hangUp(0x11, 0x3490)},
          {7, detail(0x11, CallDetail::Ended, 60, "")}},
         CallOutcome::ANSWERED,
         2,
         std::nullopt,
         "22"},
        {"a clock set back",
         {{-40, hangUp(0x11, 0x3490)}},
         CallOutcome::MISSED,
         0,
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink sink("sink", journal);
        // The case before has moved the clock; the ring has to happen at RANG again for the
        // offsets of the steps to be right.
        nowUtc = RANG;
        {
            auto desk = makeDesk();
            desk->addSink(sink, "sink");
            desk->handle(ring(0x11, '1', "0301234567").data());
            for (const Step& step : c.steps) {
                // The clock moves before the message is handled, because the desk takes the time
                // of an event from it. With -40 the end lies before the ring, and the ringing is
                // expected as 0, not negative.
                nowUtc = RANG + step.at;
                desk->handle(step.message.data());
            }
            // The end is counted twice: here with the desk still alive, and again after it is
            // gone, since a desk that is destroyed could end a call that it wrongly still held
            // open.
            desk->settle();
            ASSERT_EQ(sink.ended().size(), 1u);
        }
        const CallEnd end = sink.ended().at(0);
        EXPECT_EQ(sink.ended().size(), 1u) << "the desk's end ended a call again";
        EXPECT_EQ(end.plci, 0x11);
        EXPECT_EQ(end.outcome, c.outcome);
        EXPECT_DOUBLE_EQ(end.ringSeconds, c.ringSeconds);
        EXPECT_EQ(end.talkSeconds, c.talkSeconds);
        EXPECT_EQ(end.answeredBy, c.answeredBy);
        ASSERT_TRUE(end.call);
        EXPECT_EQ(end.call->callerText, "Office Berlin");
        journal.take();
    }
}

TEST_F(CallDeskTest, ACallTheLineNeverEndsEndsUnknown) {
    RecordingSink sink("sink", journal);
    auto desk = makeDesk();
    desk->addSink(sink, "sink");
    desk->handle(ring(0x21, '1', "0301234567").data());
    desk->handle(ring(0x22, '2', "6543210").data());
    nowUtc = RANG + 60;
    // From here on 0x22 is a call being talked, so the limit for ringing calls must leave it
    // alone.
    desk->handle(detail(0x22, bridge::CallDetail::Answered, 0, "").data());
    // Ten minutes after the ring a call still ringing is given up; one being
    // talked is not.
    nowUtc = RANG + 599;
    // The test calls expire() itself, and the clock is the fixture's, so the limit can be checked
    // to the second: nothing ends at 599, and 0x21 ends at 600.
    desk->expire();
    desk->settle();
    EXPECT_TRUE(sink.ended().empty());
    nowUtc = RANG + 600;
    desk->expire();
    desk->settle();
    ASSERT_EQ(sink.ended().size(), 1u);
    EXPECT_EQ(sink.ended()[0].plci, 0x21);
    EXPECT_EQ(sink.ended()[0].outcome, CallOutcome::UNKNOWN);
    EXPECT_DOUBLE_EQ(sink.ended()[0].ringSeconds, 600);
    // Its late hang-up is one of a call the desk no longer has.
    desk->handle(hangUp(0x21, 0x3490).data());

    // A second ring for a PLCI still open: the first call's end was lost.
    desk->handle(ring(0x23, '3', "6543210").data());
    // The PLCI is taken by a new call, so the first one is ended as UNKNOWN. The different called
    // numbers, 3 and 4, let the check of the slot below tell the two apart.
    desk->handle(ring(0x23, '4', "6543211").data());
    // The line lost: every call still open ends, the answered one too.
    const auto state = [](bridge::LineState s) {
        return bridge::lineStateInd(APPL_ID, 1, s, 0ms, "router 10.0.0.1:1012", "");
    };
    // Connected comes first, so that Unreachable is the loss of a line that was up.
    desk->handle(state(bridge::LineState::Connected).data());
    desk->handle(state(bridge::LineState::Unreachable).data());
    desk->settle();
    const auto ended = sink.ended();
    // The four ends are 0x21 by time, the first 0x23 by the second ring, and 0x22 and the second
    // 0x23 by the lost line. The late hang-up of 0x21 has added none.
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[1].plci, 0x23);
    EXPECT_EQ(ended[1].call->slot, 3);
    for (const CallEnd& end : ended) {
        // A lost line does not undo an answer: 0x22 ends as ANSWERED, while the calls that were
        // still ringing end as UNKNOWN.
        EXPECT_EQ(end.outcome, end.plci == 0x22 ? CallOutcome::ANSWERED : CallOutcome::UNKNOWN)
            << end.plci;
    }
    EXPECT_EQ(outcomeWord(CallOutcome::UNKNOWN), std::string("unknown"));
}

TEST_F(CallDeskTest, TheNetworksNameComesAsAChangeAndStaysWithTheCall) {
    RecordingSink sink("sink", journal);
    {
        auto desk = makeDesk();
        desk->addSink(sink, "sink");
        desk->handle(ring(0x31, '1', "6543210").data());
        // The control character in the name must come out as a question mark, as it does in a
        // number, before the name reaches a log or a window.
        desk->handle(detail(0x31, bridge::CallDetail::CallerName, 0, "Erika\x07 Muster").data());
        desk->handle(detail(0x31, bridge::CallDetail::Answered, 0, "Desk phone").data());
        desk->handle(hangUp(0x31, 0x349A).data());
    }
    EXPECT_EQ(journal.take(), (std::vector<std::string>{
                                  "sink rang 6543210 calling EAZ/MSN 1", "sink named Erika? Muster",
                                  "sink answered by Desk phone", "sink ended 49"}));
    const CallEnd end = sink.ended().at(0);
    // The end was sent after the name came, and its report carries the name, so sinks that look at
    // ended calls alone get it too.
    EXPECT_EQ(end.call->networkName, "Erika? Muster");
    // The call line keeps the number.
    EXPECT_EQ(end.call->callerText, "6543210");
    // A name from the network does not make the caller a known one; that takes the phone book or,
    // as in the next test, an address book.
    EXPECT_EQ(end.call->kind, CallReport::UNKNOWN);
}

TEST_F(CallDeskTest, AddressBooksNameWhomThePhoneBookDoesNotAndTheBlockListMarks) {
    // Records each lookup with both forms of the number, so the test can check who was asked for
    // as well as what was found.
    std::vector<std::string> asked;
    contacts = [&asked](const std::string& number,
                        const std::string& e164) -> std::optional<CallDesk::Contact> {
        asked.push_back(number + " " + e164);
        // The match is by E.164 form alone, so the desk must have worked that form out with the
        // plan before it asks.
        if (e164 == "+49306543210") {
            return CallDesk::Contact{"Erika Muster", "Work"};
        }
        return std::nullopt;
    };
    blocked = [](const std::string& number, const std::string& e164) {
        // One call is matched by the number as delivered and one by its E.164 form, which shows
        // that the desk passes both to the block list.
        return number == "0301234567" || e164 == "+49306543210";
    };
    RecordingSink sink("sink", journal);
    {
        auto desk = makeDesk();
        desk->addSink(sink, "sink");
        desk->handle(ring(0x41, '1', "0301234567").data());
        desk->handle(ring(0x42, '2', "6543210", SUBSCRIBER).data());
        desk->handle(ring(0x43, '3', "6543211", SUBSCRIBER).data());
        desk->handle(ring(0x44, '4', "", UNKNOWN_TYPE).data());
    }
    // The file first: a caller it names is never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"6543210 +49306543210", "6543211 +49306543211"}));
    const auto rung = sink.rung();
    // All four calls are reported, the blocked ones too. Blocking sets a mark on the report and
    // leaves it to each sink what to do with it.
    ASSERT_EQ(rung.size(), 4u);
    EXPECT_EQ(rung[0].callerText, "Office Berlin");
    // An empty source stands for the phone book file; a name from an address book carries that
    // book's name, here "Work".
    EXPECT_EQ(rung[0].callerSource, "");
    EXPECT_EQ(rung[1].kind, CallReport::KNOWN);
    EXPECT_EQ(rung[1].callerText, "Erika Muster");
    EXPECT_EQ(rung[1].callerSource, "Work");
    EXPECT_EQ(rung[2].kind, CallReport::UNKNOWN);
    // The first two are marked although both have a name, so a known caller can be blocked too.
    // The third differs from the second in its last digit and is left alone.
    EXPECT_EQ(
        (std::vector<bool>{rung[0].blocked, rung[1].blocked, rung[2].blocked, rung[3].blocked}),
        (std::vector<bool>{true, true, false, false}));
}
