#pragma once
// The phone book: entries in file order, later additions at the end, kept in
// a text file of "number;description" lines.
//
// Threads: the monitor looks callers up while the main thread adds and saves
// (the identification dialog), so lookUp, add, load and save take the book's
// lock, and lookUp walks the nodes without the list's shared cursor. Callers
// that use the list operations (first/next, elementAt, deleteAll) on a book
// that another thread also uses hold guard() around them; the lock is
// recursive, so the book's own operations may be called meanwhile.
//
// The list does not own its elements in the OList sense, yet the book deletes
// them itself: load() replaces them and the destructor deletes what is left.

#include "lib/base/OList.h"
#include "lib/base/OString.h"
#include "phonebook/PhoneEntry.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

class Phonebook : public OList<PhoneEntry> {
public:
    static constexpr const char* DEFAULT_FILE_NAME = "RINGTRAK.PBK";
    // Longer lines are not entries: they are skipped whole when loading.
    static constexpr unsigned long MAX_LINE = 65536;

    // A null name gives DEFAULT_FILE_NAME; a name without a path refers to
    // the current directory.
    explicit Phonebook(const char* fileName = nullptr);
    Phonebook(const Phonebook&) = delete;
    Phonebook& operator=(const Phonebook&) = delete;
    ~Phonebook() override;
    const char* className() const override { return "Phonebook"; }

    using OList<PhoneEntry>::add;
    // Appends a new entry, or FALSE, adding nothing, when it does not fit.
    BOOL add(const char* number, const char* description);
    // Whether an entry with these texts survives a save and a load: a line
    // feed in either, or a ';' in the number, would make another entry of it.
    // Null texts fit.
    static BOOL fits(const char* number, const char* description);

    // Replaces every entry by those of the file. A file that cannot be read
    // gives an empty book. Lines end at LF (a CR before it is dropped); lines
    // without ';', with a NUL byte, or longer than MAX_LINE are skipped.
    void load();

    // Writes every entry as "number;description" CR LF to a new file beside
    // fileName and then puts it in the old one's place, so the file is
    // always either the old book or the new one. FALSE when it could not be
    // written, or when an entry does not fit (one changed in place, or added
    // as a PhoneEntry): the old file is then as it was, and saveError says
    // why.
    [[nodiscard]] BOOL save();
    // Why the latest save failed, as a base service return code; NO_ERROR
    // after one that worked and before the first.
    APIRET saveError() const;
    // How many entries were added since the book last matched its file (the
    // latest load or save that worked); what a failed save leaves unsaved.
    ULONG unsaved() const;

    // The description of the first entry whose number equals `number` (same
    // bytes, same length). FALSE, leaving `description` alone, when none does
    // or `number` is null or empty. Every call is answered from an index of
    // the first entry of each number, rebuilt after the list has changed;
    // entries' numbers are not to be changed in place once they are in the
    // book.
    BOOL lookUp(const char* number, OString& description) const;

    // Held by callers that walk the book with the list's own operations.
    std::unique_lock<std::recursive_mutex> guard() const {
        return std::unique_lock<std::recursive_mutex>(lock);
    }

    OString fileName;

private:
    void reindex() const;

    mutable std::recursive_mutex lock;
    APIRET lastSaveError = NO_ERROR;
    ULONG addedSinceSave = 0;
    // Number -> first entry with it, valid while indexedRevision == revision.
    mutable std::unordered_map<std::string_view, const PhoneEntry*> firstByNumber;
    mutable ULONG indexedRevision = ~ULONG{0};
};
