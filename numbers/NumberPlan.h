#pragma once
// The user's place in the numbering plan (country and area code) and what
// follows from it: the E.164 form of a number as the line delivers it or as
// a person writes it, and the number to dial back.
//
// An object never changes once built, so any thread may use it; the rules
// behind it are read-only and shared.

#include <string>
#include <string_view>

class NumberPlan {
public:
    // Octet 3 of a calling party number: bits 7-5 are the type of number.
    static constexpr int NO_TYPE_OCTET = -1;
    static constexpr int TYPE_UNKNOWN = 0;
    static constexpr int TYPE_INTERNATIONAL = 1;
    static constexpr int TYPE_NATIONAL = 2;
    static constexpr int TYPE_SUBSCRIBER = 4;

    // country: a two-letter region ("DE"), any case; one the rules do not
    // know counts as none. areaCode: its digits, a trunk prefix before them
    // is dropped ("030" and "30" are the same); anything else counts as
    // none. Without a country only international numbers have an E.164
    // form; without an area code subscriber numbers have none.
    NumberPlan(std::string_view country = {}, std::string_view areaCode = {});

    // "DE", or empty when none was given or known.
    const std::string& country() const { return region; }
    // "30", or empty.
    const std::string& areaCode() const { return area; }
    // Whether `country` and `areaCode` would be taken as given (empty ones
    // are fine); for the settings dialog's checks.
    // The bytes calling numbers are made of: digits, +, * and #. Any other
    // comes from a damaged or foreign line, and could end a line of the log
    // or split an entry of the phone book.
    static bool isPlainByte(char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
    }
    // Every byte plain; so is the empty number (an anonymous call's), which
    // callers that need digits test for first.
    static bool isPlainNumber(std::string_view digits) {
        for (char c : digits) {
            if (!isPlainByte(c)) {
                return false;
            }
        }
        return true;
    }
    static bool knowsCountry(std::string_view country);
    static bool isAreaCode(std::string_view areaCode);

    // The country a locale name says ("de_DE.UTF-8" -> "DE"); empty for one
    // that names none ("C.UTF-8", "POSIX") or one the rules do not know.
    static std::string countryOfLocale(const char* localeName);

    // "+49301234567" for digits as the line delivered them and octet 3 of
    // their calling party number (NO_TYPE_OCTET when the line gave none).
    // A number of unknown type is read by its prefixes: '+', the
    // international prefix, the trunk prefix, or none (a subscriber
    // number). Empty when no E.164 form can be had: a short service number,
    // a number the plan cannot place, a text that is not a number.
    std::string toE164(std::string_view digits, int typeOctet) const;
    // The same for a number as people write it ("030 1234567",
    // "030/1234567", "+49 30 1234567", "0049301234567", "(030) 123 45 67").
    // A written number without a prefix is not placed: it may be a service
    // number or a number kept as an old line delivered it.
    std::string writtenToE164(std::string_view text) const;
    // The number to dial back for an E.164 number, written for a caller in
    // this plan's country ("030 1234567", "00 1 202-555-0123"); in the
    // international form without a country; empty for a text that is not
    // an E.164 number.
    std::string dialBack(std::string_view e164) const;

private:
    // A number the international or the trunk prefix places: TRUE, with its
    // E.164 form (empty when it is none a caller can have), or FALSE when it
    // carries neither prefix.
    bool withPrefix(const std::string& digits, std::string& e164) const;

    std::string region;
    std::string area;
    // The region's trunk prefix ("0") and country code ("49"); empty
    // without a region.
    std::string trunk;
    std::string countryCode;
};
