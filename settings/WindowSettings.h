#pragma once
// [SETUP] SWP and PPARMS: the main window's place and size, and its colours
// and font, each stored byte for byte as the seed stores it. A record of
// another size is damaged: it reads as missing. What a record may hold is
// checked by the window (app/SettingsChecks.h), which knows screens and
// fonts.
//
// The records' types belong to the windowing layers; this only reads and
// writes their bytes.

#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

namespace WindowSettings {

constexpr const char* PLACE = "SWP";
constexpr const char* LOOKS = "PPARMS";

// FALSE, and record untouched, when key holds no record of its size.
template <typename Record> bool read(OProfile& profile, const char* key, Record& record) {
    Record stored{};
    ULONG size = sizeof stored;
    if (!profile.queryData(Sections::SETUP, key, &stored, &size) || size != sizeof stored) {
        return false;
    }
    record = stored;
    return true;
}

template <typename Record> bool write(OProfile& profile, const char* key, const Record& record) {
    return profile.writeData(Sections::SETUP, key, &record, sizeof record) != 0;
}

} // namespace WindowSettings
