// Reading and building CAPI 1.1 messages, and what the monitor makes of each
// fetched message, well-formed or not.

#include "capi/CapiIndication.h"
#include "capi/CapiMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// A CONNECT_IND whose length field counts every byte given.
Bytes connectInd(BYTE eaz, const Bytes& numberStructure, USHORT number = 1) {
    // The layout is little-endian: bytes 0 and 1 hold the length, 2 and 3 the application id, 8
    // and 9 the PLCI 0x0101, and 13 the EAZ. The number structure's own length octet therefore
    // lands at offset 14. A number of 0x1234 goes in as 0x34, 0x12.
    const BYTE head[14] = {0,
                           0,
                           0x01,
                           0x00,
                           0x02,
                           0x02,
                           static_cast<BYTE>(number),
                           static_cast<BYTE>(number >> 8),
                           0x01,
                           0x01,
                           0,
                           1,
                           0,
                           eaz};
    Bytes m(head, head + sizeof head);
    for (BYTE b : numberStructure) {
        m.push_back(b);
    }
    // Written last because the size is known only now. The high byte stays zero, so the whole
    // message must not exceed 255 bytes; the largest one built in these tests has 14 + 201 = 215.
    m[0] = static_cast<BYTE>(m.size());
    return m;
}

// Runs the decoder on a bare structure. Only the pointer goes in, so the structure's first octet
// is the one thing that tells the decoder where it ends.
std::string decode(const Bytes& structure, BOOL* whole = nullptr) {
    char work[CapiMessage::NUMBER_BUFFER_SIZE];
    // Filled with non-zero bytes so that a terminator the decoder failed to write cannot be
    // mistaken for a zero that happened to be there.
    std::memset(work, 0x55, sizeof work);
    BOOL fits = CapiMessage::decodeCallingNumber(structure.data(), work);
    if (whole) {
        *whole = fits;
    }
    return work;
}

TEST(CapiMessage, CallingPartyNumberDecoding) {
    // The first octet counts the octets after it. Then comes a group that ends with the first
    // octet whose top bit is set, and the rest are digits. 0x81 ends the group at once, while
    // 0x01, 0x80 takes two octets. In {3, 0x01, '7', '8'} no octet has the top bit, so the group
    // swallows everything and no digits remain.
    struct Case {
        const char* what;
        Bytes structure;
        std::string number;
    } cases[] = {
        {"octet 3 only", {4, 0x81, '1', '2', '3'}, "123"},
        {"octet 3 and 3a", {5, 0x01, 0x80, '4', '5', '6'}, "456"},
        {"nothing after the group", {2, 0x01, 0x83}, ""},
        {"group never ends", {3, 0x01, '7', '8'}, ""},
        {"empty structure", {0}, ""},
        {"octet 3 alone", {1, 0x81}, ""},
        {"digits kept as sent", {6, 0xA1, '+', '4', '9', ' ', '#'}, "+49 #"},
        {"bytes past the length are not digits", {2, 0x81, '1', '2', '3'}, "1"},
        // Else the text would end there, and the number pass for its start.
        {"a zero byte among the digits", {5, 0x81, '1', 0, '2', '3'}, "1?23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.structure), c.number) << c.what;
    }
}

// More digits than the buffer holds: the first ones are kept, and the
// decoder says that they are not the whole number.
TEST(CapiMessage, OversizedNumberIsCutAndSaysSo) {
    // Counts through 0 to 9 again and again, so 12 gives "012345678901". A number cut at the wrong
    // end would then differ from the expected start.
    auto digits = [](size_t n) {
        std::string d;
        for (size_t i = 0; i < n; ++i) {
            d += static_cast<char>('0' + i % 10);
        }
        return d;
    };
    // The length octet covers group and digits together and must stay within 255; the longest case
    // here has 2 + 200 = 202.
    auto structure = [](const Bytes& group, const std::string& d) {
        Bytes s{static_cast<BYTE>(group.size() + d.size())};
        for (BYTE b : group) {
            s.push_back(b);
        }
        for (char c : d) {
            s.push_back(static_cast<BYTE>(c));
        }
        return s;
    };
    // One byte of the buffer is kept for the terminator, so this is the longest number that still
    // counts as whole.
    const size_t room = CapiMessage::NUMBER_BUFFER_SIZE - 1;
    // 39 octets without the top bit and one with it make a group of 40. These octets are skipped,
    // not stored, so the five digits behind them still count as a whole number.
    Bytes lateGroup(39, 0x01);
    lateGroup.push_back(0x81);
    struct Case {
        const char* what;
        Bytes structure;
        std::string number;
        BOOL whole;
    } cases[] = {
        {"as many digits as there is room for", structure({0x81}, digits(room)), digits(room),
         TRUE},
        {"one digit more", structure({0x81}, digits(room + 1)), digits(room), FALSE},
        {"far more", structure({0x01, 0x80}, digits(200)), digits(room), FALSE},
        {"a group that ends late", structure(lateGroup, "12345"), "12345", TRUE},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check below can pass only if decode()
        // really sets it.
        BOOL whole = !c.whole;
        EXPECT_EQ(decode(c.structure, &whole), c.number) << c.what;
        EXPECT_EQ(whole, c.whole) << c.what;
    }
}

TEST(CapiMessage, HeaderFieldsAndTheirBounds) {
    // The two bytes of 0x1234 differ, so reading them in the wrong order would give 0x3412 and
    // fail. The structure adds 5 bytes to the 14 of the head, which makes a length of 19.
    Bytes m = connectInd('3', {4, 0x81, '1', '2', '3'}, 0x1234);
    CapiMessage message(m.data());
    EXPECT_TRUE(message.hasHeader());
    EXPECT_EQ(message.length(), m.size());
    EXPECT_EQ(message.applId(), 1);
    EXPECT_EQ(message.commandWord(), CAPI_CONNECT_IND);
    EXPECT_EQ(message.messageNumber(), 0x1234);
    // The PLCI and EAZ readers return whether the message is long enough for the field, and hand
    // the value out through the argument.
    USHORT plci = 0;
    BYTE eaz = 0;
    EXPECT_TRUE(message.plci(plci));
    EXPECT_EQ(plci, 0x0101);
    EXPECT_TRUE(message.eazOctet(eaz));
    EXPECT_EQ(eaz, '3');

    // A null pointer is a legal input: it counts as a message without a header, and its command
    // word reads as 0, which matches no indication.
    CapiMessage none(nullptr);
    EXPECT_FALSE(none.hasHeader());
    EXPECT_EQ(none.commandWord(), 0);
    // The array holds 15 bytes but claims 7, one short of the 8-byte header. The claimed length
    // decides, not the memory behind it.
    const BYTE shortHeader[] = {7, 0, 1, 0, 0x02, 0x02, 0, 0, 1, 1, 0, 0, 0, '1', 0};
    CapiMessage truncated(shortHeader);
    EXPECT_FALSE(truncated.hasHeader());
    EXPECT_FALSE(truncated.plci(plci));
}

TEST(CapiMessage, ListenRequestByteForByte) {
    struct Case {
        // Flag i becomes bit i of the mask: flags 0, 1 and 9 give 0x0001 + 0x0002 + 0x0200 =
        // 0x0203. A flag counts as set when any of its 32 bits is, so 0x00010000 still gives just
        // bit 0. With stop set the mask is 0 whatever the flags say.
        ULONG flags[10];
        BOOL stop;
        USHORT mask;
    } cases[] = {
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, FALSE, 0x0203},
        {{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, FALSE, 0x0205},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, FALSE, 0x03FF},
        {{0x01010101, 0x01010101, 0x01010101, 0x01010101, 0x01010101, 0x01010101, 0x01010101,
          0x01010101, 0x01010101, 0x01010101},
         FALSE,
         0x03FF},
        {{0x00010000, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FALSE, 0x0001},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, TRUE, 0x0000},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FALSE, 0x0000},
    };
    for (const Case& c : cases) {
        USHORT mask = CapiMessage::eazMask(c.flags, c.stop);
        EXPECT_EQ(mask, c.mask);
        BYTE req[CapiMessage::LISTEN_REQ_SIZE];
        // Any byte the builder leaves untouched shows up as 0xEE, also where the request has to be
        // zero.
        std::memset(req, 0xEE, sizeof req);
        CapiMessage::buildListenReq(req, 0x0A0B, mask);
        // The application id 0x0A0B goes out low byte first, and so does the mask at offsets 13
        // and 14. The mask is taken from the table, not from eazMask(), so an error there cannot
        // hide in both sides.
        const BYTE expected[17] = {17,
                                   0,
                                   0x0B,
                                   0x0A,
                                   0x05,
                                   0x00,
                                   0,
                                   0,
                                   0,
                                   0x40,
                                   0,
                                   0,
                                   0,
                                   static_cast<BYTE>(c.mask),
                                   static_cast<BYTE>(c.mask >> 8),
                                   0x8F,
                                   0x00};
        EXPECT_EQ(Bytes(req, req + 17), Bytes(expected, expected + 17)) << std::hex << c.mask;
    }
}

TEST(CapiIndication, WhatTheMonitorDoesWithEachMessage) {
    // Claims 12 bytes, with message number 17 and PLCI 0x0101. Both have to come back in the
    // answer.
    const Bytes disconnect = {12, 0, 1, 0, 0x04, 0x02, 17, 0, 0x01, 0x01, 0, 0};
    // Number 0x0122 and PLCI 0x0302 have unequal bytes, so the answer shows whether they were
    // copied in order.
    const Bytes info = {0x10, 0, 1, 0, 0x07, 0x02, 0x22, 0x01, 0x02, 0x03, 0x28, 0, 2, 'h', 'i', 0};
    struct Case {
        const char* what;
        Bytes message;
        CapiIndication::Kind kind;
        std::string number;
        BYTE eaz;
        Bytes response; // the first 10 bytes of the record
        // The first octet of the number structure, or -1 when there is none. It is signed and
        // wider than a byte so that -1 stays apart from the values 0 to 255.
        SHORT typeOctet = -1;
    } cases[] = {
        {"call",
         connectInd('3', {4, 0x81, '1', '2', '3'}),
         CapiIndication::INCOMING_CALL,
         "123",
         '3',
         {0, 0, 0x42, 0, 0x02, 0x03, 1, 0, 0, 0},
         0x81},
        {"national call with octet 3a",
         connectInd('3', {5, 0x21, 0x83, '3', '0', '1'}),
         CapiIndication::INCOMING_CALL,
         "301",
         '3',
         {},
         0x21},
        {"anonymous call",
         connectInd('1', {1, 0xA1}),
         CapiIndication::INCOMING_CALL,
         "",
         '1',
         {},
         0xA1},
        {"call without number octets",
         connectInd('0', {0}),
         CapiIndication::INCOMING_CALL,
         "",
         '0',
         {}},
        {"EAZ octet that is no digit",
         connectInd(0x3F, {2, 0x91, '5'}),
         CapiIndication::INCOMING_CALL,
         "5",
         0x3F,
         {},
         0x91},
        {"disconnect",
         disconnect,
         CapiIndication::ANSWER,
         "",
         0,
         {10, 0, 0x42, 0, 0x04, 0x03, 17, 0, 0x01, 0x01}},
        {"info",
         info,
         CapiIndication::ANSWER,
         "",
         0,
         {10, 0, 0x42, 0, 0x07, 0x03, 0x22, 0x01, 0x02, 0x03}},
        {"connect response bit already set",
         {10, 0, 1, 0, 0x02, 0x03, 0, 0, 1, 1},
         CapiIndication::IGNORED,
         "",
         0,
         {}},
        {"listen confirmation",
         {11, 0, 1, 0, 0x05, 0x01, 0, 0, 0, 0, 0},
         CapiIndication::IGNORED,
         "",
         0,
         {0, 0, 0x42, 0, 0x05, 0x01, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x42 differs from the id 1 inside the messages, so the response shows that the id given
        // here is the one used. An answer also turns the indication's 0x02 into 0x03 and has
        // length 10, while a call leaves the length at 0.
        CapiIndication in(c.message.data(), 0x42);
        EXPECT_EQ(in.kind, c.kind);
        EXPECT_EQ(std::string(in.number), c.number);
        EXPECT_EQ(in.eazOctet, c.eaz);
        EXPECT_EQ(in.typeOctet, c.typeOctet);
        // An empty response in the table means that the row does not check these bytes.
        if (!c.response.empty()) {
            EXPECT_EQ(Bytes(in.response, in.response + 10), c.response);
        }
        // Nothing may be written behind the first ten bytes, whatever the kind.
        EXPECT_EQ(Bytes(in.response + 10, in.response + sizeof in.response),
                  Bytes(sizeof in.response - 10, 0));
    }
    // Without a message not even the application id is filled in; the listen confirmation above is
    // ignored too, but its record carries 0x42.
    CapiIndication none(nullptr, 0x42);
    EXPECT_EQ(none.kind, CapiIndication::IGNORED);
    EXPECT_EQ(Bytes(none.response, none.response + sizeof none.response),
              Bytes(sizeof none.response, 0));
}

// Every byte past the length field is poisoned; the decoder must not take
// any of it for a field.
TEST(CapiIndication, MessagesShorterThanTheirFieldsAreIgnored) {
    // Works on a copy and changes only the claimed length. The real bytes stay behind it, so a
    // reader that went too far would find plausible values.
    auto withGarbage = [](Bytes m, USHORT claimed) {
        m[0] = static_cast<BYTE>(claimed);
        m[1] = static_cast<BYTE>(claimed >> 8);
        return m;
    };
    // 19 bytes in all: the EAZ is at 13, the structure's length octet at 14 and its last digit at
    // 18. Claims of 13, 14 and 18 each leave out exactly one of them.
    const Bytes call = connectInd('3', {4, 0x81, '1', '2', '3'});
    const Bytes disconnect = {12, 0, 1, 0, 0x04, 0x02, 17, 0, 0x01, 0x01, 0, 0};
    struct Case {
        const char* what;
        Bytes message;
    } cases[] = {
        {"length below the header", withGarbage(call, 7)},
        {"length zero", withGarbage(call, 0)},
        {"call without its EAZ octet", withGarbage(call, 13)},
        {"call without the number's length octet", withGarbage(call, 14)},
        {"number structure longer than the message", withGarbage(call, 18)},
        {"disconnect without its PLCI", withGarbage(disconnect, 9)},
        {"info without its PLCI", withGarbage({8, 0, 1, 0, 0x07, 0x02, 0, 0, 1, 1}, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapiIndication in(c.message.data(), 1);
        EXPECT_EQ(in.kind, CapiIndication::IGNORED);
        EXPECT_STREQ(in.number, "");
        EXPECT_EQ(in.eazOctet, 0);
        EXPECT_EQ(in.response[0], 0) << "no response length for an ignored message";
    }
    // Exactly long enough is enough.
    EXPECT_EQ(CapiIndication(withGarbage(call, 19).data(), 1).kind, CapiIndication::INCOMING_CALL);
    // The PLCI ends at offset 9, so 10 bytes suffice even though the disconnect message has two
    // more.
    EXPECT_EQ(CapiIndication(withGarbage(disconnect, 10).data(), 1).kind, CapiIndication::ANSWER);
}

TEST(CapiIndication, OversizedNumberInAFullMessage) {
    // 200 counts the two group octets and the 198 digits inserted next.
    Bytes structure = {200, 0x01, 0x83};
    structure.insert(structure.end(), 198, '7');
    // The message is a temporary that is gone after this statement; the checks below read only
    // members of the indication.
    CapiIndication in(connectInd('2', structure).data(), 1);
    // Stops here on failure, since the number of an ignored message is empty and the comparisons
    // below would say nothing. A number that is too long does not make the message invalid: it
    // stays a call, with numberWhole cleared.
    ASSERT_EQ(in.kind, CapiIndication::INCOMING_CALL);
    EXPECT_EQ(std::string(in.number), std::string(CapiMessage::NUMBER_BUFFER_SIZE - 1, '7'));
    EXPECT_FALSE(in.numberWhole);
    EXPECT_TRUE(CapiIndication(connectInd('2', {4, 0x81, '1', '2', '3'}).data(), 1).numberWhole);
}

} // namespace
