#include "phonebook/Phonebook.h"

#include "platform/dos/Dos.h"

#include <cstdio>
#include <filesystem>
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

void Phonebook::add(const char* number, const char* description) {
    std::lock_guard hold(lock);
    addLast(new PhoneEntry(number, description));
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

void Phonebook::load() {
    std::lock_guard hold(lock);
    deleteAll();
    // What a save that was killed midway left beside the book.
    if (fs::path target = replacedFile(fileName.getText()); !target.empty()) {
        DosRemoveStaleReplacements(target.c_str());
    }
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
}

BOOL Phonebook::save() {
    std::lock_guard hold(lock);
    std::error_code error;
    const fs::path target = replacedFile(fileName.getText());
    if (target.empty()) {
        return FALSE;
    }
    DosRemoveStaleReplacements(target.c_str());
    // A new file of its own, never one that is already there.
    std::string name(target.native().size() + 32, '\0');
    HFILE file = 0;
    if (DosOpenReplacement(target.c_str(), &file, name.data(), static_cast<ULONG>(name.size())) !=
        NO_ERROR) {
        return FALSE;
    }
    const fs::path temporary(name.c_str());
    std::string text;
    for (OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        const char* number = entry->number.getText();
        const char* description = entry->description.getText();
        text.append(number ? number : "").append(";");
        text.append(description ? description : "").append("\r\n");
    }
    ULONG written = 0;
    bool ok = DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &written) == NO_ERROR &&
              written == text.size();
    // The data reach the disk before the rename makes them the phone book.
    ok = DosResetBuffer(file) == NO_ERROR && ok;
    ok = DosClose(file) == NO_ERROR && ok;
    if (ok) {
        // The new file keeps the old one's permissions.
        fs::file_status old = fs::status(target, error);
        if (!error && fs::is_regular_file(old)) {
            fs::permissions(temporary, old.permissions(), error);
        }
        fs::rename(temporary, target, error);
        ok = !error;
    }
    if (!ok) {
        fs::remove(temporary, error);
        return FALSE;
    }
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
