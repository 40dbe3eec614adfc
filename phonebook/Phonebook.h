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
#include "numbers/NumberPlan.h"
#include "phonebook/PhoneEntry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // Takes in what another program (an import from the command line) wrote
    // to the file since this book last read or wrote it: the file's entries,
    // then those added here and not saved yet. FALSE, changing nothing, when
    // the file is as it was, or gone. Lookups wait only for the exchange,
    // not for the disk. save() does it first, so that it never writes over
    // another program's entries. While entries changed or deleted here
    // (replace, erase) are not saved yet, the book keeps its own: FALSE, and
    // the next save writes the book as it is here.
    BOOL refresh();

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
    // For a list of entries that is never looked up (the last calls): no
    // index is kept, so that dropping the oldest entry costs no rebuild.
    // Before the first entry goes in; lookUp then finds nothing.
    void keepNoIndex() { indexed = false; }
    // A caller's lookup: the exact number first, so that books kept as the
    // line delivers numbers answer as they always did; then, when `e164` is
    // neither null nor empty, the first entry whose number, read in the
    // book's plan, has that E.164 form. Answered from a second index, kept
    // as the first one is.
    BOOL lookUp(const char* number, const char* e164, OString& description) const;
    // Whether an entry's number has this E.164 form.
    BOOL holdsE164(const std::string& e164) const;
    // The entry that knows a number already, in its own writing or another,
    // for whoever is about to name the number: one whose number is `number`
    // itself, else, when `e164` is neither null nor empty, one whose number
    // has that E.164 form in the book's plan (as lookUp matches a caller).
    // TRUE with that entry's texts; FALSE, leaving them alone, when none but
    // `except` (may be null: the entry being changed) does.
    BOOL knownEntry(const char* number, const char* e164, OString& entryNumber,
                    OString& description, const PhoneEntry* except = nullptr) const;
    // The plan that reads the entries' numbers; none (the default) gives
    // them no E.164 form. Rebuilds the index; any thread.
    void setNumberPlan(std::shared_ptr<const NumberPlan> plan);
    std::shared_ptr<const NumberPlan> numberPlan() const;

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
    struct FileStamp {
        bool exists = false;
        std::uintmax_t size = 0;
        long long time = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const char* name);
    // Entry -> the E.164 form of its number in the plan, empty for none.
    using FormCache = std::unordered_map<const PhoneEntry*, std::string>;
    // The forms of these entries; computed without indexLock, so that the
    // slow part of placing numbers holds up no lookup.
    static FormCache formsOf(const std::vector<const PhoneEntry*>& entries, const NumberPlan* plan);

    // The file is read in blocks of this size.
    static constexpr size_t READ_BLOCK = 65536;

    // Under both locks.
    void index(const PhoneEntry* entry);
    void reindex();
    bool indexed = true;

    mutable std::recursive_mutex lock;
    // The file as the latest load, save or refresh left it; under lock.
    FileStamp known;
    // Read without a lock by any thread.
    std::atomic<APIRET> lastSaveError{NO_ERROR};
    std::atomic<ULONG> addedSinceSave{0};
    // Entries changed in place or deleted since then (replace, erase).
    std::atomic<ULONG> changedSinceSave{0};
    std::atomic<ULONG> changeCount{0};
    mutable std::mutex indexLock;
    // Number -> first entry with it.
    std::unordered_map<std::string_view, const PhoneEntry*> firstByNumber;
    // E.164 form -> first entry with a number of that form; under indexLock
    // with the plan that made it.
    std::unordered_map<std::string, const PhoneEntry*> firstByE164;
    std::shared_ptr<const NumberPlan> plan;
    // The form of every entry in the list that has been placed; under
    // indexLock. Entries that leave the list leave it too.
    FormCache formOf;
    // Held by save() from after its copy until the file is in place, never
    // together with lock. snapshots counts the copies (under lock);
    // newestSaved is the number of the newest copy in the file.
    std::mutex saveLock;
    ULONG snapshots = 0;
    ULONG newestSaved = 0;
};
