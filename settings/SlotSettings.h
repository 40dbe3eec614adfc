#pragma once
// [SETUP] EAZIDs and fEAZ: the name shown for each of the ten numbers
// (EAZ/MSN 0 to 9) and whether the line listens to it, as the seed stores
// them: one binary record of ten 21-byte texts, one of ten 32-bit switches
// (only the low word counts). A record of another size is damaged and
// counts as missing: then each name is "EAZ/MSN n" and every number is on.
//
// A plain value: read on any thread from a profile; the Options dialog
// writes it on the main thread.

#include "platform/dos/OsTypes.h"

class OProfile;

struct SlotSettings {
    static constexpr ULONG COUNT = 10;
    // A text of at most 20 characters and its terminator; a stored one need
    // not end inside its field.
    static constexpr ULONG ALIAS_SIZE = 21;
    // Every number listened to.
    static constexpr ULONG DEFAULT_FLAG = 0x01010101;

    // The stored records, or the defaults for either that is missing.
    static SlotSettings read(OProfile& profile);
    // Both records; FALSE when the settings could not be written.
    bool write(OProfile& profile) const;

    char aliases[COUNT][ALIAS_SIZE] = {};
    ULONG flags[COUNT] = {};
    // Whether the records were in the settings.
    bool aliasesStored = false;
    bool flagsStored = false;
};
