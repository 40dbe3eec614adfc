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
};

struct PublishedHangUp {
    std::string time;
    std::string id;
    std::string source;
};

namespace CallMessage {

// Payloads beyond this are refused unread.
constexpr std::size_t MAX_PAYLOAD = 8192;

std::string callJson(const PublishedCall& call);
std::string hangUpJson(const PublishedHangUp& hangUp);
std::optional<PublishedCall> parseCall(const void* payload, std::size_t length);
std::optional<PublishedHangUp> parseHangUp(const void* payload, std::size_t length);

// "2026-12-20T10:07:37+01:00" of a UTC moment and its local offset in seconds.
std::string isoTime(long long utc, int utcOffset);

} // namespace CallMessage
