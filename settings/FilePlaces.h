#pragma once
// Where the program's own files are: the one place that decides it.
//
// Portable mode: a settings file stands beside the program (the build tree,
// make run's demo, a copy on a stick). Then the settings are that file, and
// the phone book and log default to the current folder, as they always did.
// Otherwise the settings live in the user's config folder
// (~/.config/ringtrak/ringtrak.INI) and the phone book and log in the data
// folder (~/.local/share/ringtrak/); a relative name set in Options is taken
// from the data folder. The help library stands beside the program, or, for
// an installed program, in ../share/ringtrak.
//
// Built once on the main thread before anything reads a setting; read-only
// afterwards, so any thread may ask.

#include "lib/base/OString.h"

class FilePlaces {
public:
    // programPath: the program file's full path.
    explicit FilePlaces(const char* programPath);

    bool isPortable() const { return portable; }
    // The settings file; empty when neither the program's folder holds one
    // nor a config folder can be had (no home folder).
    const OString& settingsFile() const { return settings; }
    // A data file as named in the settings or by default: an absolute name
    // as it stands; a relative one from the data folder (portable mode: the
    // current folder).
    OString dataFile(const char* name) const;
    // The help library's full name.
    const OString& helpFile() const { return help; }
    // A file-name-safe text that names this set of settings: two starts
    // with the same settings file have the same key.
    OString instanceKey() const;
    // What a line about the places says, for standard error or a status
    // line; empty when all is well.
    const OString& problem() const { return trouble; }

private:
    bool portable = false;
    OString settings;
    OString dataFolder;
    OString help;
    OString trouble;
};
