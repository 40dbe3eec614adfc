// The call details indication, built by the drivers' encoder and read by the
// program's decoder: what one writes the other reads, and a damaged, short or
// foreign record is skipped without reading past its length.

#include "capi/CapiCallDetails.h"
#include "drivers/common/CallDetails.h"
#include "drivers/common/LineState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using bridge::CallDetail;

namespace {

// getText() may give null, from which a std::string must not be built; null and empty compare
// alike in these tests.
std::string text(const OString& s) {
    return s.getText() ? s.getText() : "";
}

// The record copied into a block of exactly its size, so that a read beyond
// it is seen by the address sanitizer.
CapiCallDetails decodeExact(const std::vector<uint8_t>& bytes) {
    // The decoder is handed a bare pointer and has to take the size from the record itself. The
    // block is freed on return, so a text examined afterwards has to be the result's own copy.
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return CapiCallDetails(block.get());
}

// Cuts or extends the record and writes the new length into its first two bytes, low byte first:
// 30 becomes 1E 00, and the added bytes are zero. At least two bytes are kept so that the length
// word itself always fits.
std::vector<uint8_t> withLength(std::vector<uint8_t> m, size_t length) {
    m.resize(std::max<size_t>(length, 2));
    m[0] = uint8_t(length);
    m[1] = uint8_t(length >> 8);
    return m;
}

// Works on a copy, so one good record serves many cases; at() throws if the offset lies outside
// the record.
std::vector<uint8_t> changed(std::vector<uint8_t> m, size_t at, uint8_t value) {
    m.at(at) = value;
    return m;
}

} // namespace

TEST(CapiCallDetails, WhatTheEncoderWritesTheDecoderReads) {
    // The first three fields go to the encoder, the last two are expected from the decoder; the
    // text has to come back unchanged.
    struct Case {
        CallDetail kind;
        uint32_t seconds;
        std::string text;
        CapiCallDetails::Kind read;
        ULONG readSeconds;
    } cases[] = {
        {CallDetail::Answered, 0, "21", CapiCallDetails::ANSWERED, 0},
        {CallDetail::Answered, 0, "", CapiCallDetails::ANSWERED, 0},
        {CallDetail::Ended, 42, "", CapiCallDetails::ENDED, 42},
        {CallDetail::Ended, 0, "", CapiCallDetails::ENDED, 0},
        {CallDetail::Ended, bridge::UnknownSeconds, "", CapiCallDetails::ENDED,
         CapiCallDetails::UNKNOWN_SECONDS},
        {CallDetail::Ended, 0x01020304, "", CapiCallDetails::ENDED, 0x01020304},
        // Seconds belong to an end only.
        {CallDetail::Answered, 99, "Küche", CapiCallDetails::ANSWERED, 0},
        {CallDetail::CallerName, 0, "Anna Müller", CapiCallDetails::CALLER_NAME, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.seconds));
        // The PLCI 0x0123 has two different bytes and the seconds 0x01020304 four, so a byte order
        // that differs between the two sides would show.
        const CapiCallDetails d =
            decodeExact(bridge::callDetailsInd(7, 3, 0x0123, c.kind, c.seconds, c.text));
        EXPECT_EQ(d.kind, c.read);
        EXPECT_EQ(d.plci, 0x0123);
        EXPECT_EQ(d.seconds, c.readSeconds);
        EXPECT_EQ(text(d.text), c.text);
    }
}

TEST(CapiCallDetails, LongTextsAreCutAtAWholeCharacterAndControlBytesMasked) {
    // The letters fill 254 bytes and the ü takes two more in UTF-8, bytes 255 and 256. The text's
    // length is a single byte, at most 255, so a plain cut there would leave half a character; the
    // whole ü has to go.
    std::string longName(254, 'a');
    longName += "ü and more";
    CapiCallDetails d =
        decodeExact(bridge::callDetailsInd(1, 1, 5, CallDetail::CallerName, 0, longName));
    ASSERT_EQ(d.kind, CapiCallDetails::CALLER_NAME);
    EXPECT_EQ(text(d.text), std::string(254, 'a'));
    // Carriage return, line feed and escape each become one question mark, while the printable
    // rest of the escape sequence stays.
    d = decodeExact(bridge::callDetailsInd(1, 1, 5, CallDetail::Answered, 0, "ext\r\n\x1b[2J 10"));
    EXPECT_EQ(text(d.text), "ext???[2J 10");
}

TEST(CapiCallDetails, DamagedShortOrForeignRecordsAreSkipped) {
    const std::vector<uint8_t> good =
        bridge::callDetailsInd(1, 1, 0x0101, CallDetail::Answered, 0, "21");
    // The offsets in the table rest on this layout: the kind at 14, four bytes of seconds from 15,
    // the text's length at 19 and the two characters at 20 and 21. If the encoder's layout
    // changes, they have to follow.
    ASSERT_EQ(good.size(), 22u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length word below the header", withLength(good, 4)},
        {"header only", withLength(good, 8)},
        {"cut in the tag", withLength(good, 10)},
        {"cut before the kind", withLength(good, 14)},
        {"cut in the seconds", withLength(good, 17)},
        {"cut before the text's length", withLength(good, 19)},
        {"text past the end", withLength(good, 21)},
        {"text's length past the end", changed(good, 19, 200)},
        {"kind 0", changed(good, 14, 0)},
        {"unknown kind 4", changed(good, 14, 4)},
        {"kind 255", changed(good, 14, 255)},
        {"another manufacturer's tag", changed(good, 11, 'X')},
        {"a manufacturer confirmation, not an indication", changed(good, 5, 0x01)},
        {"another command", changed(good, 4, 0x04)},
        {"a line state indication",
         bridge::lineStateInd(1, 1, bridge::LineState::Connected, {}, "router", "fine")},
    };
    for (const Case& c : cases) {
        const CapiCallDetails d = decodeExact(c.bytes);
        EXPECT_EQ(d.kind, CapiCallDetails::NONE) << c.name;
        EXPECT_EQ(text(d.text), "") << c.name;
    }
    // A null pointer counts as no record and must not be read.
    EXPECT_EQ(CapiCallDetails(nullptr).kind, CapiCallDetails::NONE);
    // A record longer than its fields is read: later versions may add some.
    const CapiCallDetails longer = decodeExact(withLength(good, 30));
    EXPECT_EQ(longer.kind, CapiCallDetails::ANSWERED);
    EXPECT_EQ(text(longer.text), "21");
}

// The whole word decides, not its low byte: 0x349A means answered elsewhere, but 0x009A is merely
// not taken. Zero stands apart, as an ending that was not said.
TEST(CapiCallDetails, TheInfoWordTellsHowTheCallEnded) {
    struct Case {
        USHORT info;
        CapiCallDetails::Ending ending;
    } cases[] = {
        {0x349A, CapiCallDetails::ANSWERED_ELSEWHERE}, {0x3490, CapiCallDetails::NOT_TAKEN},
        {0x3491, CapiCallDetails::NOT_TAKEN},          {0x3493, CapiCallDetails::NOT_TAKEN},
        {0x0000, CapiCallDetails::NOT_SAID},           {0x009A, CapiCallDetails::NOT_TAKEN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapiCallDetails::endingOf(c.info), c.ending) << std::hex << c.info;
}
