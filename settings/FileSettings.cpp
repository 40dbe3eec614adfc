/*
 * Reads and stores four file names in a profile and resolves them to the files in use. A stored
 * name goes through FilePlaces::dataFile; without one, the log and phone book have fixed names,
 * while the history and block list go into the folder of the phone book in use. Giving the phone
 * book another folder therefore moves those two as well, unless they have names of their own.
 */
#include "settings/FileSettings.h"

#include "blocklist/BlockList.h"
#include "history/CallHistory.h"
#include "lib/profile/OProfile.h"
#include "phonebook/Phonebook.h"
#include "settings/Sections.h"

#include <filesystem>

const char* const FileSettings::DEFAULT_PHONEBOOK = Phonebook::DEFAULT_FILE_NAME;

namespace {

// Indexed by Name, so the order must be that of the enum.
constexpr const char* KEYS[] = {"LOGFILE", "PHONEBOOK", "HISTORY", "BLOCKLIST"};

} // namespace

const char* FileSettings::key(Name which) {
    return KEYS[which];
}

FileSettings FileSettings::read(OProfile& profile) {
    FileSettings files;
    if (!profile.isOpen()) {
        return files;
    }
    for (Name which : {LOG, PHONEBOOK, HISTORY, BLOCKLIST}) {
        OString name;
        // An empty text is treated like a missing key, and nameOf then gives the default.
        if (profile.queryText(Sections::FILES, KEYS[which], name) && name.length() > 0) {
            files.names[which] = name.getText();
        }
    }
    return files;
}

bool FileSettings::store(OProfile& profile, Name which, const std::string& name) {
    if (name.empty()) {
        return profile.deleteKey(Sections::FILES, KEYS[which]) != 0;
    }
    // Stored with its zero byte, as the seed's settings have it.
    return profile.writeData(Sections::FILES, KEYS[which], name.c_str(),
                             static_cast<ULONG>(name.size() + 1)) != 0;
}

std::string FileSettings::nameOf(Name which) const {
    if (!names[which].empty()) {
        return names[which];
    }
    switch (which) {
    case LOG:
        return DEFAULT_LOG;
    case PHONEBOOK:
        return DEFAULT_PHONEBOOK;
    case HISTORY:
    case BLOCKLIST:
        break;
    }
    return {};
}

OString FileSettings::logFile(const FilePlaces& places) const {
    return places.dataFile(nameOf(LOG).c_str());
}

OString FileSettings::phonebookFile(const FilePlaces& places) const {
    return places.dataFile(nameOf(PHONEBOOK).c_str());
}

OString FileSettings::besideBook(const FilePlaces& places, Name which, const char* name) const {
    // A stored name is resolved by itself and has nothing to do with the phone book's folder.
    if (!names[which].empty()) {
        return places.dataFile(names[which].c_str());
    }
    const OString book = phonebookFile(places);
    // A book at /data/my.PBK puts the file in /data. A book name without a folder has an empty
    // parent path, and the result is then the bare name.
    const std::filesystem::path folder = std::filesystem::path(book.getText()).parent_path();
    return OString((folder / name).string().c_str());
}

OString FileSettings::historyFile(const FilePlaces& places) const {
    return besideBook(places, HISTORY, CallHistory::DEFAULT_FILE_NAME);
}

OString FileSettings::blockListFile(const FilePlaces& places) const {
    return besideBook(places, BLOCKLIST, BlockList::DEFAULT_FILE_NAME);
}
