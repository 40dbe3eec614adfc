#pragma once
// The address books RingTrak reads where they live, as the user reads and
// edits them in the settings file:
//
//   [CONTACTS]
//   INTERVAL=15
//   SOURCE1=carddav|https://dav.example.org/addressbooks/me/family/|me|Family|/etc/ca.pem
//   PASSWORD1=secret
//   SOURCE2=folder|/home/me/.contacts/work|Work
//
// Each SOURCEn is a source with the stable number n: its kind, its address
// book's URL or its folder, then (CardDAV) the user, the label and a CA file,
// or (folder) the label; a '|' or '%' within a field is written %7C or %25.
// The sources are looked up in the order of their numbers. The password
// stands in PASSWORDn of its own; the settings file is readable by its owner
// alone once written (every save makes it so). An INTERVAL that is not a
// number of minutes from 1 to 10080 (a week) is the default; a SOURCEn that
// cannot be read is skipped, and kept as it stands when the section is
// written back.

#include "contacts/Contacts.h"
#include "lib/profile/OProfile.h"
#include "settings/Sections.h"

#include <chrono>
#include <string>
#include <vector>

namespace ContactSettings {

constexpr const char* APP = Sections::CONTACTS;
constexpr std::chrono::minutes DEFAULT_INTERVAL{15};
constexpr std::chrono::minutes LONGEST_INTERVAL{7 * 24 * 60};

struct Record {
    std::chrono::minutes interval = DEFAULT_INTERVAL;
    // In the order of their ids.
    std::vector<ContactSource> sources;
};

// settings may be null or closed: no sources, the default interval.
Record read(OProfile* settings);
// Writes the interval and every source of record, and removes the sources
// (and passwords) the record no longer has. FALSE when the file could not
// be written.
BOOL store(OProfile* settings, const Record& record);

// The id a new source gets: one above the highest in use, also among the
// keys that could not be read, so a number is never given twice.
int nextId(OProfile* settings);

// What an add or a remove did.
struct Outcome {
    bool ok = false;
    // Why not, for a user to act on.
    std::string why;
    // The sources added, with their ids; or the one removed.
    std::vector<ContactSource> sources;
};
// Adds the sources with new ids; a source whose location is a source's
// already is refused, and nothing is added then, as when the file cannot be
// written. Any thread: adds and removes take turns.
Outcome add(OProfile* settings, std::vector<ContactSource> sources);
// Removes source id and its password.
Outcome remove(OProfile* settings, int id);

// One source as SOURCEn stores it (without the password), and back; the
// second is FALSE for a text that is not a source.
std::string encode(const ContactSource& source);
bool decode(const std::string& text, ContactSource& source);

} // namespace ContactSettings
