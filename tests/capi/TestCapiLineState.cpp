// The line state indication, built by the drivers' encoder and read by the
// program's decoder: what one writes the other reads, and a damaged or
// foreign record is skipped without reading past its length.

#include "capi/CapiLineState.h"
#include "drivers/common/LineState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using bridge::LineState;
using namespace std::chrono_literals;

namespace {

// Records made by bridge::lineStateInd are decoded by CapiLineState, first intact, then with long
// or unprintable texts, then damaged. decodeExact puts each record into a heap block of its own
// size, so the address sanitizer notices a read past the end, and withLength makes the shortened
// ones. A damaged record has to come out as NONE. The helper here turns a null text into an empty
// string, since a std::string must not be built from a null pointer.
std::string text(const OString& s) {
    return s.getText() ? s.getText() : "";
}

// The record copied into a block of exactly its length field's size, so that
// a read beyond it is seen by the address sanitizer.
CapiLineState decodeExact(std::vector<uint8_t> bytes) {
    const size_t size = bytes.size();
    auto block = std::make_unique<uint8_t[]>(size);
    std::memcpy(block.get(), bytes.data(), size);
    return CapiLineState(block.get());
}

// Size and length word change together, low byte first, so a record cut to 12 bytes also says 12.
// At least two bytes stay, because the length word itself needs them.
std::vector<uint8_t> withLength(std::vector<uint8_t> m, size_t length) {
    m.resize(std::max<size_t>(length, 2));
    m[0] = uint8_t(length);
    m[1] = uint8_t(length >> 8);
    return m;
}

} // namespace

TEST(CapiLineState, WhatTheEncoderWritesTheDecoderReads) {
    struct Case {
        LineState state;
        std::chrono::milliseconds nextTry;
        std::string what, reason;
        CapiLineState::State read;
        unsigned seconds;
    } cases[] = {
        {LineState::Connected, 0ms, "router 192.168.178.1:1012", "", CapiLineState::CONNECTED, 0},
        {LineState::Unreachable, 7001ms, "router 10.0.0.1:1012", "connection refused",
         CapiLineState::UNREACHABLE, 8},
        {LineState::NotSetUp, 0ms, "router", "no host set", CapiLineState::NOT_SET_UP, 0},
        {LineState::NoDevice, 250ms, "CAPI 2.0 controller 1", "no ISDN card or remote CAPI",
         CapiLineState::NO_DEVICE, 1},
        {LineState::Refused, 0ms, "Büro-Anschluß", "wrong password", CapiLineState::REFUSED, 0},
        {LineState::Connecting, 100000000ms, "x", "", CapiLineState::CONNECTING, 65535},
    };
    // The wait is sent in whole seconds, rounded up and capped at 16 bits: 7001 ms reads as 8, 250
    // ms as 1, and 100000000 ms, which is 100000 s, as 65535.
    for (const Case& c : cases) {
        const CapiLineState s =
            decodeExact(bridge::lineStateInd(7, 3, c.state, c.nextTry, c.what, c.reason));
        EXPECT_EQ(s.state, c.read) << c.what;
        EXPECT_EQ(s.nextTry, c.seconds) << c.what;
        EXPECT_EQ(text(s.what), c.what);
        EXPECT_EQ(text(s.reason), c.reason);
    }
}

TEST(CapiLineState, LongTextsAreCutAtAWholeCharacterAndControlBytesMasked) {
    // The ü takes two bytes in UTF-8, numbers 255 and 256 of the text. A plain cut at 255 would
    // leave half of it, so the whole character goes and the 254 letters remain.
    std::string longWhat(254, 'a');
    longWhat += "ü and more";
    const CapiLineState s = decodeExact(
        bridge::lineStateInd(1, 1, LineState::Unreachable, 0ms, longWhat, "line\r\nbreak"));
    ASSERT_EQ(s.state, CapiLineState::UNREACHABLE);
    EXPECT_EQ(text(s.what), std::string(254, 'a'));
    // CR and LF are masked one by one, hence two question marks.
    EXPECT_EQ(text(s.reason), "line??break");
}

TEST(CapiLineState, DamagedOrForeignRecordsAreSkipped) {
    // The cuts below follow this record's layout: the state is at byte 12 and the first struct
    // starts at 15 with a length byte, then the six letters of \"router\". A cut at 15 + 3 leaves
    // two of those letters, and one at 15 + 1 + 6 ends just before the second struct's length
    // byte.
    const std::vector<uint8_t> good =
        bridge::lineStateInd(1, 1, LineState::Connected, 0ms, "router", "fine");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header only", withLength(good, 8)},
        {"cut before the state", withLength(good, 12)},
        {"cut before the first struct", withLength(good, 15)},
        {"first struct past the end", withLength(good, 15 + 3)},
        {"second struct missing", withLength(good, 15 + 1 + 6)},
        {"second struct past the end", withLength(good, good.size() - 1)},
        {"unknown state 0",
         [&] {
             // The change is made in a copy, so the good record stays intact for the other cases
             // and the last check.
             auto m = good;
             m[12] = 0;
             return m;
         }()},
        {"unknown state 7",
         [&] {
             auto m = good;
             m[12] = 7;
             return m;
         }()},
        {"another manufacturer's tag",
         [&] {
             auto m = good;
             m[8] = 'X';
             return m;
         }()},
        {"a manufacturer confirmation, not an indication",
         [&] {
             auto m = good;
             m[5] = 0x01;
             return m;
         }()},
        {"length word below the header", withLength(good, 4)},
    };
    for (const Case& c : cases) {
        const CapiLineState s = decodeExact(c.bytes);
        EXPECT_EQ(s.state, CapiLineState::NONE) << c.name;
    }
    EXPECT_EQ(CapiLineState(nullptr).state, CapiLineState::NONE);
    // The undamaged record still decodes, which shows that the damage caused the NONE results
    // above.
    EXPECT_EQ(decodeExact(good).state, CapiLineState::CONNECTED);
}
