// Dates as users type them and as the history shows them.

#include "history/CallTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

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

// The clock is read on the monitor thread while other threads read the local
// time for themselves (the call line's stamp, a library): the C library's
// one buffer for localtime is not the clock's to share. Under the thread
// sanitizer a shared buffer is a race.
TEST(CallTime, NowIsReadBesideOtherThreadsReadingTheLocalTime) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        const std::time_t t = std::time(nullptr);
        while (!done) {
            std::tm copy = *std::localtime(&t);
            (void)copy;
        }
    });
    long disagreed = -1;
    for (int i = 0; i < 2000 && disagreed < 0; ++i) {
        const CallTime::Moment moment = CallTime::now();
        std::tm local{};
        const std::time_t t = std::time_t(moment.utc);
        if (!localtime_r(&t, &local) || moment.utcOffset != local.tm_gmtoff)
            disagreed = long(moment.utc);
    }
    done = true;
    other.join();
    EXPECT_EQ(disagreed, -1) << "the clock's offset is not the local time's";
}

} // namespace
