#include "phonebook/Phonebook.h"

#include "lib/base/OFileLock.h"

#include "lib/base/PlainText.h"
#include "platform/dos/Dos.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

Phonebook::Phonebook(const char* fileName)
    : OList<PhoneEntry>(FALSE), fileName(fileName ? fileName : DEFAULT_FILE_NAME) {}

Phonebook::~Phonebook() {
    deleteAll();
}

BOOL Phonebook::add(const char* number, const char* description) {
    if (!fits(number, description)) {
        return FALSE;
    }
    addLast(plainEntry(number, description));
    ++addedSinceSave;
    return TRUE;
}

PhoneEntry* Phonebook::plainEntry(const char* number, const char* description) {
    if (!description || isPlainText(description)) {
        return new PhoneEntry(number, description);
    }
    return new PhoneEntry(number, plainText(description).c_str());
}

BOOL Phonebook::fits(const char* number, const char* description) {
    const std::string_view n(number ? number : ""), d(description ? description : "");
    return n.find_first_of(";\n") == n.npos && d.find('\n') == d.npos;
}

APIRET Phonebook::saveError() const {
    return lastSaveError;
}

ULONG Phonebook::unsaved() const {
    return addedSinceSave + changedSinceSave;
}

ULONG Phonebook::changes() const {
    return changeCount;
}

BOOL Phonebook::replace(PhoneEntry* entry, const char* number, const char* description) {
    if (!fits(number, description)) {
        return FALSE;
    }
    std::lock_guard hold(lock);
    OListNode* node = findNode(entry);
    if (!node) {
        return FALSE;
    }
    // A new entry rather than new texts in the old one: the index points
    // into the entries' numbers.
    insertAfterNode(node, plainEntry(number, description));
    remove(entry);
    delete entry;
    ++changedSinceSave;
    return TRUE;
}

BOOL Phonebook::erase(PhoneEntry* entry) {
    std::lock_guard hold(lock);
    if (!findNode(entry)) {
        return FALSE;
    }
    remove(entry);
    delete entry;
    ++changedSinceSave;
    return TRUE;
}

namespace {

// The file that a save replaces: what a link points to, not the link.
// Empty when the link leads nowhere.
fs::path replacedFile(const char* fileName) {
    std::error_code error;
    fs::path target(fileName);
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error) {
            return {};
        }
    }
    return target;
}

} // namespace

size_t Phonebook::lineOf(std::string_view number, std::string_view description) {
    const std::hash<std::string_view> hash;
    const size_t n = hash(number), d = hash(description);
    return n ^ (d + 0x9E3779B97F4A7C15ull + (n << 6) + (n >> 2));
}

size_t Phonebook::lineOf(const PhoneEntry& entry) {
    const char* number = entry.number.getText();
    const char* description = entry.description.getText();
    return lineOf(number ? number : "", description ? description : "");
}

// What the book knows of its file, to tell whether someone else wrote it.
Phonebook::FileStamp Phonebook::stampOf(const char* name) {
    std::error_code error;
    FileStamp stamp;
    const fs::path path(name);
    const auto size = fs::file_size(path, error);
    if (error) {
        return stamp;
    }
    const auto time = fs::last_write_time(path, error);
    if (error) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = size;
    stamp.time = time.time_since_epoch().count();
    return stamp;
}

namespace {

// The entries of the file in file order; FALSE when it cannot be opened.
// Lines end at LF (a CR before it is dropped); lines without ';', with a NUL
// byte, or longer than the longest line are skipped.
bool readEntries(const char* name, unsigned long maxLine, size_t blockSize,
                 std::vector<std::unique_ptr<PhoneEntry>>& out) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        return false;
    }
    // Terminates the line's number and description in place: the line is
    // the reader's own copy, and its end is the LF or CR that ends it.
    auto take = [&](char* line, size_t length) {
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
        if (length > maxLine || std::memchr(line, '\0', length)) {
            return;
        }
        char* separator = static_cast<char*>(std::memchr(line, ';', length));
        if (!separator) {
            return;
        }
        *separator = '\0';
        line[length] = '\0';
        // A book that another program wrote may hold control characters.
        const char* description = separator + 1;
        out.push_back(std::make_unique<PhoneEntry>(
            line, isPlainText(description) ? description : plainText(description).c_str()));
    };
    std::vector<char> block(blockSize);
    // A line that goes on past the end of a block; one byte more than a line
    // may hold (the CR that save() puts before the LF), or too long.
    std::string pending;
    bool tooLong = false;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        char* at = block.data();
        char* const end = at + got;
        while (at < end) {
            char* lf = static_cast<char*>(std::memchr(at, '\n', size_t(end - at)));
            char* stop = lf ? lf : end;
            if (lf && pending.empty() && !tooLong) {
                take(at, size_t(lf - at));
            } else {
                if (!tooLong && pending.size() + size_t(stop - at) <= maxLine + 1) {
                    pending.append(at, stop);
                } else {
                    tooLong = true;
                    pending.clear();
                }
                if (lf) {
                    if (!tooLong) {
                        take(pending.data(), pending.size());
                    }
                    pending.clear();
                    tooLong = false;
                }
            }
            at = lf ? lf + 1 : end;
        }
    }
    // A last line without a line end.
    if (!pending.empty() && !tooLong) {
        take(pending.data(), pending.size());
    }
    std::fclose(file);
    return true;
}

} // namespace

Phonebook::FormCache Phonebook::formsOf(const std::vector<const PhoneEntry*>& entries,
                                        const NumberPlan* plan) {
    FormCache forms;
    if (plan) {
        forms.reserve(entries.size());
        for (const PhoneEntry* entry : entries) {
            const char* number = entry->number.getText();
            forms.emplace(entry, number ? plan->writtenToE164(number) : std::string());
        }
    }
    return forms;
}

void Phonebook::load() {
    // The book's lock keeps changes out while the file is read and its
    // numbers are placed; lookups wait only for the exchange, and then see
    // the whole new book.
    std::lock_guard hold(lock);
    std::lock_guard saving(saveLock);
    // What a save that was killed midway left beside the book.
    if (fs::path target = replacedFile(fileName.getText()); !target.empty()) {
        DosRemoveStaleReplacements(target.c_str());
    }
    // Taken before the read: a change made meanwhile shows at the next refresh.
    const FileStamp stamp = stampOf(fileName.getText());
    std::vector<std::unique_ptr<PhoneEntry>> entries;
    readEntries(fileName.getText(), MAX_LINE, READ_BLOCK, entries);
    std::vector<const PhoneEntry*> order;
    for (const auto& entry : entries) {
        order.push_back(entry.get());
    }
    FormCache forms = formsOf(order, plan.get());

    std::lock_guard holdIndex(indexLock);
    OListBase::deleteAll();
    for (auto& entry : entries) {
        OListBase::addLast(entry.release());
    }
    known = stamp;
    matched.clear();
    for (const OListNode* node = head; node; node = node->next) {
        matched.push_back(lineOf(*static_cast<const PhoneEntry*>(node->element)));
    }
    addedSinceSave = 0;
    changedSinceSave = 0;
    ++changeCount;
    formOf = std::move(forms);
    reindex();
}

BOOL Phonebook::refresh() {
    std::lock_guard hold(lock);
    // Never while this book's own save is putting its file in place: the new
    // file would look like another program's.
    std::lock_guard saving(saveLock);
    return takeInFile();
}

BOOL Phonebook::takeInFile() {
    const FileStamp now = stampOf(fileName.getText());
    // A file that has gone leaves the book as it is: it is written anew at
    // the next save.
    if (!now.exists || now == known) {
        return FALSE;
    }
    std::vector<std::unique_ptr<PhoneEntry>> entries;
    if (!readEntries(fileName.getText(), MAX_LINE, READ_BLOCK, entries)) {
        return FALSE;
    }
    std::vector<size_t> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries) {
        lines.push_back(lineOf(*entry));
    }
    std::vector<void*> kept;
    std::vector<void*> dropped;
    if (changedSinceSave > 0) {
        // Entries changed or deleted here and not saved yet: what this book
        // did is told from the file as the book last matched it, and done
        // again to the new file. Its entries stay but those deleted (or
        // changed) here; those added or changed here follow them.
        std::unordered_map<size_t, long> here;
        for (OListNode* node = head; node; node = node->next) {
            ++here[lineOf(*static_cast<const PhoneEntry*>(node->element))];
        }
        std::unordered_map<size_t, long> deleted;
        for (size_t line : matched) {
            auto found = here.find(line);
            if (found != here.end() && found->second > 0) {
                --found->second;
            } else {
                ++deleted[line];
            }
        }
        std::erase_if(entries, [&deleted](const std::unique_ptr<PhoneEntry>& entry) {
            auto found = deleted.find(lineOf(*entry));
            if (found == deleted.end() || found->second == 0) {
                return false;
            }
            --found->second;
            return true;
        });
        for (OListNode* node = head; node; node = node->next) {
            long& added = here[lineOf(*static_cast<const PhoneEntry*>(node->element))];
            (added > 0 ? kept : dropped).push_back(node->element);
            added -= added > 0;
        }
    } else {
        // The entries added here since the last load or save stay, after
        // the file's; the others are the file's own.
        ULONG index = 0;
        const ULONG unsavedCount = addedSinceSave;
        for (OListNode* node = head; node; node = node->next, ++index) {
            (index + unsavedCount >= count() ? kept : dropped).push_back(node->element);
        }
    }
    std::vector<const PhoneEntry*> order;
    for (const auto& entry : entries) {
        order.push_back(entry.get());
    }
    for (void* element : kept) {
        order.push_back(static_cast<const PhoneEntry*>(element));
    }
    FormCache forms = formsOf(order, plan.get());

    std::lock_guard holdIndex(indexLock);
    OListBase::removeAll();
    for (void* element : dropped) {
        deleteElement(element);
    }
    for (auto& entry : entries) {
        OListBase::addLast(entry.release());
    }
    for (void* element : kept) {
        OListBase::addLast(element);
    }
    known = now;
    matched = std::move(lines);
    ++changeCount;
    formOf = std::move(forms);
    reindex();
    return TRUE;
}

namespace {


} // namespace

BOOL Phonebook::save() {
    // The lock order: lock, saveLock, the lock file, indexLock. The book's
    // lock comes first, so a caller that holds guard() may save.
    std::unique_lock hold(lock);
    std::lock_guard saving(saveLock);
    const fs::path target = replacedFile(fileName.getText());
    if (target.empty()) {
        lastSaveError = ERROR_PATH_NOT_FOUND;
        return FALSE;
    }
    // From here until the new file is in place no other program saves the
    // book, so what it wrote before is in this one's file too.
    OFileLock between;
    if (APIRET rc = between.take(target.native() + LOCK_FILE_SUFFIX, lockWaitMs);
        rc != NO_ERROR) {
        lastSaveError = rc;
        return FALSE;
    }
    takeInFile();
    std::string text;
    const ULONG addedInCopy = addedSinceSave;
    const ULONG changedInCopy = changedSinceSave;
    for (OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        // One changed in place, or added as a PhoneEntry, that the file
        // could not hold: the old file stays as it is.
        if (!fits(entry->number.getText(), entry->description.getText())) {
            lastSaveError = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        const char* number = entry->number.getText();
        const char* description = entry->description.getText();
        text.append(number ? number : "").append(";");
        text.append(description ? description : "").append("\r\n");
    }
    // The disk is not waited for under the book's lock (unless the caller
    // holds it): changes go on meanwhile, and are still to be saved.
    hold.unlock();
    // The lines as the next merge compares them; a number holds no ';'.
    std::vector<size_t> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const size_t separator = text.find(';', at);
        lines.push_back(lineOf(std::string_view(text).substr(at, separator - at),
                               std::string_view(text).substr(separator + 1, end - separator - 1)));
        at = end + 2;
    }

    std::error_code error;
    DosRemoveStaleReplacements(target.c_str());
    // A new file of its own, never one that is already there.
    std::string name(target.native().size() + 32, '\0');
    HFILE file = 0;
    if (APIRET rc =
            DosOpenReplacement(target.c_str(), &file, name.data(), static_cast<ULONG>(name.size()));
        rc != NO_ERROR) {
        lastSaveError = rc;
        return FALSE;
    }
    const fs::path temporary(name.c_str());
    ULONG written = 0;
    APIRET rc = DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &written);
    if (rc == NO_ERROR && written != text.size()) {
        rc = ERROR_WRITE_FAULT;
    }
    // The data reach the disk before the rename makes them the phone book.
    if (APIRET flushed = DosResetBuffer(file); rc == NO_ERROR) {
        rc = flushed;
    }
    if (APIRET closed = DosClose(file); rc == NO_ERROR) {
        rc = closed;
    }
    if (rc == NO_ERROR) {
        // The new file keeps the old one's permissions.
        fs::file_status old = fs::status(target, error);
        if (!error && fs::is_regular_file(old)) {
            fs::permissions(temporary, old.permissions(), error);
        }
        fs::rename(temporary, target, error);
        if (error) {
            rc = error == std::errc::no_space_on_device ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
        }
    }
    lastSaveError = rc;
    if (rc != NO_ERROR) {
        fs::remove(temporary, error);
        return FALSE;
    }
    known = stampOf(fileName.getText());
    matched = std::move(lines);
    // Entries added after the copy are still to be saved.
    addedSinceSave -= addedInCopy;
    changedSinceSave -= changedInCopy;
    return TRUE;
}

void Phonebook::index(const PhoneEntry* entry) {
    const char* number = entry->number.getText();
    if (!number || !indexed) {
        return;
    }
    // The first entry in file order wins: later ones do not replace it.
    firstByNumber.emplace(number, entry);
    if (!plan) {
        return;
    }
    auto form = formOf.find(entry);
    if (form == formOf.end()) {
        form = formOf.emplace(entry, plan->writtenToE164(number)).first;
    }
    if (!form->second.empty()) {
        firstByE164.emplace(form->second, entry);
    }
}

void Phonebook::reindex() {
    firstByNumber.clear();
    firstByE164.clear();
    if (!indexed) {
        return;
    }
    firstByNumber.reserve(count());
    // Forms of entries that have left the list go: their addresses may come
    // back as other entries.
    FormCache forms;
    forms.reserve(plan ? count() : 0);
    for (const OListNode* node = head; node; node = node->next) {
        const auto* entry = static_cast<const PhoneEntry*>(node->element);
        if (auto cached = formOf.extract(entry)) {
            forms.insert(std::move(cached));
        }
    }
    formOf = std::move(forms);
    for (const OListNode* node = head; node; node = node->next) {
        index(static_cast<const PhoneEntry*>(node->element));
    }
}

void Phonebook::deleteAll() {
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    firstByNumber.clear();
    firstByE164.clear();
    formOf.clear();
    OListBase::deleteAll();
}

void Phonebook::addFirst(void* element) {
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    OListBase::addFirst(element);
    reindex();
}

void Phonebook::addLast(void* element) {
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    OListBase::addLast(element);
    if (element) {
        index(static_cast<const PhoneEntry*>(element));
    }
}

void Phonebook::insertAfterNode(OListNode* node, void* element) {
    std::lock_guard hold(lock);
    // The list hands the ends to addFirst and addLast, which take the
    // index's lock themselves.
    if (element && !node) {
        addFirst(element);
        return;
    }
    if (element && !node->next) {
        addLast(element);
        return;
    }
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    OListBase::insertAfterNode(node, element);
    reindex();
}

void Phonebook::remove(void* element) {
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    OListBase::remove(element);
    reindex();
}

void Phonebook::removeAll() {
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    ++changeCount;
    firstByNumber.clear();
    firstByE164.clear();
    formOf.clear();
    OListBase::removeAll();
}

BOOL Phonebook::lookUp(const char* number, OString& description) const {
    if (!number || !*number) {
        return FALSE;
    }
    std::lock_guard hold(indexLock);
    auto found = firstByNumber.find(number);
    if (found == firstByNumber.end()) {
        return FALSE;
    }
    description.setText(found->second->description.getText());
    return TRUE;
}

BOOL Phonebook::lookUp(const char* number, const char* e164, OString& description) const {
    if (lookUp(number, description)) {
        return TRUE;
    }
    if (!e164 || !*e164) {
        return FALSE;
    }
    std::lock_guard hold(indexLock);
    auto found = firstByE164.find(e164);
    if (found == firstByE164.end()) {
        return FALSE;
    }
    description.setText(found->second->description.getText());
    return TRUE;
}

BOOL Phonebook::holdsE164(const std::string& e164) const {
    std::lock_guard hold(indexLock);
    return firstByE164.count(e164) != 0;
}

BOOL Phonebook::knownEntry(const char* number, const char* e164, OString& entryNumber,
                           OString& description, const PhoneEntry* except) const {
    const bool byNumber = number && *number;
    const bool byForm = e164 && *e164;
    auto take = [&](const PhoneEntry* entry) {
        entryNumber.setText(entry->number.getText());
        description.setText(entry->description.getText());
        return TRUE;
    };
    {
        std::lock_guard hold(indexLock);
        bool exceptFirst = false;
        if (auto found = byNumber ? firstByNumber.find(number) : firstByNumber.end();
            found != firstByNumber.end()) {
            if (found->second != except) {
                return take(found->second);
            }
            exceptFirst = true;
        }
        if (auto found = byForm ? firstByE164.find(e164) : firstByE164.end();
            found != firstByE164.end()) {
            if (found->second != except) {
                return take(found->second);
            }
            exceptFirst = true;
        }
        if (!exceptFirst) {
            return FALSE;
        }
    }
    // The indexes keep the first entry only, and that is `except`: a later
    // one may have the number too.
    std::lock_guard hold(lock);
    std::lock_guard holdIndex(indexLock);
    for (const OListNode* node = head; node; node = node->next) {
        const auto* entry = static_cast<const PhoneEntry*>(node->element);
        if (entry == except) {
            continue;
        }
        const char* own = entry->number.getText();
        if (byNumber && own && std::strcmp(own, number) == 0) {
            return take(entry);
        }
        if (auto form = byForm ? formOf.find(entry) : formOf.end();
            form != formOf.end() && form->second == e164) {
            return take(entry);
        }
    }
    return FALSE;
}

void Phonebook::setNumberPlan(std::shared_ptr<const NumberPlan> newPlan) {
    // The numbers are placed under the book's lock only, so that lookups go
    // on meanwhile in the old plan.
    std::lock_guard hold(lock);
    std::vector<const PhoneEntry*> order;
    for (const OListNode* node = head; node; node = node->next) {
        order.push_back(static_cast<const PhoneEntry*>(node->element));
    }
    FormCache forms = formsOf(order, newPlan.get());
    std::lock_guard holdIndex(indexLock);
    plan = std::move(newPlan);
    formOf = std::move(forms);
    reindex();
}

std::shared_ptr<const NumberPlan> Phonebook::numberPlan() const {
    std::lock_guard hold(indexLock);
    return plan;
}
