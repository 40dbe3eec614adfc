// The pieces both bridges share: the settings file, the MSN map and the
// reconnection pauses.
#include "drivers/common/Backoff.h"
#include "drivers/common/LineSettings.h"
#include "drivers/common/MsnMap.h"
#include "tests/drivers/capi20/DriverModule.h"

#include <gtest/gtest.h>

namespace {

using bridge::Backoff;
using bridge::LineSettings;
using bridge::MsnMap;

// Exercises the settings, MSN and pause helpers directly, with no module or network. Settings are
// parsed from text but a non-empty environment variable overrides them, so the tests first remove
// the variables they use. Backoff takes its time from a clock passed in, which lets the tests step
// over whole connections without sleeping.
TEST(LineSettings, ReadsKeyValueLinesAndSkipsTheRest) {
    ScopedEnv a("RT_TEST_A", nullptr), b("RT_TEST_B", nullptr), c("RT_TEST_C", nullptr);
    const auto s = LineSettings::parse("# comment\r\n"
                                       "  RT_TEST_A = host.example  \r\n"
                                       "no equals sign\n"
                                       "=no key\n"
                                       "RT_TEST_B=\n"
                                       "RT_TEST_C=1\n"
                                       "RT_TEST_C=2");
    EXPECT_EQ(s.value("RT_TEST_A"), "host.example");
    EXPECT_EQ(s.value("RT_TEST_B"), std::nullopt) << "an empty value is no value";
    EXPECT_EQ(s.value("RT_TEST_C"), "2") << "the last line wins";
    EXPECT_EQ(s.value("=no key"), std::nullopt);
    {
        ScopedEnv env("RT_TEST_A", "from the environment");
        EXPECT_EQ(s.value("RT_TEST_A"), "from the environment");
    }
    {
        ScopedEnv empty("RT_TEST_A", "");
        EXPECT_EQ(s.value("RT_TEST_A"), "host.example") << "an empty variable is unset";
    }
}

TEST(LineSettings, NumbersOutsideTheirRangeFallBack) {
    ScopedEnv n("RT_TEST_N", nullptr);
    // The accepted range is 1 to 65535 and the fallback is 7. 0 and 65536 lie just outside either
    // end, and 12ab must not be taken as 12.
    struct Case {
        const char* text;
        long expected;
    } cases[] = {{"1012", 1012}, {"0", 7}, {"65536", 7}, {"12ab", 7}, {"", 7}, {"-5", 7}};
    for (const Case& c : cases) {
        const auto s = LineSettings::parse(std::string("RT_TEST_N=") + c.text);
        EXPECT_EQ(s.number("RT_TEST_N", 7, 1, 65535), c.expected) << c.text;
    }
}

TEST(MsnMap, SkipsEntriesThatDoNotReadAsSlotAndNumber) {
    std::string rejected;
    // Spaces and the hyphen drop out of the first number, giving 0301234567 for slot 1. The empty
    // entry before slot 9 is skipped without being listed as rejected.
    const auto map =
        MsnMap::parse(" 1 = 0301 234-567 ,x=5,12=5,3=,4=abc,,9=+49 89 1234", &rejected);
    EXPECT_EQ(rejected, "x=5,12=5,3=,4=abc");
    EXPECT_EQ(map.eazFor("0301234567"), '1');
    EXPECT_EQ(map.eazFor("+49891234"), '9');
    EXPECT_EQ(map.eazFor("00"), '0') << "too short to match by its end: last digit";
    EXPECT_EQ(map.eazFor(""), '0');
}

TEST(MsnMap, LongestEndingWins) {
    // 0301234567 ends with both entries, so the seven digits of slot 2 beat the six of slot 1.
    const auto map = MsnMap::parse("1=234567,2=1234567");
    EXPECT_EQ(map.eazFor("0301234567"), '2');
    EXPECT_EQ(map.eazFor("234567"), '1') << "an exact match beats a longer ending";
}

TEST(Backoff, DoublesUpToTheMaximum) {
    using std::chrono::milliseconds;
    // The lambda captures this variable by reference, so time moves only when a test changes it.
    auto clock = std::chrono::steady_clock::time_point();
    Backoff b(milliseconds(30000), [&] { return clock; });
    std::vector<long> pauses;
    for (int i = 0; i < 10; ++i)
        pauses.push_back(long(b.next().count()));
    // Seven doublings of 250 would give 32000, which the maximum cuts to 30000.
    EXPECT_EQ(pauses,
              (std::vector<long>{250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // A maximum below 250 shortens even the first pause.
    Backoff shortCap(milliseconds(100));
    EXPECT_EQ(shortCap.next(), milliseconds(100));
}

TEST(Backoff, StartsShortOnlyAfterAConnectionThatLasted) {
    using std::chrono::milliseconds;
    auto clock = std::chrono::steady_clock::time_point();
    Backoff b(milliseconds(4000), [&] { return clock; });
    (void)b.next();
    (void)b.next();
    b.connected();
    clock += milliseconds(3999);
    // The two earlier pauses were 250 and 500. 3999 ms is one short of the 4000 ms maximum, so the
    // doubling goes on; the full 4000 ms below starts it again at 250.
    EXPECT_EQ(b.next(), milliseconds(1000)) << "dropped at once: keep growing";
    b.connected();
    clock += milliseconds(4000);
    EXPECT_EQ(b.next(), milliseconds(250));
}

} // namespace
