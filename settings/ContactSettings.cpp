/*
 * Keeps a list of contact sources in one profile section: a numbered key for each source's text
 * and, for a CardDAV source, a second numbered key for its password. read collects the numbered
 * keys, decodes each text and passes over those that do not decode; store writes a record back and
 * deletes only stored sources that decode and are absent from the record. add and remove are a
 * read, a change in memory and a store under one mutex, while read and store called directly do
 * not take it. encode and decode are the two directions of the text form and go through the same
 * escaping.
 */
#include "settings/ContactSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace ContactSettings {

namespace {

// An add or a remove reads the section and writes it back: two at once (the
// dialog and a later start's request) would give one id twice.
std::mutex changing;

constexpr const char* INTERVAL = "INTERVAL";
constexpr const char* SOURCE = "SOURCE";
constexpr const char* PASSWORD = "PASSWORD";
constexpr const char* CARDDAV = "carddav";
constexpr const char* FOLDER = "folder";

// A missing key and an empty text both come back as an empty string, so callers cannot tell them
// apart.
std::string text(OProfile* settings, const std::string& key) {
    OString value;
    if (!settings->queryText(APP, key.c_str(), value) || !value.getText()) {
        return {};
    }
    return value.getText();
}

BOOL write(OProfile* settings, const std::string& key, const std::string& value) {
    return settings->writeData(APP, key.c_str(), value.data(), ULONG(value.size()));
}

// A positive decimal number and nothing else; 0 otherwise.
long number(const std::string& digits) {
    // At most nine digits keep the result at 999999999 or less, which fits a 32-bit int, so the
    // cast of an id in sourceKeys loses nothing.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::strtol(digits.c_str(), nullptr, 10);
}

// The ids of the SOURCEn keys of the section, each with its text.
std::map<int, std::string> sourceKeys(OProfile* settings) {
    // The map sorts by number, so 2 comes before 10 whatever the order in the file; read takes its
    // order from this, and nextId takes the last entry as the highest.
    std::map<int, std::string> keys;
    if (!settings->queryKeys(APP)) {
        return keys;
    }
    const std::size_t prefix = std::strlen(SOURCE);
    List<OString>& names = settings->nameList();
    for (OString* name = names.first(); name; name = names.next()) {
        const std::string key = name->safeText();
        if (key.compare(0, prefix, SOURCE) != 0) {
            continue;
        }
        // "SOURCE" alone, "SOURCE0" and "SOURCE1x" all give 0 here and are passed over as other
        // keys.
        if (const long id = number(key.substr(prefix)); id > 0) {
            keys[int(id)] = text(settings, key);
        }
    }
    return keys;
}

// The '%' must be escaped too: otherwise a field that really holds the text %7C would come back as
// '|'. For example, a|b% becomes a%7Cb%25.
std::string escaped(const std::string& field) {
    std::string out;
    for (char c : field) {
        if (c == '|') {
            out += "%7C";
        } else if (c == '%') {
            out += "%25";
        } else {
            out += c;
        }
    }
    return out;
}

// Only the two codes written by escaped are turned back, so %20 in a URL typed by hand stays as it
// is. One pass from left to right, never looking at its own output: %257C becomes %7C, not '|'.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && field.compare(i, 3, "%7C") == 0) {
            out += '|';
            i += 2;
        } else if (field[i] == '%' && field.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Splits first and unescapes afterwards, so a %7C within a field cannot start a new one. There is
// at least one field even for an empty text, which lets decode look at f[0] unchecked.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '|') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    for (std::string& f : out) {
        f = unescaped(f);
    }
    return out;
}

} // namespace

std::string encode(const ContactSource& source) {
    if (source.kind == ContactSource::CARDDAV) {
        // All five fields are written even when empty, because decode knows them by position
        // alone.
        return std::string(CARDDAV) + "|" + escaped(source.location) + "|" + escaped(source.user) +
               "|" + escaped(source.label) + "|" + escaped(source.caFile);
    }
    return std::string(FOLDER) + "|" + escaped(source.location) + "|" + escaped(source.label);
}

bool decode(const std::string& text, ContactSource& source) {
    const std::vector<std::string> f = fields(text);
    // Filled apart from source, so the caller's object is untouched when the text is refused. Only
    // the id is carried over, as the text does not hold it.
    ContactSource s;
    s.id = source.id;
    if (f[0] == CARDDAV && f.size() >= 2 && f.size() <= 5) {
        s.kind = ContactSource::CARDDAV;
        s.location = f[1];
        // Fields may be left off at the end: a kind and a location are enough, and the rest become
        // empty. A sixth field, as from a bare '|' in a label, makes the whole text refused.
        s.user = f.size() > 2 ? f[2] : "";
        s.label = f.size() > 3 ? f[3] : "";
        s.caFile = f.size() > 4 ? f[4] : "";
    } else if (f[0] == FOLDER && f.size() >= 2 && f.size() <= 3) {
        s.kind = ContactSource::FOLDER;
        s.location = f[1];
        s.label = f.size() > 2 ? f[2] : "";
    } else {
        return false;
    }
    if (s.location.empty()) {
        return false;
    }
    source = std::move(s);
    return true;
}

Record read(OProfile* settings) {
    Record record;
    if (!settings || !settings->isOpen()) {
        return record;
    }
    // number gives 0 for a missing or malformed text, which falls below 1 and so leaves the
    // default in place; 10080 is still taken, 10081 is not.
    if (const long minutes = number(text(settings, INTERVAL));
        minutes >= 1 && minutes <= LONGEST_INTERVAL.count()) {
        record.interval = std::chrono::minutes(minutes);
    }
    for (const auto& [id, stored] : sourceKeys(settings)) {
        ContactSource source;
        source.id = id;
        if (!decode(stored, source)) {
            continue;
        }
        // Fetched only after decode, which replaces the whole source but for its id and would drop
        // a password set earlier.
        if (source.kind == ContactSource::CARDDAV) {
            source.password = text(settings, PASSWORD + std::to_string(id));
        }
        record.sources.push_back(std::move(source));
    }
    return record;
}

BOOL store(OProfile* settings, const Record& record) {
    if (!settings || !settings->isOpen()) {
        return FALSE;
    }
    // Failures are gathered in ok and do not stop the work: the remaining keys are still written
    // or deleted.
    BOOL ok = write(settings, INTERVAL, std::to_string(record.interval.count()));
    // sourceKeys returns a map of its own, so deleting keys in the loop does not disturb the walk.
    for (const auto& [id, stored] : sourceKeys(settings)) {
        ContactSource old;
        const bool kept = std::any_of(record.sources.begin(), record.sources.end(),
                                      [id = id](const ContactSource& s) { return s.id == id; });
        // decode serves only as a test here. A key that read had to skip is missing from the
        // record too, and without this test it would be deleted as if the user had removed it.
        if (!kept && decode(stored, old)) {
            ok &= settings->deleteKey(APP, (SOURCE + std::to_string(id)).c_str());
            ok &= settings->deleteKey(APP, (PASSWORD + std::to_string(id)).c_str());
        }
    }
    for (const ContactSource& source : record.sources) {
        const std::string n = std::to_string(source.id);
        ok &= write(settings, SOURCE + n, encode(source));
        // An empty password, or a source that is no longer CardDAV, clears the key, so no old
        // password stays behind under this number.
        if (source.kind == ContactSource::CARDDAV && !source.password.empty()) {
            ok &= write(settings, PASSWORD + n, source.password);
        } else {
            ok &= settings->deleteKey(APP, (PASSWORD + n).c_str());
        }
    }
    return ok;
}

int nextId(OProfile* settings) {
    if (!settings || !settings->isOpen()) {
        return 1;
    }
    const std::map<int, std::string> keys = sourceKeys(settings);
    // With sources 1 and 7 stored the next is 8; gaps are not filled.
    return keys.empty() ? 1 : keys.rbegin()->first + 1;
}

Outcome add(OProfile* settings, std::vector<ContactSource> sources) {
    // Held from the read to the end of the store. The mutex is not recursive, so nothing called
    // from here may lock it again; read, nextId and store do not.
    std::lock_guard hold(changing);
    Outcome outcome;
    if (!settings || !settings->isOpen()) {
        outcome.why = "the settings file cannot be opened";
        return outcome;
    }
    Record record = read(settings);
    int id = nextId(settings);
    for (ContactSource& source : sources) {
        // The record grows as the loop runs, so two equal locations within one request are caught
        // as well. The return comes before store, so the file is unchanged. Locations are compared
        // letter by letter: a closing slash makes another one.
        for (const ContactSource& known : record.sources) {
            if (known.location == source.location) {
                outcome.why = source.location + " is source " + std::to_string(known.id) + " (" +
                              known.label + ") already";
                return outcome;
            }
        }
        source.id = id++;
        record.sources.push_back(source);
    }
    if (!store(settings, record)) {
        outcome.why = "the settings file cannot be written";
        return outcome;
    }
    outcome.ok = true;
    outcome.sources = std::move(sources);
    return outcome;
}

Outcome remove(OProfile* settings, int id) {
    std::lock_guard hold(changing);
    Outcome outcome;
    if (!settings || !settings->isOpen()) {
        outcome.why = "the settings file cannot be opened";
        return outcome;
    }
    // Only sources that decode are in the record, so the number of an unreadable key is reported
    // as not there.
    Record record = read(settings);
    const auto it = std::find_if(record.sources.begin(), record.sources.end(),
                                 [id](const ContactSource& s) { return s.id == id; });
    if (it == record.sources.end()) {
        outcome.why = "there is no source " + std::to_string(id);
        return outcome;
    }
    // Copied before the erase, which makes the iterator invalid.
    outcome.sources.push_back(*it);
    record.sources.erase(it);
    if (!store(settings, record)) {
        outcome.why = "the settings file cannot be written";
        // A failed remove must not report a source as removed.
        outcome.sources.clear();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace ContactSettings
