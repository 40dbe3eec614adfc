/*
 * Converts between calendar dates, day numbers and UTC moments, and writes them as text.
 * daysFromCivil and its inverse civilFromDays are pure arithmetic; fromLocal and now take the time
 * zone from the C library. Both pair a UTC second with an offset, and localText rebuilds the local
 * time from that pair alone.
 */
#include "history/CallTime.h"

#include <cstdio>
#include <ctime>

namespace CallTime {

std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    // Years counted from March, so that the leap day ends the year.
    const std::int64_t y = std::int64_t(year) - (month <= 2);
    // Division truncates towards zero, so negative years are shifted first: y = -1 gives era -1
    // and yoe 399, never a negative yoe.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days before the month, counted from March: April is 1, and (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

namespace {

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Leap days come out before the division. The last day of an era, doe 146096, gives (146096 -
    // 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {std::int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

std::string dateText(std::int64_t days) {
    const Civil c = civilFromDays(days);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month,
                  c.day);
    return text;
}

std::string localText(std::int64_t utc, int utcOffset) {
    const std::int64_t local = utc + utcOffset;
    // Rounding down keeps second within 0 to 86399 before 1970 too: local -3600 is day -1, second
    // 82800, shown as 23:00:00.
    const std::int64_t days = floorDiv(local, 86400);
    const std::int64_t second = local - days * 86400;
    char text[16];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", int(second / 3600), int(second / 60 % 60),
                  int(second % 60));
    return dateText(days) + text;
}

std::optional<Moment> fromLocal(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const std::time_t utc = std::mktime(&t);
    // mktime moves a day that does not exist (April 31) on to the next month.
    if (utc == std::time_t(-1) || t.tm_mday != day || t.tm_mon != month - 1) {
        return std::nullopt;
    }
    // The local fields read as if they were UTC, less the real UTC, leave the offset: 3600 for one
    // hour east.
    const std::int64_t asIfUtc = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 +
                                 hour * 3600 + minute * 60 + second;
    return Moment{std::int64_t(utc), int(asIfUtc - std::int64_t(utc))};
}

std::optional<Moment> parseDate(const std::string& text, int addDays) {
    int y = 0, m = 0, d = 0, used = 0;
    // The count from %n catches a partial match: "2026-1-200" has ten characters, but only nine
    // are read.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 ||
        used != 10 || !fromLocal(y, m, d, 0, 0, 0)) {
        return std::nullopt;
    }
    // Adds calendar days, not spans of 86400 seconds, so a change to or from summer time in
    // between does not shift the midnight.
    const Civil c = civilFromDays(daysFromCivil(y, unsigned(m), unsigned(d)) + addDays);
    return fromLocal(int(c.year), int(c.month), int(c.day), 0, 0, 0);
}

Moment now() {
    const std::time_t t = std::time(nullptr);
    // localtime_r: other threads (the call line's stamp) read the local
    // time too, and localtime's result is one buffer for the whole process.
    std::tm local{};
    localtime_r(&t, &local);
    const std::int64_t asIfUtc =
        daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return Moment{std::int64_t(t), int(asIfUtc - std::int64_t(t))};
}

} // namespace CallTime
