#pragma once
// [FILES]: the names the user gave the log, the phone book, the call
// history and the block list (LOGFILE, PHONEBOOK, HISTORY, BLOCKLIST), each a
// text read whole however long it is, since a name cut short would be
// another file. A missing or empty name is the default: RINGTRAK.LOG,
// RINGTRAK.PBK, and ringtrak.db and RINGTRAK.BLK in the phone book's
// folder. The names are taken as FilePlaces takes data files.
//
// A plain value: read on any thread from a profile; the Options dialog
// writes it on the main thread.

#include "settings/FilePlaces.h"

#include <string>

class OProfile;

class FileSettings {
public:
    enum Name { LOG, PHONEBOOK, HISTORY, BLOCKLIST };
    static constexpr const char* DEFAULT_LOG = "RINGTRAK.LOG";
    static const char* const DEFAULT_PHONEBOOK;

    // What the settings hold; a profile that is not open holds nothing.
    static FileSettings read(OProfile& profile);
    // Stores a name as the user typed it; an empty one is deleted, so that
    // the default comes back at the next start. FALSE when the settings
    // could not be written.
    static bool store(OProfile& profile, Name which, const std::string& name);
    // The key of a name in [FILES].
    static const char* key(Name which);

    // The name as stored; empty: none stored.
    const std::string& stored(Name which) const { return names[which]; }
    // The stored name, or the default one (none for HISTORY and BLOCKLIST,
    // which follow the phone book).
    std::string nameOf(Name which) const;
    // The files in use, as the places resolve them.
    OString logFile(const FilePlaces& places) const;
    OString phonebookFile(const FilePlaces& places) const;
    OString historyFile(const FilePlaces& places) const;
    OString blockListFile(const FilePlaces& places) const;

private:
    // The stored name of which, or `name` in the phone book's folder.
    OString besideBook(const FilePlaces& places, Name which, const char* name) const;

    std::string names[4];
};
