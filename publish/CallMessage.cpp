#include "publish/CallMessage.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using nlohmann::json;

namespace {

json nullable(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// The JSON object of a payload, or null for anything else.
json objectOf(const void* payload, std::size_t length) {
    // The length is checked before parsing, so an oversized payload costs no parse; exactly
    // MAX_PAYLOAD bytes still pass.
    if (!payload || length == 0 || length > CallMessage::MAX_PAYLOAD) {
        return json();
    }
    const char* bytes = static_cast<const char*>(payload);
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so ends as null below.
    json value = json::parse(bytes, bytes + length, nullptr, false);
    return value.is_object() ? value : json();
}

// On false the target keeps its old value, so the parsers can ignore the result for fields that
// may be absent.
bool readText(const json& object, const char* key, std::string& into) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return false;
    }
    into = found->get<std::string>();
    return true;
}

// Missing and null both mean no value and succeed; another type, such as a number, fails.
bool readNullableText(const json& object, const char* key, std::optional<std::string>& into) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        into.reset();
        return true;
    }
    if (!found->is_string()) {
        return false;
    }
    into = found->get<std::string>();
    return true;
}

// Seconds beyond a year are no ring or talk of a telephone call.
constexpr double MAX_SECONDS = 366.0 * 24 * 3600;

std::optional<double> readSeconds(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    if (!std::isfinite(value) || value < 0 || value > MAX_SECONDS) {
        return std::nullopt;
    }
    return value;
}

const char* outcomeName(HangUpOutcome::Kind kind) {
    switch (kind) {
    case HangUpOutcome::Kind::Missed:
        return "missed";
    case HangUpOutcome::Kind::Answered:
        return "answered";
    case HangUpOutcome::Kind::Unknown:
        break;
    }
    return "unknown";
}

json callObject(const PublishedCall& call) {
    return {
        {"time", call.time},
        {"number", call.number},
        {"e164", nullable(call.e164)},
        {"caller", nullable(call.caller)},
        {"called", {{"slot", call.slot ? json(*call.slot) : json(nullptr)}, {"alias", call.alias}}},
        {"line", call.line},
        {"id", call.id},
        {"source", call.source},
        {"blocked", call.blocked},
        // What home automation's event entity reads.
        {"event_type", "ring"}};
}

void addOutcome(json& object, const std::optional<HangUpOutcome>& outcome) {
    if (outcome) {
        object["outcome"] = outcomeName(outcome->kind);
        if (outcome->ringSeconds) {
            object["ring_seconds"] = *outcome->ringSeconds;
        }
        if (outcome->talkSeconds) {
            object["talk_seconds"] = *outcome->talkSeconds;
        }
        if (outcome->answeredBy) {
            object["answered_by"] = *outcome->answeredBy;
        }
    }
}

// Bytes that are not UTF-8 (a damaged alias or description) become U+FFFD
// rather than costing the call.
std::string dumped(const json& object) {
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

namespace CallMessage {

std::string isoTime(long long utc, int utcOffset) {
    // The proleptic Gregorian date of a day count, in 400-year eras.
    const long long local = utc + utcOffset;
    // Rounds down before 1970: local -1 gives day -1 and second 86399, where plain division would
    // give day 0 and a negative second.
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const long long secondOfDay = local - days * 86400;
    // Counting from 1 March puts the leap day at the end of the year. For utc 0 and offset 3600:
    // era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, so day 1, month 1 and year 369
    // + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = (long long)yearOfEra + era * 400 + (month <= 2);
    const int offset = std::abs(utcOffset);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%c%02d:%02d", year,
                  month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60,
                  utcOffset < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

std::string callJson(const PublishedCall& call) {
    return dumped(callObject(call));
}

std::string hangUpJson(const PublishedHangUp& hangUp) {
    json object = {{"time", hangUp.time}, {"id", hangUp.id}, {"source", hangUp.source}};
    addOutcome(object, hangUp.outcome);
    return dumped(object);
}

std::string missedJson(const PublishedCall& call, const PublishedHangUp& hangUp) {
    json object = callObject(call);
    addOutcome(object, hangUp.outcome);
    object["ended"] = hangUp.time;
    object["event_type"] = "missed";
    return dumped(object);
}

std::optional<PublishedCall> parseCall(const void* payload, std::size_t length) {
    const json object = objectOf(payload, length);
    if (object.is_null()) {
        return std::nullopt;
    }
    PublishedCall call;
    if (!readText(object, "number", call.number) || !readText(object, "id", call.id) ||
        !readNullableText(object, "e164", call.e164) ||
        !readNullableText(object, "caller", call.caller)) {
        return std::nullopt;
    }
    readText(object, "time", call.time);
    readText(object, "line", call.line);
    readText(object, "source", call.source);
    if (const auto blocked = object.find("blocked");
        blocked != object.end() && blocked->is_boolean()) {
        call.blocked = blocked->get<bool>();
    }
    if (const auto called = object.find("called"); called != object.end() && called->is_object()) {
        readText(*called, "alias", call.alias);
        if (const auto slot = called->find("slot");
            slot != called->end() && slot->is_number_integer()) {
            const long long value = slot->get<long long>();
            if (value >= 0 && value <= 9) {
                call.slot = int(value);
            }
        }
    }
    return call;
}

std::optional<PublishedHangUp> parseHangUp(const void* payload, std::size_t length) {
    const json object = objectOf(payload, length);
    PublishedHangUp hangUp;
    if (object.is_null() || !readText(object, "id", hangUp.id)) {
        return std::nullopt;
    }
    readText(object, "time", hangUp.time);
    readText(object, "source", hangUp.source);
    if (const auto outcome = object.find("outcome");
        outcome != object.end() && outcome->is_string()) {
        HangUpOutcome read;
        const std::string name = outcome->get<std::string>();
        read.kind = name == "missed"     ? HangUpOutcome::Kind::Missed
                    : name == "answered" ? HangUpOutcome::Kind::Answered
                                         : HangUpOutcome::Kind::Unknown;
        read.ringSeconds = readSeconds(object, "ring_seconds");
        read.talkSeconds = readSeconds(object, "talk_seconds");
        std::string by;
        if (readText(object, "answered_by", by)) {
            read.answeredBy = std::move(by);
        }
        hangUp.outcome = std::move(read);
    }
    return hangUp;
}

} // namespace CallMessage
