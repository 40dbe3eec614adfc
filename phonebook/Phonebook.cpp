#include "phonebook/Phonebook.h"

#include "platform/dos/Dos.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

Phonebook::Phonebook(const char* fileName)
    : OList<PhoneEntry>(FALSE), fileName(fileName ? fileName : DEFAULT_FILE_NAME) {}

Phonebook::~Phonebook() {
    std::lock_guard hold(lock);
    deleteAll();
}

BOOL Phonebook::add(const char* number, const char* description) {
    if (!fits(number, description)) {
        return FALSE;
    }
    std::lock_guard hold(lock);
    addLast(new PhoneEntry(number, description));
    ++addedSinceSave;
    return TRUE;
}

BOOL Phonebook::fits(const char* number, const char* description) {
    const std::string_view n(number ? number : ""), d(description ? description : "");
    return n.find_first_of(";\n") == n.npos && d.find('\n') == d.npos;
}

APIRET Phonebook::saveError() const {
    std::lock_guard hold(lock);
    return lastSaveError;
}

ULONG Phonebook::unsaved() const {
    std::lock_guard hold(lock);
    return addedSinceSave;
}

void Phonebook::load() {
    std::lock_guard hold(lock);
    deleteAll();
    addedSinceSave = 0;
    std::FILE* file = std::fopen(fileName.getText(), "rb");
    if (!file) {
        return;
    }
    std::string line;
    bool skip = false;
    auto take = [&] {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        skip = skip || line.size() > MAX_LINE;
        size_t separator = line.find(';');
        if (!skip && separator != std::string::npos && line.find('\0') == std::string::npos) {
            add(line.substr(0, separator).c_str(), line.c_str() + separator + 1);
        }
        line.clear();
        skip = false;
    };
    int c;
    while ((c = std::getc(file)) != EOF) {
        if (c == '\n') {
            take();
        } else if (line.size() <= MAX_LINE) {
            // One byte more than a line may hold: the CR that save() puts
            // before the LF.
            line += static_cast<char>(c);
        } else {
            skip = true;
        }
    }
    if (!line.empty() || skip) {
        take();
    }
    std::fclose(file);
    addedSinceSave = 0;
}

BOOL Phonebook::save() {
    std::lock_guard hold(lock);
    std::error_code error;
    fs::path target(fileName.getText());
    // Replace what a link points to, not the link.
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error) {
            lastSaveError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
    }
    for (const OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        if (!fits(entry->number.getText(), entry->description.getText())) {
            lastSaveError = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
    }
    std::random_device random;
    fs::path temporary = target;
    temporary += "." + std::to_string(random()) + ".tmp";
    // Never write into a file that is already there.
    HFILE file = 0;
    ULONG action = 0;
    if (APIRET rc = DosOpen(temporary.c_str(), &file, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                            OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT,
                            nullptr);
        rc != NO_ERROR) {
        lastSaveError = rc;
        return FALSE;
    }
    std::string text;
    for (OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        const char* number = entry->number.getText();
        const char* description = entry->description.getText();
        text.append(number ? number : "").append(";");
        text.append(description ? description : "").append("\r\n");
    }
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
    addedSinceSave = 0;
    return TRUE;
}

void Phonebook::reindex() const {
    firstByNumber.clear();
    firstByNumber.reserve(count());
    for (const OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        if (entry->number.getText()) {
            // The first entry in file order wins: later ones do not replace it.
            firstByNumber.emplace(entry->number.getText(), entry);
        }
    }
    indexedRevision = revision;
}

BOOL Phonebook::lookUp(const char* number, OString& description) const {
    if (!number || !*number) {
        return FALSE;
    }
    std::lock_guard hold(lock);
    if (indexedRevision != revision) {
        reindex();
    }
    auto found = firstByNumber.find(number);
    if (found == firstByNumber.end()) {
        return FALSE;
    }
    description.setText(found->second->description.getText());
    return TRUE;
}
