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
    if (region.empty() || rules().Parse(digits, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return false;
    }
    return shortNumbers().IsValidShortNumberForRegion(number, region);
}

// The E.164 text of a full international number ("+" and digits), or empty
// when it is not one a caller can have.
std::string checked(const std::string& international) {
    PhoneNumber number;
    if (rules().Parse(international, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !rules().IsPossibleNumber(number) || shortNumbers().IsValidShortNumber(number)) {
        return {};
    }
    std::string out;
    rules().Format(number, PhoneNumberUtil::E164, &out);
    return out;
}

} // namespace

NumberPlan::NumberPlan(std::string_view country, std::string_view areaCode) {
    if (knowsCountry(country)) {
        region = upper(country);
    }
    if (isAreaCode(areaCode)) {
        area = std::string(areaCode);
        // A trunk prefix typed with the area code is not part of it.
        const std::string trunk = region.empty() ? std::string("0") : trunkPrefix(region);
        if (!trunk.empty() && area.size() > trunk.size() && area.compare(0, trunk.size(), trunk) == 0) {
            area.erase(0, trunk.size());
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
    const std::string countryCode =
        region.empty() ? std::string() : std::to_string(rules().GetCountryCodeForRegion(region));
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
        PhoneNumber number;
        if (rules().ParseAndKeepRawInput(bare, region, &number) == PhoneNumberUtil::NO_PARSING_ERROR &&
            number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_IDD) {
            std::string international;
            rules().Format(number, PhoneNumberUtil::E164, &international);
            return checked(international);
        }
        const std::string trunk = trunkPrefix(region);
        if (!trunk.empty() && bare.compare(0, trunk.size(), trunk) == 0) {
            return checked("+" + countryCode + bare.substr(trunk.size()));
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
        } else if (c != ' ' && c != '\t' && c != '/' && c != '-' && c != '(' && c != ')' && c != '.') {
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
    PhoneNumber number;
    const std::string trunk = trunkPrefix(region);
    const bool idd = rules().ParseAndKeepRawInput(digits, region, &number) ==
                         PhoneNumberUtil::NO_PARSING_ERROR &&
                     number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_IDD;
    if (!idd && (trunk.empty() || digits.compare(0, trunk.size(), trunk) != 0)) {
        return {};
    }
    return toE164(digits, NO_TYPE_OCTET);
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
