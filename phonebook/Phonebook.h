#pragma once
// The phone book: entries in file order, later additions at the end, kept in
// a text file of "number;description" lines.
//
// Threads: the monitor looks callers up while the main thread adds and saves
// (the identification dialog). lookUp takes only the index's lock, which
// every change of the list's nodes takes as well, and never walks the nodes,
// so it waits for no copy and no disk. add, load and save take the book's
// lock too; save() holds it while it takes in the file and copies the
// entries, not while it writes the file (unless its caller holds guard()).
// Callers that use the list operations (first/next, elementAt, deleteAll)
// on a book that another thread also uses hold guard() around them; the
// lock is recursive, so the book's own operations, save() included, may be
// called meanwhile.
//
// The lock order, which every operation keeps: the book's lock (guard()),
// then saveLock, then the lock file beside the book (between programs),
// then indexLock. Nothing that holds a later one waits for an earlier one.
//
// Programs: every save takes an exclusive lock on the file beside the book
// (LOCK_FILE_SUFFIX) over its read of what others wrote, its merge and its
// rename, so two programs that save one book at once (two imports, an
// import and the running monitor) both keep their entries.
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
    // The lock file is the book's name with this added.
    static constexpr const char* LOCK_FILE_SUFFIX = ".lock";
    // How long a save waits for another program's save by default.
    static constexpr ULONG LOCK_WAIT_MS = 10000;

    // A null name gives DEFAULT_FILE_NAME; a name without a path refers to
    // the current directory.
    explicit Phonebook(const char* fileName = nullptr);
    Phonebook(const Phonebook&) = delete;
    Phonebook& operator=(const Phonebook&) = delete;
    ~Phonebook() override;
    const char* className() const override { return "Phonebook"; }

    using OList<PhoneEntry>::add;
    // Appends a new entry, or FALSE, adding nothing, when it does not fit.
    // Control characters of the description become '?' (plainText): it goes
    // on to the log and to terminals.
    BOOL add(const char* number, const char* description);
    // Whether an entry with these texts survives a save and a load: a line
    // feed in either, or a ';' in the number, would make another entry of it.
    // Null texts fit.
    static BOOL fits(const char* number, const char* description);

    // Replaces every entry by those of the file. A file that cannot be read
    // gives an empty book. Lines end at LF (a CR before it is dropped); lines
    // without ';', with a NUL byte, or longer than MAX_LINE are skipped.
    // Control characters of the descriptions become '?', as in add.
    void load();
    // Takes in what another program (an import from the command line) wrote
    // to the file since this book last read or wrote it: the file's entries,
    // then those added here and not saved yet. FALSE, changing nothing, when
    // the file is as it was, or gone. Lookups wait only for the exchange,
    // not for the disk. save() does it first, so that it never writes over
    // another program's entries. Entries changed or deleted here (replace,
    // erase) and not saved yet stay changed or deleted: the file's entries
    // less those, then the changed ones and those added here.
    BOOL refresh();

    // Writes every entry as "number;description" CR LF to a new file beside
    // fileName and then puts it in the old one's place, so the file is
    // always either the old book or the new one. FALSE when it could not be
    // written, or when an entry does not fit (one changed in place, or added
    // as a PhoneEntry): the old file is then as it was, and saveError says
    // why. Saves from several threads take turns, and the file ends with the
    // newest entries. Another program's save is waited for up to
    // setLockWait's time; past it the save fails with ERROR_LOCK_VIOLATION.
    [[nodiscard]] BOOL save();
    void setLockWait(ULONG ms) { lockWaitMs = ms; }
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

    // Puts a new entry with these texts in entry's place and deletes entry
    // (the description as add keeps it). FALSE, changing nothing, when the
    // texts do not fit or entry is not in the book. entry is gone once this
    // returns TRUE.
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
    // A new entry, with the description's control characters as '?'.
    static PhoneEntry* plainEntry(const char* number, const char* description);
    // refresh() under lock and saveLock.
    BOOL takeInFile();
    // A hash of the entry's line in the file, to tell which lines of the
    // file this book deleted or changed since it last matched it.
    static size_t lineOf(const PhoneEntry& entry);
    static size_t lineOf(std::string_view number, std::string_view description);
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
    // The file as the latest load, save or refresh left it, and its lines
    // (lineOf each entry, in file order); under saveLock.
    FileStamp known;
    std::vector<size_t> matched;
    std::atomic<ULONG> lockWaitMs{LOCK_WAIT_MS};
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
    // Held by a save from before it takes in the file until its own is in
    // place, and by load and refresh, so that a refresh never takes this
    // book's new file for another program's.
    std::mutex saveLock;
};
