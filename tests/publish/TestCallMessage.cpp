/*
 * Checks the JSON form of calls and hang-ups in both directions: records are turned into text,
 * read back and compared, and hand-made payloads probe what the parsers refuse and what they
 * merely leave out. That line matters most here: a payload without a readable id or number is no
 * call, while a bad slot or outcome field costs just that field. sampleCall supplies the record
 * the round trips start from and expectSame compares the results. The tests share no state and may
 * run in any order.
 */
#include "publish/CallMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The caller's name carries a two-byte UTF-8 character, so the round trips also cover text beyond
// ASCII. The blocked flag is left at its default, which the test of absent fields expects to be
// written as false.
PublishedCall sampleCall() {
    PublishedCall call;
    call.time = "2026-12-20T10:07:37+01:00";
    call.number = "0301234567";
    call.e164 = "+49301234567";
    call.caller = "Anna M\xc3\xbcller";
    call.slot = 3;
    call.alias = "Office";
    call.line = "Simulated line";
    call.id = "ringtrak-a-1766225257-1";
    call.source = "ringtrak-a";
    return call;
}

// Uses EXPECT throughout, so one run reports each field that differs. A field added to the record
// has to be compared here too, or its loss on the way through JSON would go unnoticed.
void expectSame(const PublishedCall& a, const PublishedCall& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.e164, b.e164);
    EXPECT_EQ(a.caller, b.caller);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.alias, b.alias);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.blocked, b.blocked);
}

} // namespace

TEST(CallMessage, callsSurviveTheirJsonWithAndWithoutTheOptionalFields) {
    PublishedCall full = sampleCall();
    full.blocked = true;
    PublishedCall bare = sampleCall();
    // An empty number still makes a call, whereas a payload with no number field at all is refused
    // further down.
    bare.number = "";
    bare.e164.reset();
    bare.caller.reset();
    bare.slot.reset();
    for (const PublishedCall& call : {full, bare}) {
        const std::string json = CallMessage::callJson(call);
        const auto back = CallMessage::parseCall(json.data(), json.size());
        // Stops the test before an empty optional is dereferenced on the next line.
        ASSERT_TRUE(back) << json;
        expectSame(call, *back);
    }
    // Absent values are written as null, so that every field is always there.
    const std::string json = CallMessage::callJson(bare);
    EXPECT_NE(json.find("\"e164\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"caller\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"slot\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"blocked\":false"), std::string::npos) << json;
}

// Both records carry a time, but one JSON object has a single "time" field. The call keeps it, as
// expectSame proves, and the moment of hanging up, 25 seconds later, goes into "ended". This lets
// one message be read by either parser.
TEST(CallMessage, aMissedCallIsTheCallWithItsHangUpsFieldsAndReadsAsEither) {
    const PublishedCall call = sampleCall();
    const PublishedHangUp hangUp{
        "2026-12-20T10:08:02+01:00", call.id, call.source,
        HangUpOutcome{HangUpOutcome::Kind::Missed, 24.75, std::nullopt, std::nullopt}};
    const std::string json = CallMessage::missedJson(call, hangUp);
    const auto asCall = CallMessage::parseCall(json.data(), json.size());
    ASSERT_TRUE(asCall) << json;
    expectSame(call, *asCall);
    const auto asHangUp = CallMessage::parseHangUp(json.data(), json.size());
    ASSERT_TRUE(asHangUp && asHangUp->outcome) << json;
    EXPECT_EQ(asHangUp->id, call.id);
    EXPECT_EQ(asHangUp->outcome->kind, HangUpOutcome::Kind::Missed);
    // Exact comparison of doubles works because 24.75 has an exact binary form; a value such as
    // 24.7 would depend on how its digits are written and read.
    EXPECT_EQ(asHangUp->outcome->ringSeconds, 24.75);
    for (const char* field : {"\"ended\":\"2026-12-20T10:08:02+01:00\"",
                              "\"event_type\":\"missed\"", "\"outcome\":\"missed\""}) {
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
    }
    // An outcome field without a value is left out altogether, unlike the optional fields of a
    // call, which are written as null.
    EXPECT_EQ(json.find("talk_seconds"), std::string::npos) << json;
}

// The lone byte FC can't occur in UTF-8. Writing replaces it with U+FFFD, the bytes EF BF BD, and
// keeps the letters around it, so a badly encoded name neither throws nor loses the call.
TEST(CallMessage, bytesThatAreNotUtf8DoNotCostTheCall) {
    PublishedCall call = sampleCall();
    call.caller = std::string("M\xfcller");
    const std::string json = CallMessage::callJson(call);
    const auto back = CallMessage::parseCall(json.data(), json.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->caller, "M\xef\xbf\xbdller");
}

TEST(CallMessage, garbageAndOversizedPayloadsAreRefused) {
    // The number alone is as long as the limit, so the JSON around it pushes the payload over. It
    // is otherwise well formed, which leaves its size as the reason for refusal.
    const std::string longNumber(CallMessage::MAX_PAYLOAD, '1');
    // Besides broken JSON and roots that are not objects, these are calls that lack the id or the
    // number or give it as a JSON number. A wrong type in an optional field refuses the call as
    // well: an array as caller fails here, although null is accepted.
    const std::string cases[] = {
        "",
        "not json at all",
        "[1,2,3]",
        "\"a string\"",
        "{\"number\":\"1\"}",
        "{\"id\":\"x\"}",
        "{\"number\":12345,\"id\":\"x\"}",
        "{\"number\":\"1\",\"id\":7}",
        "{\"number\":\"1\",\"id\":\"x\",\"caller\":[]}",
        "{\"number\":\"1\",\"id\":\"x\"",
        "{\"number\":\"" + longNumber + "\",\"id\":\"x\"}",
    };
    for (const std::string& payload : cases) {
        EXPECT_FALSE(CallMessage::parseCall(payload.data(), payload.size()))
            << payload.substr(0, 60);
        // A hang-up needs no number, so a payload such as {"id":"x"} may well be one. The check
        // therefore fails just for payloads that parse as a hang-up without holding that id, for
        // instance the one whose id is 7.
        EXPECT_FALSE(CallMessage::parseHangUp(payload.data(), payload.size()) &&
                     payload.find("\"id\":\"x\"") == std::string::npos)
            << payload.substr(0, 60);
    }
    // A null pointer has to be refused even when the length claims ten bytes, which rules out
    // reading before the check.
    EXPECT_FALSE(CallMessage::parseCall(nullptr, 10));
}

TEST(CallMessage, aSlotOutsideTheUsersNumbersIsLeftOut) {
    // The values go into the JSON unquoted, so "\"3\"" is a string and the others are numbers. The
    // last has twenty digits and exceeds 64 bits, so it must not wrap round into a valid slot.
    for (const char* slot : {"-1", "10", "3.5", "\"3\"", "99999999999999999999"}) {
        const std::string payload =
            std::string("{\"number\":\"1\",\"id\":\"x\",\"called\":{\"slot\":") + slot + "}}";
        const auto call = CallMessage::parseCall(payload.data(), payload.size());
        // The call itself must survive; a bad slot is dropped on its own.
        ASSERT_TRUE(call) << slot;
        EXPECT_FALSE(call->slot) << slot;
    }
}

// The offset is passed in seconds, which makes the result independent of the zone of the machine
// running the test. With 1797761257 the UTC time is 10:07:37; an offset of -16200 is four and a
// half hours back, giving 05:37:37 and "-04:30", so the sign applies to hours and minutes
// together.
TEST(CallMessage, timesAreIso8601WithTheLocalOffset) {
    struct Case {
        long long utc;
        int offset;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1797761257, 3600, "2026-12-20T11:07:37+01:00"},
        {1797761257, -16200, "2026-12-20T05:37:37-04:30"},
        // The local day before the epoch, and a leap day.
        {0, -3600, "1969-12-31T23:00:00-01:00"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallMessage::isoTime(c.utc, c.offset), c.text);
    }
}

TEST(CallMessage, aHangUpSaysHowTheCallEndedWhereThatIsKnown) {
    using Kind = HangUpOutcome::Kind;
    // The expected text is compared whole, so it also fixes the alphabetical order of the keys,
    // the decimal in 4.0 and the absence of keys for unknown values.
    struct Case {
        const char* name;
        std::optional<HangUpOutcome> outcome;
        const char* json;
    } cases[] = {
        {"an old publisher's", std::nullopt, R"({"id":"x","source":"desk","time":"t"})"},
        {"missed", HangUpOutcome{Kind::Missed, 12.5, std::nullopt, std::nullopt},
         R"({"id":"x","outcome":"missed","ring_seconds":12.5,"source":"desk","time":"t"})"},
        {"answered on an extension", HangUpOutcome{Kind::Answered, 4.0, 65.0, "21"},
         R"({"answered_by":"21","id":"x","outcome":"answered","ring_seconds":4.0,)"
         R"("source":"desk","talk_seconds":65.0,"time":"t"})"},
        {"answered, nothing more known",
         HangUpOutcome{Kind::Answered, std::nullopt, std::nullopt, std::nullopt},
         R"({"id":"x","outcome":"answered","source":"desk","time":"t"})"},
        {"unknown", HangUpOutcome{Kind::Unknown, 600.0, std::nullopt, std::nullopt},
         R"({"id":"x","outcome":"unknown","ring_seconds":600.0,"source":"desk","time":"t"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = CallMessage::hangUpJson({"t", "x", "desk", c.outcome});
        EXPECT_EQ(json, c.json);
        const auto back = CallMessage::parseHangUp(json.data(), json.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->id, "x");
        // Has to be an ASSERT: with the outcome missing on one side, the comparisons below would
        // dereference an empty optional.
        ASSERT_EQ(back->outcome.has_value(), c.outcome.has_value());
        if (c.outcome) {
            EXPECT_EQ(back->outcome->kind, c.outcome->kind);
            EXPECT_EQ(back->outcome->ringSeconds, c.outcome->ringSeconds);
            EXPECT_EQ(back->outcome->talkSeconds, c.outcome->talkSeconds);
            EXPECT_EQ(back->outcome->answeredBy, c.outcome->answeredBy);
        }
    }
}

TEST(CallMessage, aHangUpsOutcomeFieldsThatDoNotReadAreLeftOut) {
    using Kind = HangUpOutcome::Kind;
    // Each entry is spliced in after the id, hence the leading comma. A string outcome that isn't
    // recognised, including one in capitals, becomes Unknown and keeps its ring time; an outcome
    // that is no string counts as absent. Durations must be numbers from 0 up to 31622400
    // inclusive, and one outside is dropped while the kind stays. An empty answered_by is kept as
    // an empty string, but null or a number leaves it unset.
    struct Case {
        const char* fields;
        std::optional<Kind> kind;
        std::optional<double> ring, talk;
        std::optional<std::string> by;
    } cases[] = {
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {",\"outcome\":null", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {",\"outcome\":1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // Fields of an outcome mean nothing without one.
        {",\"ring_seconds\":3,\"answered_by\":\"21\"", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {",\"outcome\":\"voicemail\",\"ring_seconds\":20", Kind::Unknown, 20.0, std::nullopt,
         std::nullopt},
        {",\"outcome\":\"MISSED\"", Kind::Unknown, std::nullopt, std::nullopt, std::nullopt},
        {",\"outcome\":\"missed\",\"ring_seconds\":-1", Kind::Missed, std::nullopt, std::nullopt,
         std::nullopt},
        {",\"outcome\":\"missed\",\"ring_seconds\":\"12\"", Kind::Missed, std::nullopt,
         std::nullopt, std::nullopt},
        {",\"outcome\":\"answered\",\"talk_seconds\":1e300,\"answered_by\":21", Kind::Answered,
         std::nullopt, std::nullopt, std::nullopt},
        {",\"outcome\":\"answered\",\"talk_seconds\":99999999999999999999999", Kind::Answered,
         std::nullopt, std::nullopt, std::nullopt},
        {",\"outcome\":\"answered\",\"ring_seconds\":0,\"talk_seconds\":31622400,"
         "\"answered_by\":\"\"",
         Kind::Answered, 0.0, 31622400.0, ""},
        {",\"outcome\":\"answered\",\"talk_seconds\":31622401,\"answered_by\":null", Kind::Answered,
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string payload = std::string("{\"id\":\"x\"") + c.fields + "}";
        const auto hangUp = CallMessage::parseHangUp(payload.data(), payload.size());
        ASSERT_TRUE(hangUp);
        ASSERT_EQ(hangUp->outcome.has_value(), c.kind.has_value());
        // Without an outcome there is nothing left to compare, and both optionals read below would
        // be empty.
        if (!c.kind)
            continue;
        EXPECT_EQ(hangUp->outcome->kind, *c.kind);
        EXPECT_EQ(hangUp->outcome->ringSeconds, c.ring);
        EXPECT_EQ(hangUp->outcome->talkSeconds, c.talk);
        EXPECT_EQ(hangUp->outcome->answeredBy, c.by);
    }
}
