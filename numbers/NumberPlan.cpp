#include "numbers/NumberPlan.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <phonenumbers/shortnumberinfo.h>

#include <cctype>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;
using i18n::phonenumbers::ShortNumberInfo;

namespace {

PhoneNumberUtil& rules() {
    return *PhoneNumberUtil::GetInstance();
}

const ShortNumberInfo& shortNumbers() {
    static const ShortNumberInfo info;
    return info;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return !text.empty();
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string trunkPrefix(const std::string& region) {
    std::string prefix;
    rules().GetNddPrefixForRegion(region, true, &prefix);
    return prefix;
}

// A service number of the region ("110", "112", "116116"): it is dialled as
// it stands everywhere in the country, so it has no place in E.164.
bool isShortNumber(const std::string& digits, const std::string& region) {
    PhoneNumber number;
    if (region.empty() ||
        rules().Parse(digits, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return false;
    }
    return shortNumbers().IsValidShortNumberForRegion(number, region);
}

// The E.164 text of a parsed number, or empty when it is not one a caller
// can have. Service numbers are short: only those few digits are checked
// against the rules for them.
std::string checked(const PhoneNumber& number) {
    constexpr size_t LONGEST_SHORT_NUMBER = 6;
    if (!rules().IsPossibleNumber(number)) {
        return {};
    }
    std::string national;
    rules().GetNationalSignificantNumber(number, &national);
    if (national.size() <= LONGEST_SHORT_NUMBER && shortNumbers().IsValidShortNumber(number)) {
        return {};
    }
    std::string out;
    rules().Format(number, PhoneNumberUtil::E164, &out);
    return out;
}

// The same for a full international number ("+" and digits).
std::string checked(const std::string& international) {
    PhoneNumber number;
    if (rules().Parse(international, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return {};
    }
    return checked(number);
}

} // namespace

NumberPlan::NumberPlan(std::string_view country, std::string_view areaCode) {
    if (knowsCountry(country)) {
        region = upper(country);
        trunk = trunkPrefix(region);
        countryCode = std::to_string(rules().GetCountryCodeForRegion(region));
    }
    if (isAreaCode(areaCode)) {
        area = std::string(areaCode);
        // A trunk prefix typed with the area code is not part of it.
        const std::string prefix = region.empty() ? std::string("0") : trunk;
        if (!prefix.empty() && area.size() > prefix.size() &&
            area.compare(0, prefix.size(), prefix) == 0) {
            area.erase(0, prefix.size());
        }
    }
}

bool NumberPlan::knowsCountry(std::string_view country) {
    if (country.size() != 2 || !std::isalpha(static_cast<unsigned char>(country[0])) ||
        !std::isalpha(static_cast<unsigned char>(country[1]))) {
        return false;
    }
    return rules().GetCountryCodeForRegion(upper(country)) != 0;
}

bool NumberPlan::isAreaCode(std::string_view areaCode) {
    return allDigits(areaCode) && areaCode.size() <= 8;
}

std::string NumberPlan::countryOfLocale(const char* localeName) {
    std::string_view name(localeName ? localeName : "");
    const size_t underscore = name.find('_');
    if (underscore == name.npos) {
        return {};
    }
    std::string_view country = name.substr(underscore + 1);
    country = country.substr(0, country.find_first_of(".@"));
    return knowsCountry(country) ? upper(country) : std::string();
}

std::string NumberPlan::toE164(std::string_view digits, int typeOctet) const {
    const bool plus = !digits.empty() && digits[0] == '+';
    const std::string bare(plus ? digits.substr(1) : digits);
    if (!allDigits(bare) || bare.size() > 20) {
        return {};
    }
    const int type = typeOctet < 0 ? TYPE_UNKNOWN : (typeOctet >> 4) & 7;
    if (plus || type == TYPE_INTERNATIONAL) {
        return checked("+" + bare);
    }
    if (region.empty()) {
        return {};
    }
    if (type == TYPE_NATIONAL) {
        return checked("+" + countryCode + bare);
    }
    if (type == TYPE_UNKNOWN) {
        // The prefixes say what the type does not.
        if (std::string e164; withPrefix(bare, e164)) {
            return e164;
        }
    } else if (type != TYPE_SUBSCRIBER) {
        // Network-specific and abbreviated numbers have no place in the plan.
        return {};
    }
    if (area.empty() || isShortNumber(bare, region)) {
        return {};
    }
    return checked("+" + countryCode + area + bare);
}

std::string NumberPlan::writtenToE164(std::string_view text) const {
    // The marks people put between digits; anything else (letters, an
    // extension) makes it no number this plan places.
    std::string digits;
    for (char c : text) {
        if (isDigit(c) || (c == '+' && digits.empty())) {
            digits += c;
        } else if (c != ' ' && c != '\t' && c != '/' && c != '-' && c != '(' && c != ')' &&
                   c != '.') {
            return {};
        }
    }
    if (digits.empty() || digits == "+") {
        return {};
    }
    if (digits[0] == '+') {
        return toE164(digits, NO_TYPE_OCTET);
    }
    if (region.empty()) {
        return {};
    }
    // Only the international and the trunk prefix place a written number.
    std::string e164;
    withPrefix(digits, e164);
    return e164;
}

bool NumberPlan::withPrefix(const std::string& digits, std::string& e164) const {
    const bool trunkPrefixed = !trunk.empty() && digits.compare(0, trunk.size(), trunk) == 0;
    PhoneNumber number;
    if (rules().ParseAndKeepRawInput(digits, region, &number) !=
        PhoneNumberUtil::NO_PARSING_ERROR) {
        e164.clear();
        return trunkPrefixed;
    }
    if (number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_IDD || trunkPrefixed) {
        // The rules take the prefix off.
        e164 = checked(number);
        return true;
    }
    return false;
}

std::string NumberPlan::dialBack(std::string_view e164) const {
    if (e164.empty() || e164[0] != '+') {
        return {};
    }
    PhoneNumber number;
    if (rules().Parse(std::string(e164), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return {};
    }
    std::string out;
    if (region.empty()) {
        rules().Format(number, PhoneNumberUtil::INTERNATIONAL, &out);
    } else {
        rules().FormatOutOfCountryCallingNumber(number, region, &out);
    }
    return out;
}
