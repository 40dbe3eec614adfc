/*
 * Checks how phone numbers are brought into one comparable form, E.164, from two sources: digits
 * from the line with their type octet, and numbers as people write them. Both conversions rest on
 * the country and area code a plan is built with, and they must meet in the same string for the
 * same subscriber. The other direction, writing an E.164 number for dialling from a given country,
 * and reading the country from a locale name are covered as well. An empty string stands
 * throughout for no result. Most tests run tables of cases, so a new rule usually needs just a new
 * row.
 */
#include "numbers/NumberPlan.h"

#include <gtest/gtest.h>

namespace {

constexpr int INTERNATIONAL = 0x91;
constexpr int NATIONAL = 0xA1;
constexpr int SUBSCRIBER = 0xC1;
constexpr int UNKNOWN = 0x81;
constexpr int NONE = NumberPlan::NO_TYPE_OCTET;

} // namespace

TEST(NumberPlan, LineNumbersBecomeE164ByTypeAndPrefix) {
    // The country may be in lower case and the area code may carry its leading 0. Stored as 30, it
    // turns the subscriber number 1234567 into +49301234567.
    const NumberPlan berlin("de", "030");
    struct Case {
        const char* digits;
        int octet;
        const char* e164;
    } cases[] = {
        {"4930123456", INTERNATIONAL, "+4930123456"},
        {"12025550123", INTERNATIONAL, "+12025550123"},
        {"301234567", NATIONAL, "+49301234567"},
        {"1761234567", NATIONAL, "+491761234567"},
        {"1234567", SUBSCRIBER, "+49301234567"},
        // Octet 3 with bit 8 clear (3a follows) carries the type all the same.
        {"301234567", 0x21, "+49301234567"},
        // Unknown type, or none: the prefixes decide.
        {"0301234567", UNKNOWN, "+49301234567"},
        {"0049301234567", UNKNOWN, "+49301234567"},
        {"+12025550123", UNKNOWN, "+12025550123"},
        {"0012025550123", NONE, "+12025550123"},
        {"1234567", UNKNOWN, "+49301234567"},
        {"0301234567", NONE, "+49301234567"},
        // Service numbers are dialled as they stand: no E.164 form.
        {"110", UNKNOWN, ""},
        {"112", SUBSCRIBER, ""},
        {"116116", NONE, ""},
        // No number at all, or not one.
        {"", UNKNOWN, ""},
        {"+", UNKNOWN, ""},
        {"0", UNKNOWN, ""},
        {"030123?567", UNKNOWN, ""},
        {"*31#", UNKNOWN, ""},
        {"1234567890123456789012", INTERNATIONAL, ""},
        // Network-specific numbers have no place in the plan.
        {"1234567", 0xB1, ""},
    };
    // A national number gets only the country code: 301234567 becomes +49301234567. With an
    // unknown type the prefix goes first, so 0301234567 loses its 0 and 0049301234567 its 00. The
    // 22 digits are refused despite their international type, because E.164 allows at most 15.
    for (const Case& c : cases) {
        EXPECT_EQ(berlin.toE164(c.digits, c.octet), c.e164) << c.digits << " octet " << c.octet;
    }
}

TEST(NumberPlan, WithoutCountryOrAreaOnlyWhatTheNumberSaysIsPlaced) {
    const NumberPlan nowhere;
    EXPECT_EQ(nowhere.country(), "");
    EXPECT_EQ(nowhere.toE164("4930123456", INTERNATIONAL), "+4930123456");
    EXPECT_EQ(nowhere.toE164("301234567", NATIONAL), "");
    EXPECT_EQ(nowhere.toE164("0301234567", UNKNOWN), "");
    EXPECT_EQ(nowhere.writtenToE164("+49 30 1234567"), "+49301234567");
    EXPECT_EQ(nowhere.writtenToE164("030 1234567"), "");

    const NumberPlan germany("DE", "");
    // A national number needs just the country, a subscriber number the area code too, so the
    // second one has no form here.
    EXPECT_EQ(germany.toE164("301234567", NATIONAL), "+49301234567");
    EXPECT_EQ(germany.toE164("1234567", SUBSCRIBER), "");

    // Settings that are no country or area code count as none.
    const NumberPlan damaged("XX", "3a");
    EXPECT_EQ(damaged.country(), "");
    EXPECT_EQ(damaged.areaCode(), "");
    EXPECT_EQ(NumberPlan("DE", "30").areaCode(), "30");
}

// Unlike a subscriber number from the line, a written number without a prefix is never completed
// with the area code: 1234567 gives an empty string.
TEST(NumberPlan, WrittenNumbersInEveryCommonWritingMeetTheLineForm) {
    const NumberPlan berlin("DE", "30");
    const std::string line = berlin.toE164("301234567", NATIONAL);
    ASSERT_EQ(line, "+49301234567");
    for (const char* written :
         {"030 1234567", "030/1234567", "+49 30 1234567", "0049301234567", "(030) 123 45 67",
          "030-123 45-67", "+49 (30) 1234567", "0301234567"}) {
        EXPECT_EQ(berlin.writtenToE164(written), line) << written;
    }
    // Numbers that must not meet it, and texts that are no placeable number.
    struct Case {
        const char* written;
        const char* e164;
    } others[] = {
        {"+43 30 1234567", "+43301234567"}, // the same digits in Austria
        {"+1 301 234 567", ""},
        {"0043 301234567", "+43301234567"},
        {"110", ""},
        {"030 110 ext. 1", ""},
        {"1234567", ""}, // no prefix: a kept line form or a service number
        {"0800 FLOWERS", ""},
        {"", ""},
        {"+", ""},
    };
    for (const auto& c : others) {
        EXPECT_EQ(berlin.writtenToE164(c.written), c.e164) << c.written;
        // Checked apart from the expected form, so a wrong row in the table cannot let one of
        // these numbers pass for the line's.
        EXPECT_NE(berlin.writtenToE164(c.written), line) << c.written;
    }
}

// A number of the user's own country gets a leading 0 where that is the custom, a foreign one the
// exit prefix of the user's country, 00 from DE and 011 from US. Without a country the plus stays.
// Input without a plus, or with nothing after it, gives an empty string.
TEST(NumberPlan, DialBackIsWrittenForTheUsersCountry) {
    struct Case {
        const char* country;
        const char* e164;
        const char* dialBack;
    } cases[] = {
        {"DE", "+49301234567", "030 1234567"},
        {"DE", "+491761234567", "0176 1234567"},
        {"DE", "+12025550123", "00 1 202-555-0123"},
        {"US", "+49301234567", "011 49 30 1234567"},
        {"", "+49301234567", "+49 30 1234567"},
        {"DE", "301234567", ""},
        {"DE", "", ""},
        {"DE", "+", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberPlan(c.country, "").dialBack(c.e164), c.dialBack)
            << c.country << " " << c.e164;
    }
}

// The country is the part after the underscore, without encoding or modifier: fr_CH.UTF-8@euro
// gives CH. It must also be a known region, so xx_QQ gives none, and a null locale is allowed.
TEST(NumberPlan, CountryComesFromTheLocaleWhereItSaysOne) {
    struct Case {
        const char* locale;
        const char* country;
    } cases[] = {
        {"de_DE.UTF-8", "DE"}, {"en_GB", "GB"},     {"fr_CH.UTF-8@euro", "CH"},
        {"C.UTF-8", ""},       {"POSIX", ""},       {"", ""},
        {nullptr, ""},         {"xx_QQ.UTF-8", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberPlan::countryOfLocale(c.locale), c.country)
            << (c.locale ? c.locale : "null");
    }
}
