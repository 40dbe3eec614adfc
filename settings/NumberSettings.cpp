/*
 * Turns the stored country and area code into a number plan and writes them back after checking
 * them. Reading falls back to the process's locale for a country that was never set, while a
 * missing area code stays empty. Writing accepts only values that the number plan knows, or empty
 * ones.
 */
#include "settings/NumberSettings.h"

#include <cstdlib>
#include <cstring>

namespace NumberSettings {

// The first variable that is set and not empty decides, even when its locale names no country:
// with LC_ALL=C, a LANG of de_DE.UTF-8 is not looked at.
std::string localeCountry() {
    for (const char* name : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            return NumberPlan::countryOfLocale(value);
        }
    }
    return {};
}

// The texts go to the plan unchecked. The plan is shared and const, so holders can keep it while a
// later read builds another.
std::shared_ptr<const NumberPlan> read(OProfile& profile) {
    OString country;
    OString area;
    std::string countryText = profile.queryText(APP, COUNTRY, country) && country.getText()
                                  ? std::string(country.getText())
                                  : localeCountry();
    std::string areaText =
        profile.queryText(APP, AREA_CODE, area) && area.getText() ? area.getText() : "";
    return std::make_shared<const NumberPlan>(countryText, areaText);
}

BOOL write(OProfile& profile, const char* country, const char* areaCode) {
    // Null counts as empty, so the checks below can look at the first character. Both values are
    // checked before either is written: a bad area code leaves the stored country as it was.
    country = country ? country : "";
    areaCode = areaCode ? areaCode : "";
    if ((*country && !NumberPlan::knowsCountry(country)) ||
        (*areaCode && !NumberPlan::isAreaCode(areaCode))) {
        return FALSE;
    }
    // An empty country is written too: it says "none", not "the locale's".
    return profile.writeData(APP, COUNTRY, country, ULONG(std::strlen(country))) &&
           profile.writeData(APP, AREA_CODE, areaCode, ULONG(std::strlen(areaCode)));
}

} // namespace NumberSettings
