// The SIP line through the module's C entries, against a real registrar
// (Kamailio, with a password) and real callers (SIPp): its state as it
// registers, is refused and loses the registrar; calls that ring it, are
// given up or answered by another phone; INVITEs from elsewhere; a burst;
// TLS with certificates of a test-made authority.
#include "tests/drivers/capi20/DriverModule.h"
#include "tests/support/SipPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Loaded at first use and shared by the tests of this process, so each test must release its
// application before the next one sets the environment for its own.
DriverModule& driver() {
    static DriverModule module(DriverModule::builtPath("sip"));
    return module;
}

// A message taken apart. A ring fills plci, eaz, type and number, a name plci and name, an end
// plci and info; the rest keep their defaults. The plci ties the messages of one call together.
struct Message {
    enum Kind { None, Ring, Name, End, Other } kind = None;
    uint16_t plci = 0;
    char eaz = 0;
    uint8_t type = 0;
    std::string number;
    std::string name;
    uint16_t info = 0;
};

// Bytes 4 and 5 choose the kind. A message too short for its kind stays Other, and one without a
// full 8-byte header is None. Each length is checked before the bytes it covers are read.
Message read(const Bytes& m) {
    Message r;
    if (m.size() < 8)
        return r;
    r.kind = Message::Other;
    if (m[4] == 0x02 && m[5] == 0x02 && m.size() >= 15) {
        r.kind = Message::Ring;
        r.plci = uint16_t(m[8] | m[9] << 8);
        r.eaz = char(m[13]);
        // The count covers the type byte and the digits: "0409876" has n = 8, the type in byte 15
        // and the digits in bytes 16 to 22. A caller who withholds the number has n = 0, which
        // leaves type 0 and an empty number, as does a count that runs past the message.
        const size_t n = m[14];
        if (n >= 1 && m.size() >= 15 + n) {
            r.type = m[15];
            r.number.assign(m.begin() + 16, m.begin() + 15 + long(n));
        }
    } else if (m[4] == 0xFF && m[5] == 0x02 && m.size() >= 20 && m[8] == 'R' && m[9] == 'T' &&
               m[10] == 'C' && m[11] == 'D' && m[14] == 3) {
        // The command bytes FF 02 are not enough to tell a name, since line states carry them too;
        // the tag and the 3 in byte 14 decide, and others stay Other.
        r.kind = Message::Name;
        r.plci = uint16_t(m[12] | m[13] << 8);
        // The length byte is held to what the message really has after byte 19, so a wrong one
        // cannot read past the end.
        r.name.assign(m.begin() + 20, m.begin() + 20 + std::min<long>(m[19], long(m.size()) - 20));
    } else if (m[4] == 0x04 && m[5] == 0x02 && m.size() >= 12) {
        r.kind = Message::End;
        r.plci = uint16_t(m[8] | m[9] << 8);
        // Low byte first: 90 34 is read as 0x3490.
        r.info = uint16_t(m[10] | m[11] << 8);
    }
    return r;
}

// The next call message (ring, name, end), skipping the listen confirmation;
// kind None when nothing came within the limit.
Message nextCall(uint16_t applId, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // The limit holds for each wait and not for the whole call, so every message skipped here
    // starts it afresh.
    for (;;) {
        const auto f = driver().next(applId, limit);
        if (f.code != 0)
            return {};
        const Message m = read(f.bytes);
        if (m.kind != Message::Other)
            return m;
    }
}

// The line's name from a line state: its length is in byte 15, its text starts at byte 16. The
// state must have at least 16 bytes, or the subtraction wraps around.
std::string whatOf(const Bytes& state) {
    const size_t n = std::min<size_t>(state[15], state.size() - 16);
    return std::string(state.begin() + 16, state.begin() + 16 + long(n));
}

std::string reasonOf(const Bytes& state) {
    const size_t at = 16 + state[15];
    if (at >= state.size())
        return {};
    const size_t n = std::min<size_t>(state[at], state.size() - at - 1);
    return std::string(state.begin() + long(at) + 1, state.begin() + long(at) + 1 + long(n));
}

// The account of the tests: 2001 at pbx.test, through the registrar given.
struct Line {
    // The environment is set by the member initialisers, so it is complete when the body registers
    // the application, which is when the line comes up with it. A port of 0 stands for the
    // registrar's plain port; the TLS tests pass tlsPort().
    Line(const Kamailio& registrar, const char* password, int port = 0,
         const std::string& host = "127.0.0.1")
        : address{"RINGTRAK_SIP_REGISTRAR",
                  host + ":" + std::to_string(port ? port : registrar.port())},
          user{"RINGTRAK_SIP_USER", "2001"}, secret{"RINGTRAK_SIP_PASSWORD", password},
          domain{"RINGTRAK_SIP_DOMAIN", "pbx.test"}, retry{"RINGTRAK_RECONNECT_MAX_MS", "1000"} {
        // A constructor cannot use ASSERT, so a failed registration leaves 0 here and each test
        // checks applId itself.
        applId = driver().registerApplication();
        if (applId)
            driver().listen(applId, 0x03FF);
    }
    // The body runs before the members are destroyed, so the line is released while its variables
    // are still set; they are put back after that.
    ~Line() {
        if (applId) {
            EXPECT_EQ(driver().release(applId), 0);
        }
    }
    // State 1 is connected. The tests below also wait for 3, unreachable, 4, not set up, and 6,
    // refused.
    bool registered() { return driver().waitForLineState(applId, 1); }
    ScopedEnv address, user, secret, domain, retry;
    uint16_t applId = 0;
};

// Standard error of this process while it lives, for what the line says there.
class CapturedStderr {
public:
    // Works on descriptor 2 and not on a stream, so it also catches what the loaded module writes.
    // The file is named after the process, so two objects alive at once would overwrite each
    // other's file.
    CapturedStderr() : path("/tmp/ringtrak-sip-stderr-" + std::to_string(getpid())) {
        // Text still buffered belongs to the old target and must go there before the descriptor
        // changes.
        std::fflush(stderr);
        saved = dup(2);
        FILE* f = std::fopen(path.c_str(), "w");
        // Descriptor 2 now refers to the file by itself, so closing the stream afterwards does not
        // end the capture.
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    // Standard error has to be back in place before the file goes.
    ~CapturedStderr() {
        restore();
        std::remove(path.c_str());
    }
    // Reads the file through its path while the capture goes on, so it can be called before
    // restore(). It does not work after destruction, when the file is gone.
    std::string text() {
        std::fflush(stderr);
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // May be called more than once: the -1 makes later calls, such as the destructor's, do
    // nothing.
    void restore() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
    }

private:
    std::string path;
    int saved = -1;
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The line takes a name's first address; the test registrar listens on
// 127.0.0.1 alone.
bool localhostIsLoopbackFirst() {
    // The family is left open, so an IPv6 loopback listed first gives false, as does a failed
    // lookup. The tests then leave out their localhost part.
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", "5061", &hints, &found) != 0)
        return false;
    // The address is kept in network byte order, hence htonl. The result is taken before
    // freeaddrinfo releases the list.
    const bool loopback =
        found->ai_family == AF_INET &&
        reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    freeaddrinfo(found);
    return loopback;
}

// Skips the test without a registrar or without SIPp.
#define NEED_PEERS(registrar)                                                                      \
    do {                                                                                           \
        if (!(registrar).ok())                                                                     \
            GTEST_SKIP() << "no test registrar: " << (registrar).why();                            \
        std::string why;                                                                           \
        if (!Sipp::available(why))                                                                 \
            GTEST_SKIP() << why;                                                                   \
    } while (false)

} // namespace

TEST(SipLine, RegistersStaysRegisteredPastExpiryAndShowsEachCallerUntilTheCallerGivesUp) {
    // The 4 is the longest registration the registrar grants; the other tests take 3600 so that no
    // expiry falls into them.
    Kamailio registrar({{{"2001", "secret"}}, 4});
    // The macro returns from the function it stands in, so it has to be used in the test body
    // itself. It comes before the Line, so that a skipped test has registered nothing.
    NEED_PEERS(registrar);
    // Keep-alives every second, each of which the registrar must answer.
    ScopedEnv keepAlive{"RINGTRAK_SIP_KEEPALIVE", "1"};
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    // The index below needs the connecting state to be there; with the connected one that makes
    // two.
    ASSERT_GE(driver().lineStates.size(), 2u);
    EXPECT_EQ(driver().lineStates[0][12], 2); // connecting first
    EXPECT_EQ(whatOf(driver().lineStates.back()), "SIP 2001@pbx.test");
    // Past the registrar's longest registration: only registering again
    // before it runs out keeps the calls coming.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    // The first registration accounts for two REGISTERs, one challenged and one with credentials,
    // so four cannot be reached without registering again.
    EXPECT_GE(registrar.logCount("register 2001"), 4u);
    // Searches from the first state on, so an unreachable state at any time since the start fails
    // the test, not just one in the last second.
    EXPECT_FALSE(driver().waitForLineState(line.applId, 3, 0, std::chrono::seconds(1)))
        << "unreachable while the registrar answered";

    // The type 0 of the withheld row is what read() leaves for a ring without a number; it is not
    // compared.
    struct Case {
        const char* what;
        std::string fromUser, displayName, extra;
        std::string number;
        uint8_t type;
        std::string name;
    } cases[] = {
        {"plain caller", "0301234567", "Erika Muster", "", "0301234567", 0x81, "Erika Muster"},
        {"asserted identity", "2002", "Desk",
         "P-Asserted-Identity: \"Max\" <sip:+4940111@pbx.test>\n", "4940111", 0x91, "Max"},
        {"withheld", "0301234567", "Erika", "Privacy: id\n", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sipp caller;
        // Runs in the background because the line's messages have to be read while the call is
        // still going on.
        ASSERT_TRUE(caller.startBackground(
            sippCallGivenUp(c.fromUser, c.displayName, c.extra, 1000),
            "127.0.0.1:" + std::to_string(registrar.port()), {"-s", "2001", "-m", "1"}));
        const Message ring = nextCall(line.applId);
        ASSERT_EQ(ring.kind, Message::Ring);
        EXPECT_EQ(ring.number, c.number);
        EXPECT_EQ(ring.eaz, '1'); // 2001's last digit: no MSN map, no slot
        if (!c.number.empty()) {
            EXPECT_EQ(ring.type, c.type);
        }
        // A name comes after its ring and before the end. For the withheld caller this message
        // must already be the end: a name message here would give away what Privacy withholds, and
        // fails the assertion below.
        Message next = nextCall(line.applId);
        if (!c.name.empty()) {
            ASSERT_EQ(next.kind, Message::Name);
            EXPECT_EQ(next.plci, ring.plci);
            EXPECT_EQ(next.name, c.name);
            next = nextCall(line.applId);
        }
        ASSERT_EQ(next.kind, Message::End);
        EXPECT_EQ(next.plci, ring.plci);
        EXPECT_EQ(next.info, 0x3490); // missed
        EXPECT_TRUE(caller.finish()) << caller.output();
    }
}

// The same account is registered twice, by the line and by a SIPp phone, so the registrar rings
// both. When the phone takes the call, the line must report cause 26 and not a missed call.
TEST(SipLine, ACallAnotherPhoneAnswersEndsAsAnsweredElsewhere) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    const std::string target = "127.0.0.1:" + std::to_string(registrar.port());
    // Chosen once and used for both SIPp runs: the phone must answer on the very port it
    // registered from, or the registrar's call would not reach it.
    const std::string phonePort = std::to_string(freeSipPort());
    Sipp phone;
    // Runs to its end before the call is placed, so that the registrar already knows the second
    // contact.
    ASSERT_TRUE(phone.run(sippRegister("2001", "secret"), target, {"-p", phonePort, "-m", "1"}))
        << phone.output();
    Sipp answering;
    ASSERT_TRUE(
        answering.startBackground(sippAnswerAfter(800), target, {"-p", phonePort, "-m", "1"}));
    Sipp caller;
    ASSERT_TRUE(
        caller.startBackground(sippCallAnswered("0409876"), target, {"-s", "2001", "-m", "1"}));
    const Message ring = nextCall(line.applId);
    ASSERT_EQ(ring.kind, Message::Ring);
    EXPECT_EQ(ring.number, "0409876");
    // The caller is given a number and no name, so the message after the ring has to be the end.
    const Message end = nextCall(line.applId);
    ASSERT_EQ(end.kind, Message::End);
    EXPECT_EQ(end.plci, ring.plci);
    EXPECT_EQ(end.info, 0x349A); // cause 26: non-selected user clearing
    EXPECT_TRUE(caller.finish()) << caller.output();
    EXPECT_TRUE(answering.finish()) << answering.output();
}

TEST(SipLine, AWrongPasswordIsRefusedOnceAndNotTriedAgain) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    CapturedStderr said;
    {
        // The block ends before the captured text is read, so that whatever the line says while it
        // is released is included.
        Line line(registrar, "wrong-password");
        ASSERT_NE(line.applId, 0);
        // A refusal has a state of its own, 6, apart from the unreachable state 3, after which the
        // line goes on trying.
        ASSERT_TRUE(driver().waitForLineState(line.applId, 6));
        const Bytes& refused = driver().lineStates.back();
        EXPECT_EQ(whatOf(refused), "SIP 2001@pbx.test");
        EXPECT_NE(reasonOf(refused).find("401"), std::string::npos) << reasonOf(refused);
        // The count is taken, four seconds pass, and it must not have changed. That is well past
        // the 1000 that Line sets for RINGTRAK_RECONNECT_MAX_MS, so a line that did try again
        // would have shown itself.
        const size_t tries = registrar.logCount("register 2001");
        std::this_thread::sleep_for(std::chrono::seconds(4));
        EXPECT_EQ(registrar.logCount("register 2001"), tries);
        // The first REGISTER is challenged; the second carries our credentials.
        EXPECT_EQ(tries, 2u);
        // The reason is shown to users, so no state may carry the password, and neither may the
        // text on standard error below.
        for (const Bytes& state : driver().lineStates)
            EXPECT_EQ(reasonOf(state).find("wrong-password"), std::string::npos);
    }
    const std::string text = said.text();
    said.restore();
    EXPECT_EQ(count(text, "refused the registration"), 1u) << text;
    EXPECT_EQ(text.find("wrong-password"), std::string::npos) << text;
}

TEST(SipLine, ARegistrarThatStopsIsUnreachableWithinThirtySecondsAndRegisteredAgainOnItsReturn) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    // States from this index on are those after the stop; the wait must not be satisfied by an
    // earlier one.
    const size_t before = driver().lineStates.size();
    registrar.stop();
    const auto stopped = Clock::now();
    // Waits longer than the 30 seconds allowed, so a line that is merely late fails the check
    // below with the time it took, and not with a bare timeout.
    ASSERT_TRUE(driver().waitForLineState(line.applId, 3, before, std::chrono::seconds(40)));
    const auto took = Clock::now() - stopped;
    EXPECT_LE(took, std::chrono::seconds(30));
    const Bytes& away = driver().lineStates.back();
    // Bytes 13 and 14, low byte first, hold the delay announced for the next attempt; 0 would mean
    // that none is planned.
    EXPECT_GT(away[13] | away[14] << 8, 0); // the next try
    // A fresh start index: the list still holds the connected state from before the stop, which
    // would otherwise pass for the return.
    const size_t unreachable = driver().lineStates.size();
    ASSERT_TRUE(registrar.start()) << registrar.why();
    ASSERT_TRUE(driver().waitForLineState(line.applId, 1, unreachable, std::chrono::seconds(30)));
    // A state alone does not prove that calls arrive, so one is placed through the registrar after
    // its return.
    Sipp caller;
    ASSERT_TRUE(caller.startBackground(sippCallGivenUp("0301", "", "", 500),
                                       "127.0.0.1:" + std::to_string(registrar.port()),
                                       {"-s", "2001", "-m", "1"}));
    const Message ring = nextCall(line.applId);
    ASSERT_EQ(ring.kind, Message::Ring);
    EXPECT_EQ(ring.number, "0301");
    EXPECT_EQ(nextCall(line.applId).kind, Message::End);
    EXPECT_TRUE(caller.finish()) << caller.output();
}

TEST(SipLine, InvitesOnlyFromTheRegistrarOrANamedPeerRing) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    struct Case {
        const char* peers;
        bool rings;
    } cases[] = {{"", false}, {"127.0.0.2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peers);
        // The line's port has to be known beforehand, since the stranger gets it from no
        // registrar; it is set before the Line that uses it.
        const std::string localPort = std::to_string(freeSipPort());
        ScopedEnv port{"RINGTRAK_SIP_LOCAL_PORT", localPort};
        ScopedEnv peers{"RINGTRAK_SIP_PEERS", c.peers};
        CapturedStderr said;
        {
            Line line(registrar, "secret");
            ASSERT_NE(line.applId, 0);
            ASSERT_TRUE(line.registered());
            Sipp stranger;
            // The scenario itself checks the answer: the refused caller expects a 403, the
            // accepted one rings and gives up.
            const std::string scenario = c.rings ? sippCallGivenUp("0301555", "", "", 300)
                                                 : sippInviteExpecting("0301555", 403);
            EXPECT_TRUE(stranger.run(scenario, "127.0.0.1:" + localPort, {"-s", "2001", "-m", "2"},
                                     60, "127.0.0.2"))
                << stranger.output();
            // The stranger has finished by now, so a ring would already be on its way and two
            // seconds are enough to expect none.
            const Message m = nextCall(line.applId, std::chrono::seconds(c.rings ? 20 : 2));
            if (c.rings) {
                EXPECT_EQ(m.kind, Message::Ring);
                EXPECT_EQ(m.number, "0301555");
            } else {
                EXPECT_EQ(m.kind, Message::None);
            }
        }
        const std::string text = said.text();
        said.restore();
        // The stranger sends two calls, yet the refusal is reported once, so repeated INVITEs from
        // one address do not fill the log.
        EXPECT_EQ(count(text, "refused an INVITE from 127.0.0.2"), c.rings ? 0u : 1u) << text;
    }
}

// Rings and ends of different calls mix, so each call is followed by its plci, while the order is
// checked on the numbers.
TEST(SipLine, ABurstOfAThousandCallsArrivesWholeOnceAndInOrder) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    constexpr int Calls = 1000;
    Sipp callers;
    // SIPp starts 400 calls a second with at most 25 open at a time. It replaces [call_number]
    // with a count from 1, so the calls arrive as 03011, 03012 and so on up to 03011000.
    ASSERT_TRUE(callers.startBackground(
        sippCallGivenUp("0301[call_number]", "", "", 50),
        "127.0.0.1:" + std::to_string(registrar.port()),
        {"-s", "2001", "-m", std::to_string(Calls), "-r", "400", "-l", "25"}));
    int rings = 0, ends = 0;
    std::set<uint16_t> ringing;
    std::vector<std::string> numbers;
    // Ends after the last expected end or after a wait with no message, so lost calls show up as
    // wrong counts below and not as a hang.
    while (ends < Calls) {
        const Message m = nextCall(line.applId);
        if (m.kind == Message::None)
            break;
        if (m.kind == Message::Ring) {
            ++rings;
            // The insert fails if a plci is given out again while its earlier call is still up.
            EXPECT_TRUE(ringing.insert(m.plci).second);
            numbers.push_back(m.number);
        } else if (m.kind == Message::End) {
            ++ends;
            // An erase that removes nothing means an end without a ring, or a second end for the
            // same call.
            EXPECT_EQ(ringing.erase(m.plci), 1u);
            EXPECT_EQ(m.info, 0x3490);
        }
    }
    EXPECT_EQ(rings, Calls);
    EXPECT_EQ(ends, Calls);
    ASSERT_EQ(numbers.size(), size_t(Calls));
    // The number at index i belongs to call i + 1. The size was asserted before, so the index
    // stays in range.
    for (int i = 0; i < Calls; ++i)
        ASSERT_EQ(numbers[size_t(i)], "0301" + std::to_string(i + 1)) << "call " << i;
    EXPECT_TRUE(callers.finish(120)) << callers.output().substr(0, 4000);
}

TEST(SipLine, OverTcpTheLineRegistersRingsAndNoticesTheRegistrarGone) {
    Kamailio registrar({{{"2001", "secret"}}, 3600});
    NEED_PEERS(registrar);
    ScopedEnv transport{"RINGTRAK_SIP_TRANSPORT", "tcp"};
    // With a keep-alive every 2 seconds the loss has to be noticed within the 10 seconds checked
    // at the end.
    ScopedEnv keepAlive{"RINGTRAK_SIP_KEEPALIVE", "2"};
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    Sipp caller;
    ASSERT_TRUE(caller.startBackground(sippCallGivenUp("0302", "", "", 500),
                                       "127.0.0.1:" + std::to_string(registrar.port()),
                                       {"-s", "2001", "-m", "1"}));
    const Message ring = nextCall(line.applId);
    ASSERT_EQ(ring.kind, Message::Ring);
    EXPECT_EQ(ring.number, "0302");
    EXPECT_EQ(nextCall(line.applId).kind, Message::End);
    EXPECT_TRUE(caller.finish()) << caller.output();
    // Taken before the stop, so that the unreachable state found below is a new one.
    const size_t before = driver().lineStates.size();
    registrar.stop();
    const auto stopped = Clock::now();
    ASSERT_TRUE(driver().waitForLineState(line.applId, 3, before, std::chrono::seconds(30)));
    EXPECT_LE(Clock::now() - stopped, std::chrono::seconds(10));
}

TEST(SipLine, ASecondAccountHasAStateOfItsOwnAndRingsItsSlot) {
    Kamailio registrar({{{"2001", "secret"}, {"2002", "other"}}, 3600});
    NEED_PEERS(registrar);
    // The second account's variables must be set before the Line is made, because its constructor
    // registers the application that brings up both accounts.
    const std::string address = "127.0.0.1:" + std::to_string(registrar.port());
    ScopedEnv second{"RINGTRAK_SIP2_REGISTRAR", address};
    ScopedEnv secondUser{"RINGTRAK_SIP2_USER", "2002"};
    ScopedEnv secondPassword{"RINGTRAK_SIP2_PASSWORD", "other"};
    ScopedEnv secondDomain{"RINGTRAK_SIP2_DOMAIN", "pbx.test"};
    ScopedEnv secondSlot{"RINGTRAK_SIP2_SLOT", "5"};
    Line line(registrar, "secret");
    ASSERT_NE(line.applId, 0);
    std::set<std::string> connected;
    // The accounts may connect in either order. Each turn waits for a connected state at or after
    // from, then goes through all states so far and moves from behind them, so no state is looked
    // at twice and the next wait needs a new one.
    for (size_t from = 0; connected.size() < 2;) {
        ASSERT_TRUE(driver().waitForLineState(line.applId, 1, from));
        for (; from < driver().lineStates.size(); ++from)
            if (driver().lineStates[from][12] == 1)
                connected.insert(whatOf(driver().lineStates[from]));
    }
    EXPECT_EQ(connected, (std::set<std::string>{"SIP 2001@pbx.test", "SIP 2002@pbx.test"}));
    Sipp caller;
    ASSERT_TRUE(caller.startBackground(sippCallGivenUp("0303", "", "", 500), address,
                                       {"-s", "2002", "-m", "1"}));
    const Message ring = nextCall(line.applId);
    ASSERT_EQ(ring.kind, Message::Ring);
    EXPECT_EQ(ring.number, "0303");
    // The slot decides here: without it the last digit of 2002 would give '2', as 2001 gives '1'
    // in the first test.
    EXPECT_EQ(ring.eaz, '5');
    EXPECT_EQ(nextCall(line.applId).kind, Message::End);
    EXPECT_TRUE(caller.finish()) << caller.output();
}

TEST(SipLine, OverTlsTheLineRegistersOnlyWithARegistrarWhoseCertificateItTrusts) {
    TestAuthority authority("RingTrak test authority");
    TestAuthority stranger("Some other authority");
    // An authority that cannot be made skips the test; once both are there, a certificate that
    // cannot be issued is a failure.
    if (!authority.ok() || !stranger.ok())
        GTEST_SKIP() << authority.why() << stranger.why();
    // Valid for the address and for the name, so the same registrar serves both ways of reaching
    // it; the other certificate fits neither.
    const auto forAddress = authority.issue("registrar", "IP:127.0.0.1,DNS:localhost");
    const auto forOtherName = authority.issue("elsewhere", "DNS:elsewhere.test");
    ASSERT_TRUE(authority.ok()) << authority.why();
    Kamailio registrar({{{"2001", "secret"}}, 3600}, {forAddress.certificate, forAddress.key});
    NEED_PEERS(registrar);
    Kamailio misnamed({{{"2001", "secret"}}, 3600}, {forOtherName.certificate, forOtherName.key});
    ASSERT_TRUE(misnamed.ok()) << misnamed.why();
    ScopedEnv transport{"RINGTRAK_SIP_TRANSPORT", "tls"};
    struct Case {
        const char* what;
        // A reference, so both registrars have to live as long as the table.
        const Kamailio& registrar;
        std::string host;
        std::string caFile;
        // Empty: it registers.
        std::string refusal;
    } cases[] = {
        {"by address, signed by the authority given", registrar, "127.0.0.1", authority.caFile(),
         ""},
        {"by name, signed by the authority given", registrar, "localhost", authority.caFile(), ""},
        {"signed by another authority", registrar, "127.0.0.1", stranger.caFile(),
         "unable to get local issuer certificate"},
        {"the system's authorities only", registrar, "127.0.0.1", "",
         "unable to get local issuer certificate"},
        {"by address, for another name", misnamed, "127.0.0.1", authority.caFile(),
         "IP address mismatch"},
        {"by name, for another name", misnamed, "localhost", authority.caFile(),
         "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.host == "localhost" && !localhostIsLoopbackFirst())
            continue;
        // An empty entry is passed as nullptr, which leaves the variable unset, so the system's
        // authorities are used.
        ScopedEnv caFile{"RINGTRAK_SIP_CAFILE", c.caFile.empty() ? nullptr : c.caFile.c_str()};
        // Several cases share one registrar and its log, so a case can be judged only by what it
        // adds.
        const size_t registers = c.registrar.logCount("register 2001");
        Line line(c.registrar, "secret", c.registrar.tlsPort(), c.host);
        ASSERT_NE(line.applId, 0);
        if (!c.refusal.empty()) {
            // A refused certificate counts as unreachable, state 3, unlike the refused password
            // with its state 6.
            ASSERT_TRUE(driver().waitForLineState(line.applId, 3));
            EXPECT_EQ(reasonOf(driver().lineStates.back()),
                      "the registrar's certificate was refused: " + c.refusal);
            // Not even the REGISTER without credentials reached it.
            EXPECT_EQ(c.registrar.logCount("register 2001"), registers);
            // Leaving the pass destroys the Line, so it is released before the next case
            // registers.
            continue;
        }
        ASSERT_TRUE(line.registered());
        EXPECT_GT(c.registrar.logCount("register 2001"), registers);
        Sipp caller;
        // The caller goes to the registrar's plain port; TLS is used between the registrar and the
        // line.
        ASSERT_TRUE(caller.startBackground(sippCallGivenUp("0304", "", "", 500),
                                           "127.0.0.1:" + std::to_string(c.registrar.port()),
                                           {"-s", "2001", "-m", "1"}));
        const Message ring = nextCall(line.applId);
        ASSERT_EQ(ring.kind, Message::Ring);
        EXPECT_EQ(ring.number, "0304");
        EXPECT_EQ(nextCall(line.applId).kind, Message::End);
        EXPECT_TRUE(caller.finish()) << caller.output();
    }
}

// The registrar has two certificates and shows the one for localhost when the handshake asks for
// that name. Being registered is therefore the proof that the line sent it.
TEST(SipLine, OverTlsTheLineNamesTheRegistrarItWantsInTheHandshake) {
    if (!localhostIsLoopbackFirst())
        GTEST_SKIP() << "localhost is not 127.0.0.1 first here";
    TestAuthority authority("RingTrak test authority");
    if (!authority.ok())
        GTEST_SKIP() << authority.why();
    const auto shared = authority.issue("shared", "DNS:elsewhere.test");
    const auto named = authority.issue("named", "DNS:localhost");
    ASSERT_TRUE(authority.ok()) << authority.why();
    // Without the name in the handshake the registrar shows another's
    // certificate, which the line refuses.
    Kamailio registrar({{{"2001", "secret"}}, 3600},
                       {shared.certificate, shared.key, "localhost", named.certificate, named.key});
    NEED_PEERS(registrar);
    ScopedEnv transport{"RINGTRAK_SIP_TRANSPORT", "tls"};
    ScopedEnv caFile{"RINGTRAK_SIP_CAFILE", authority.caFile()};
    Line line(registrar, "secret", registrar.tlsPort(), "localhost");
    ASSERT_NE(line.applId, 0);
    // On failure the last state's reason says which certificate problem came up; without any state
    // there is none to read.
    ASSERT_TRUE(line.registered())
        << (driver().lineStates.empty() ? std::string() : reasonOf(driver().lineStates.back()));
}

TEST(SipLine, OverTlsACallOnANewConnectionFromTheRegistrarRingsAndTheRegistrarGoneIsNoticed) {
    TestAuthority authority("RingTrak test authority");
    if (!authority.ok())
        GTEST_SKIP() << authority.why();
    const auto issued = authority.issue("registrar", "IP:127.0.0.1");
    ASSERT_TRUE(authority.ok()) << authority.why();
    // Kept as a named object because connectsBack has to be set on it before the registrar starts
    // with it.
    Kamailio::Tls tls(issued.certificate, issued.key);
    tls.connectsBack = true;
    Kamailio registrar({{{"2001", "secret"}}, 3600}, tls);
    NEED_PEERS(registrar);
    ScopedEnv transport{"RINGTRAK_SIP_TRANSPORT", "tls"};
    ScopedEnv caFile{"RINGTRAK_SIP_CAFILE", authority.caFile()};
    ScopedEnv keepAlive{"RINGTRAK_SIP_KEEPALIVE", "2"};
    Line line(registrar, "secret", registrar.tlsPort());
    ASSERT_NE(line.applId, 0);
    ASSERT_TRUE(line.registered());
    Sipp caller;
    ASSERT_TRUE(caller.startBackground(sippCallGivenUp("0305", "", "", 500),
                                       "127.0.0.1:" + std::to_string(registrar.port()),
                                       {"-s", "2001", "-m", "1"}));
    const Message ring = nextCall(line.applId);
    // The line must accept a connection it did not open itself and still take the call as coming
    // from the registrar.
    ASSERT_EQ(ring.kind, Message::Ring);
    EXPECT_EQ(ring.number, "0305");
    EXPECT_EQ(nextCall(line.applId).kind, Message::End);
    EXPECT_TRUE(caller.finish()) << caller.output();
    // Gone, it is missed over TLS as soon as over TCP.
    const size_t before = driver().lineStates.size();
    registrar.stop();
    const auto stopped = Clock::now();
    ASSERT_TRUE(driver().waitForLineState(line.applId, 3, before, std::chrono::seconds(30)));
    EXPECT_LE(Clock::now() - stopped, std::chrono::seconds(10));
}

// The application registers even with unusable settings; the fault is told by state 4 and its
// reason. No registrar is contacted, so the test runs without Kamailio and SIPp.
TEST(SipLine, WithoutRegistrarOrUserTheLineIsNotSetUp) {
    struct Case {
        const char* registrar;
        const char* user;
        const char* reason;
        const char* caFile = nullptr;
    } cases[] = {{nullptr, "2001", "no registrar set"},
                 {"127.0.0.1", nullptr, "no user set"},
                 {"127.0.0.1:99999", "2001", "is not a host"},
                 {"127.0.0.1", "2001", "cannot read certificate authorities from /nonexistent",
                  "/nonexistent/ca.pem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ScopedEnv registrar{"RINGTRAK_SIP_REGISTRAR", c.registrar};
        ScopedEnv user{"RINGTRAK_SIP_USER", c.user};
        // The row with a certificate file sets TLS along with it; the others leave the transport
        // unset.
        ScopedEnv transport{"RINGTRAK_SIP_TRANSPORT", c.caFile ? "tls" : nullptr};
        ScopedEnv caFile{"RINGTRAK_SIP_CAFILE", c.caFile};
        const uint16_t applId = driver().registerApplication();
        ASSERT_NE(applId, 0);
        ASSERT_TRUE(driver().waitForLineState(applId, 4));
        // Looks for a part of the reason, since the full text may hold more, such as the rest of
        // the file's path.
        EXPECT_NE(reasonOf(driver().lineStates.back()).find(c.reason), std::string::npos)
            << reasonOf(driver().lineStates.back());
        // Released by hand because no Line is used here, and before the next pass changes the
        // variables.
        EXPECT_EQ(driver().release(applId), 0);
    }
}
