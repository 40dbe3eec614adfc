// What an INVITE says of its caller, read through libre's own parser: the
// identity headers in their order of trust, the privacy rules, the type of
// number and the name offered to the program; and what a CANCEL's Reason
// says of the call's end.
#include "drivers/sip/SipCaller.h"

#include <gtest/gtest.h>

#include <re.h>

#include <memory>
#include <string>

using namespace bridge::sip;

namespace {

// Owns one reference to the decoded message and drops it on destruction; mem_deref accepts the
// null left by a failed decode. A copy would drop the same reference twice, so request() hands it
// out in a unique_ptr.
struct Decoded {
    sip_msg* msg = nullptr;
    ~Decoded() { mem_deref(msg); }
};

// A request as the network sends it, with the headers given.
std::unique_ptr<Decoded> request(const std::string& method, const std::string& requestUri,
                                 const std::string& headers) {
    // The given headers are placed right before Content-Length, so each must end with its own CR
    // LF; an empty string adds none. To names 2001 in all requests, which the test of the called
    // number relies on.
    const std::string text = method + " " + requestUri + " SIP/2.0\r\n" +
                             "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n" +
                             "To: <sip:2001@pbx.test>\r\n" + "Call-ID: abc@127.0.0.1\r\n" +
                             "CSeq: 1 " + method + "\r\n" + "Max-Forwards: 70\r\n" + headers +
                             "Content-Length: 0\r\n\r\n";
    mbuf* mb = mbuf_alloc(text.size());
    mbuf_write_str(mb, text.c_str());
    // Writing has moved the position to the end of the buffer, and the decoder reads from the
    // position on.
    mb->pos = 0;
    auto d = std::make_unique<Decoded>();
    const int err = sip_msg_decode(&d->msg, mb);
    // The decoded message keeps its own reference to the buffer, into which its header fields
    // point, so this drops just the local one.
    mem_deref(mb);
    // A request that does not parse comes back as null; the tests assert on that before they use
    // msg.
    if (err)
        return nullptr;
    return d;
}

// One INVITE's headers and what must be read from them. The type is the first byte of
// callingNumber(): 0x91 for a number that came with a plus, 0x81 for one without. It is compared
// for rows with a number, so in the others its value has no effect.
struct Case {
    const char* what;
    std::string headers;
    std::string number;
    uint8_t type;
    bool withheld;
    std::string name;
};

} // namespace

TEST(SipCaller, TakesTheNumberFromTheMostTrustedHeaderAndKeepsPrivacy) {
    // Where headers compete, each carries a different number, so the result shows which one won.
    // In the row with all three, Remote-Party-ID is written before P-Asserted-Identity and still
    // loses, so rank decides and not position. Rows that withhold expect the name to be gone as
    // well as the number.
    const Case cases[] = {
        {"From alone", "From: \"Erika\" <sip:0301234567@pbx.test>;tag=1\r\n", "0301234567", 0x81,
         false, "Erika"},
        {"leading plus is international", "From: <sip:+49301234567@pbx.test;user=phone>;tag=1\r\n",
         "49301234567", 0x91, false, ""},
        {"asserted identity wins over From",
         "From: \"Desk\" <sip:2002@pbx.test>;tag=1\r\n"
         "P-Asserted-Identity: \"Max Mustermann\" <sip:+4940111@pbx.test>\r\n",
         "4940111", 0x91, false, "Max Mustermann"},
        {"asserted tel URI",
         "From: <sip:2002@pbx.test>;tag=1\r\nP-Asserted-Identity: <tel:+4940222>\r\n", "4940222",
         0x91, false, ""},
        {"remote party id before From",
         "From: <sip:2002@pbx.test>;tag=1\r\n"
         "Remote-Party-ID: \"Shop\" <sip:040333@pbx.test>;party=calling;screen=yes\r\n",
         "040333", 0x81, false, "Shop"},
        {"asserted before remote party id",
         "From: <sip:2002@pbx.test>;tag=1\r\nRemote-Party-ID: "
         "<sip:040333@pbx.test>;party=calling\r\n"
         "P-Asserted-Identity: <sip:040444@pbx.test>\r\n",
         "040444", 0x81, false, ""},
        {"remote party id of the called party is not the caller",
         "From: <sip:040555@pbx.test>;tag=1\r\nRemote-Party-ID: "
         "<sip:2001@pbx.test>;party=called\r\n",
         "040555", 0x81, false, ""},
        {"Privacy id withholds whatever else is sent",
         "From: \"Erika\" <sip:0301234567@pbx.test>;tag=1\r\nPrivacy: id\r\n"
         "P-Asserted-Identity: <sip:0301234567@pbx.test>\r\n",
         "", 0x81, true, ""},
        {"Privacy header; user withholds",
         "From: <sip:0301@pbx.test>;tag=1\r\nPrivacy: header;user\r\n", "", 0x81, true, ""},
        {"Privacy none does not", "From: <sip:0301@pbx.test>;tag=1\r\nPrivacy: none\r\n", "0301",
         0x81, false, ""},
        {"remote party id privacy full",
         "From: <sip:0301@pbx.test>;tag=1\r\n"
         "Remote-Party-ID: <sip:0301@pbx.test>;party=calling;privacy=full\r\n",
         "", 0x81, true, ""},
        {"anonymous From withholds an asserted number",
         "From: \"Anonymous\" <sip:anonymous@anonymous.invalid>;tag=1\r\n"
         "P-Asserted-Identity: <sip:+4930999@pbx.test>\r\n",
         "", 0x81, true, ""},
        {"a user part that is a name is no number",
         "From: \"Alice\" <sip:alice@pbx.test>;tag=1\r\n", "", 0x81, false, "Alice"},
        {"visual separators are dropped", "From: <sip:+49-30-1234@pbx.test>;tag=1\r\n", "49301234",
         0x91, false, ""},
        {"a name that is only the number is no name",
         "From: \"0301234\" <sip:0301234@pbx.test>;tag=1\r\n", "0301234", 0x81, false, ""},
        {"control characters and quotes in a name",
         "From: \"Eve \\\"the\\\"\tCaller\" <sip:0301@pbx.test>;tag=1\r\n", "0301", 0x81, false,
         "Eve \"the\" Caller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto invite = request("INVITE", "sip:2001@127.0.0.1:5070", c.headers);
        ASSERT_TRUE(invite);
        const SipCaller caller = callerOf(*invite->msg, "2001");
        EXPECT_EQ(caller.number, c.number);
        EXPECT_EQ(caller.withheld, c.withheld);
        EXPECT_EQ(caller.displayName, c.name);
        if (!c.number.empty()) {
            // The plus and the separators do not reach the content, the type byte stands for the
            // plus. "+49-30-1234" becomes 0x91 followed by the 8 digits 49301234, 9 bytes in all.
            const auto content = callingNumber(caller);
            // Stops the test on a wrong size, since content[0] and begin() + 1 below need at least
            // one byte.
            ASSERT_EQ(content.size(), c.number.size() + 1);
            EXPECT_EQ(content[0], c.type);
            EXPECT_EQ(std::string(content.begin() + 1, content.end()), c.number);
        } else {
            // Without a number the content is wholly empty; not even a type byte is sent, whether
            // the caller withheld it or has a name for a user part.
            EXPECT_TRUE(callingNumber(caller).empty());
        }
    }
}

// Two limits in one INVITE: a display name that is too long is shortened and kept, while a number
// header that is too long is passed over and the next source is used.
TEST(SipCaller, ALongNameIsCutAtAWholeCharacterAndAHugeHeaderIsNotRead) {
    std::string name;
    // Grows by two bytes a turn to exactly 300, which is 150 characters.
    while (name.size() < 300)
        name += "\xC3\xA4"; // ä
    auto invite = request("INVITE", "sip:2001@127.0.0.1",
                          "From: \"" + name +
                              "\" <sip:0301@pbx.test>;tag=1\r\n"
                              "P-Asserted-Identity: <sip:" +
                              std::string(2000, '1') + "@pbx.test>\r\n");
    ASSERT_TRUE(invite);
    const SipCaller caller = callerOf(*invite->msg, "2001");
    // The asserted identity would rank above From, but with its 2000 digits it is skipped, so the
    // number comes from From.
    EXPECT_EQ(caller.number, "0301");
    // Two-byte characters fill the limit exactly because it is even and below 300; with an odd
    // MaxDisplayName a whole-character cut would end one byte short and this check would have to
    // change.
    EXPECT_EQ(caller.displayName.size(), MaxDisplayName);
    EXPECT_EQ(caller.displayName.substr(0, 2), "\xC3\xA4");
}

TEST(SipCaller, TheCalledNumberComesFromTheRequestUriUnlessItNamesTheContact) {
    // The second argument of callerOf is the account's own user, 2001. A request URI with that
    // user, or with none, says nothing about the number dialled, so To is used; any other user
    // part is itself the number.
    struct {
        const char* uri;
        const char* called;
    } cases[] = {{"sip:2001@127.0.0.1:5070", "2001"},             // our contact: To says it
                 {"sip:0301234567@127.0.0.1:5070", "0301234567"}, // the number dialled
                 {"sip:127.0.0.1:5070", "2001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto invite = request("INVITE", c.uri, "From: <sip:0401@pbx.test>;tag=1\r\n");
        ASSERT_TRUE(invite);
        EXPECT_EQ(callerOf(*invite->msg, "2001").called, c.called);
    }
}

// Two causes count, each under its own protocol: 200 for SIP and 26 for Q.850. The row with both
// protocols has an ordinary cause 16 first and the telling one second, so all values of the header
// must be looked at. Spaces around the protocol and a value without a cause must not upset the
// parsing.
TEST(SipCaller, OnlyACancelCompletedElsewhereIsAnsweredElsewhere) {
    struct {
        const char* reason;
        bool elsewhere;
    } cases[] = {{"", false},
                 {"Reason: SIP;cause=200;text=\"Call completed elsewhere\"\r\n", true},
                 {"Reason: SIP ;cause=200 ;text=\"Call completed elsewhere\"\r\n", true},
                 {"Reason: Q.850;cause=26\r\n", true},
                 {"Reason: Q.850;cause=16;text=\"Normal call clearing\"\r\n", false},
                 {"Reason: SIP;cause=487\r\n", false},
                 {"Reason: Q.850;cause=16, SIP;cause=200\r\n", true},
                 {"Reason: garbage\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto cancel = request("CANCEL", "sip:2001@127.0.0.1",
                              std::string("From: <sip:0401@pbx.test>;tag=1\r\n") + c.reason);
        ASSERT_TRUE(cancel);
        EXPECT_EQ(completedElsewhere(*cancel->msg), c.elsewhere);
    }
}

// Pins the bytes that a receiver takes apart, such as read() in TestSipLine.cpp. Multi-byte values
// have the low byte first: the call 0x0102 is stored as 02 01 in bytes 12 and 13.
TEST(SipCaller, TheCallerNameIndicationHasTheDocumentedLayout) {
    const auto m = callerNameInd(7, 9, 0x0102, "Erika");
    // 19 bytes come before the name's length byte, then that byte, then the 5 letters of the name:
    // 25 in all, which the first two bytes must repeat.
    ASSERT_EQ(m.size(), 19u + 1 + 5);
    EXPECT_EQ(m[0] | m[1] << 8, int(m.size()));
    EXPECT_EQ(m[4], 0xFF);
    EXPECT_EQ(m[5], 0x02);
    EXPECT_EQ(std::string(m.begin() + 8, m.begin() + 12), "RTCD");
    EXPECT_EQ(m[12] | m[13] << 8, 0x0102);
    EXPECT_EQ(m[14], 3);
    EXPECT_EQ(m[19], 5);
    EXPECT_EQ(std::string(m.begin() + 20, m.end()), "Erika");
}
