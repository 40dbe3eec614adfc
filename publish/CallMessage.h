#pragma once
// The published form of a call and of its end: one JSON object each. The
// fields only ever grow; a reader ignores the fields it does not know.
//
// parseCall and parseHangUp read what arrives from a broker, which may be
// anything: a payload that is too long, not JSON, or lacks a field is
// refused with nullopt, never a crash.

#include <cstddef>
#include <optional>
#include <string>

struct PublishedCall {
    // ISO 8601 with the local offset: "2026-12-20T10:07:37+01:00".
    std::string time;
    // The calling number as the line delivered it; empty: anonymous.
    std::string number;
    std::optional<std::string> e164;
    // The caller's description from the phone book; none when unknown.
    std::optional<std::string> caller;
    // Which of the user's numbers was called (0 to 9), and its alias.
    std::optional<int> slot;
    std::string alias;
    // The line the call came from, as its driver names itself.
    std::string line;
    // Unique among the calls of all publishers: the publisher's client id,
    // its start and a counter.
    std::string id;
    // The client id of the publisher.
    std::string source;
    // The user's block list holds the number. Such a call is published all
    // the same, so that whoever follows the calls can tell.
    bool blocked = false;
};

// How a call ended, as far as its publisher knows.
struct HangUpOutcome {
    enum class Kind {
        // Nobody took the call.
        Missed,
        // Another phone or extension took it.
        Answered,
        // The line never said (and every outcome a reader does not know).
        Unknown,
    };
    Kind kind = Kind::Unknown;
    // From the ring to the answer, or to the end of a call never answered;
    // whole or fractional seconds, never negative.
    std::optional<double> ringSeconds;
    // Where known: how long the talk was, and who answered.
    std::optional<double> talkSeconds;
    std::optional<std::string> answeredBy;
};

struct PublishedHangUp {
    std::string time;
    std::string id;
    std::string source;
    // None from a publisher that does not say how its calls end.
    std::optional<HangUpOutcome> outcome;
};

namespace CallMessage {

// Payloads beyond this are refused unread.
constexpr std::size_t MAX_PAYLOAD = 8192;

std::string callJson(const PublishedCall& call);
// "outcome" ("missed", "answered" or "unknown"), "ring_seconds",
// "talk_seconds" and "answered_by" are written only where they are known.
std::string hangUpJson(const PublishedHangUp& hangUp);
// The latest missed call, kept retained: the call's object with the
// hang-up's outcome fields, "ended" (the hang-up's time) and "event_type"
// "missed". parseCall and parseHangUp both read it.
std::string missedJson(const PublishedCall& call, const PublishedHangUp& hangUp);
std::optional<PublishedCall> parseCall(const void* payload, std::size_t length);
// An outcome the reader does not know is read as Unknown; a length that is
// not a number of seconds from 0 to a year's, or an answered_by that is no
// text, is left out.
std::optional<PublishedHangUp> parseHangUp(const void* payload, std::size_t length);

// "2026-12-20T10:07:37+01:00" of a UTC moment and its local offset in seconds.
std::string isoTime(long long utc, int utcOffset);

} // namespace CallMessage
