#pragma once
// The sections of the settings file, each named once. A section's keys and
// defaults stand in the record that reads it (FileSettings, SlotSettings,
// WindowSettings, NumberSettings, LineChoice, NetworkSettings,
// AlertSettings, ContactSettings); nothing else in the program names a section or a key.

namespace Sections {

// Names of the program's files: FileSettings.
constexpr const char* FILES = "FILES";
// The seed's binary records: the numbers' names and switches (SlotSettings)
// and the window's place and looks (WindowSettings).
constexpr const char* SETUP = "SETUP";
constexpr const char* NUMBERS = "NUMBERS";
constexpr const char* LINE = "LINE";
constexpr const char* NETWORK = "NETWORK";
constexpr const char* ALERTS = "ALERTS";
// The address books kept elsewhere: ContactSettings.
constexpr const char* CONTACTS = "CONTACTS";

} // namespace Sections
