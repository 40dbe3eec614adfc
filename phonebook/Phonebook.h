#pragma once
// The phone book: entries in file order, later additions at the end, kept in
// a text file of "number;description" lines.
//
// Threads: the monitor looks callers up while the main thread adds and saves
// (the identification dialog). lookUp takes only the index's lock, which
// every change of the list's nodes takes as well, and never walks the nodes,
// so it waits for no copy and no disk. add, load and save take the book's
// lock too; save() holds it only while it copies the entries, not while it
// writes the file, and callers do not hold guard() across a save, so that
// nothing of a save reaches the monitor. Callers that use the list
// operations (first/next, elementAt, deleteAll) on a book that another
// thread also uses hold guard() around them; the lock is recursive, so the
// book's own operations may be called meanwhile.
//
// The list does not own its elements in the OList sense, yet the book deletes
// them itself: load() replaces them and the destructor deletes what is left.

#include "lib/base/OList.h"
#include "lib/base/OString.h"
#include "phonebook/PhoneEntry.h"

#include <atomic>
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
    // why. Saves from several threads take turns, and the file ends with the
    // newest entries.
    [[nodiscard]] BOOL save();
    // Why the latest save failed, as a base service return code; NO_ERROR
    // after one that worked and before the first.
    APIRET saveError() const;
    // How many changes (entries added, changed or deleted) were made since
    // the book last matched its file (the latest load or save that worked);
    // what a failed save leaves unsaved.
    ULONG unsaved() const;
    // Counts every change of the list, saved or not, so that a view of the
    // book can tell it is out of date. Read without a lock by any thread.
    ULONG changes() const;

    // Puts a new entry with these texts in entry's place and deletes entry.
    // FALSE, changing nothing, when the texts do not fit or entry is not in
    // the book. entry is gone once this returns TRUE.
    BOOL replace(PhoneEntry* entry, const char* number, const char* description);
    // Takes entry out of the book and deletes it; FALSE, deleting nothing,
    // when it is not in the book.
    BOOL erase(PhoneEntry* entry);

    // The description of the first entry whose number equals `number` (same
    // bytes, same length). FALSE, leaving `description` alone, when none does
    // or `number` is null or empty. Answered from an index of the first
    // entry of each number, which every change of the list keeps current;
    // entries' numbers are not to be changed in place once they are in the
    // book.
    BOOL lookUp(const char* number, OString& description) const;

    // The list's changes, each under both locks and followed by the index.
    // Appending keeps the first entry of a number; the others, which the
    // program does not use, rebuild the index.
    void deleteAll() override;
    void addFirst(void* element) override;
    void addLast(void* element) override;
    void insertAfterNode(OListNode* node, void* element) override;
    void remove(void* element) override;
    void removeAll();

    // Held by callers that walk the book with the list's own operations.
    std::unique_lock<std::recursive_mutex> guard() const {
        return std::unique_lock<std::recursive_mutex>(lock);
    }

    OString fileName;

private:
    // The file is read in blocks of this size.
    static constexpr size_t READ_BLOCK = 65536;

    // Under indexLock.
    void index(const PhoneEntry* entry);
    void reindex();

    mutable std::recursive_mutex lock;
    // Read without a lock by any thread.
    std::atomic<APIRET> lastSaveError{NO_ERROR};
    std::atomic<ULONG> addedSinceSave{0};
    std::atomic<ULONG> changeCount{0};
    mutable std::mutex indexLock;
    // Number -> first entry with it.
    std::unordered_map<std::string_view, const PhoneEntry*> firstByNumber;
    // Held by save() from after its copy until the file is in place, never
    // together with lock. snapshots counts the copies (under lock);
    // newestSaved is the number of the newest copy in the file.
    std::mutex saveLock;
    ULONG snapshots = 0;
    ULONG newestSaved = 0;
};
