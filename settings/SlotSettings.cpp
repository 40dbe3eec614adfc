/*
 * Loads and stores the names and switches of the ten numbers as two fixed-size binary records.
 * Reading fills in every default first and then overlays each record that has exactly the expected
 * size, so one can be missing without affecting the other. The two stored flags tell a caller
 * which values came from the profile.
 */
#include "settings/SlotSettings.h"

#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* ALIASES_KEY = "EAZIDs";
constexpr const char* FLAGS_KEY = "fEAZ";

} // namespace

SlotSettings SlotSettings::read(OProfile& profile) {
    SlotSettings slots;
    // Defaults come before the check for an open profile, so every return path gives a full
    // record. Slot 3, for example, is named "EAZ/MSN 3".
    for (ULONG i = 0; i < COUNT; ++i) {
        std::snprintf(slots.aliases[i], ALIAS_SIZE, "EAZ/MSN %u", static_cast<unsigned>(i));
        slots.flags[i] = DEFAULT_FLAG;
    }
    if (!profile.isOpen()) {
        return slots;
    }
    // Read into a local buffer, so a record of the wrong size cannot overwrite the default names.
    // Only one of exactly 10 * 21 = 210 bytes is copied.
    char aliases[COUNT][ALIAS_SIZE];
    ULONG size = sizeof aliases;
    if (profile.queryData(Sections::SETUP, ALIASES_KEY, aliases, &size) && size == sizeof aliases) {
        std::memcpy(slots.aliases, aliases, sizeof aliases);
        slots.aliasesStored = true;
    }
    ULONG flags[COUNT];
    size = sizeof flags;
    if (profile.queryData(Sections::SETUP, FLAGS_KEY, flags, &size) && size == sizeof flags) {
        std::memcpy(slots.flags, flags, sizeof flags);
        slots.flagsStored = true;
    }
    return slots;
}

bool SlotSettings::write(OProfile& profile) const {
    // Each write has its own variable, so the switches are still written when the names fail;
    // joining the calls with && would skip them.
    const bool names = profile.writeData(Sections::SETUP, ALIASES_KEY, aliases, sizeof aliases);
    const bool switches = profile.writeData(Sections::SETUP, FLAGS_KEY, flags, sizeof flags);
    return names && switches;
}
