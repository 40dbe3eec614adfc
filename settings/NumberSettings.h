#pragma once
// The user's country and area code in the settings file, as a person can
// read and edit them:
//   [NUMBERS]
//   COUNTRY=DE
//   AREACODE=30
// A country that was never set comes from the locale (LC_ALL, LC_TELEPHONE,
// LANG, the first that is set), where it names one.

#include "lib/profile/OProfile.h"
#include "numbers/NumberPlan.h"
#include "settings/Sections.h"

#include <memory>
#include <string>

namespace NumberSettings {

constexpr const char* APP = Sections::NUMBERS;
constexpr const char* COUNTRY = "COUNTRY";
constexpr const char* AREA_CODE = "AREACODE";

// The country the locale of this process names, or empty.
std::string localeCountry();
// The plan the settings give; values that are no country or area code count
// as none. Any thread that may read the profile.
std::shared_ptr<const NumberPlan> read(OProfile& profile);
// Writes both; FALSE when a value is no country or area code (an empty one
// is fine) or the file could not be written.
BOOL write(OProfile& profile, const char* country, const char* areaCode);

} // namespace NumberSettings
