// Dates as users type them and as the history shows them.

#include "history/CallTime.h"

#include <gtest/gtest.h>

namespace {

TEST(CallTime, DatesAreReadStrictlyAndShownInLocalTime) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2026-03-02", true},   {"2024-02-29", true},  {"2026-02-29", false},
        {"2026-04-31", false},  {"2026-13-01", false}, {"2026-3-02", false},
        {"2026-03-02x", false}, {"", false},           {"yesterday", false},
    };
    for (const Case& c : cases) {
        const auto moment = CallTime::parseDate(c.text);
        EXPECT_EQ(moment.has_value(), c.valid) << c.text;
        if (moment) {
            EXPECT_EQ(CallTime::localText(moment->utc, moment->utcOffset),
                      std::string(c.text) + " 00:00:00");
        }
    }
    // The day after, across the end of a month and of a leap February.
    EXPECT_EQ(CallTime::localText(CallTime::parseDate("2024-02-28", 2)->utc,
                                  CallTime::parseDate("2024-02-28", 2)->utcOffset),
              "2024-03-01 00:00:00");
    EXPECT_EQ(CallTime::dateText(CallTime::daysFromCivil(1969, 12, 31)), "1969-12-31");
    EXPECT_EQ(CallTime::localText(-1, 0), "1969-12-31 23:59:59");
}

} // namespace
