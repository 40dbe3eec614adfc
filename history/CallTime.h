#pragma once
// Calendar arithmetic for the history, without the C library's shared
// buffers: any thread may call.

#include <cstdint>
#include <optional>
#include <string>

namespace CallTime {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day);
// "2026-12-20" of a day number.
std::string dateText(std::int64_t days);
// "2026-12-20 10:07:37" of a moment as the local clock showed it.
std::string localText(std::int64_t utc, int utcOffset);
// The UTC moment and the local offset of a local time, as the time zone of
// the process has it.
struct Moment {
    std::int64_t utc;
    int utcOffset;
};
std::optional<Moment> fromLocal(int year, int month, int day, int hour, int minute, int second);
// "YYYY-MM-DD" as local midnight, or the midnight addDays later; empty for
// any other text or a date that does not exist.
std::optional<Moment> parseDate(const std::string& text, int addDays = 0);
// The current moment and the local offset now.
Moment now();

} // namespace CallTime
