#include "phonebook/Phonebook.h"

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

void Phonebook::add(const char* number, const char* description) {
    std::lock_guard hold(lock);
    addLast(new PhoneEntry(number, description));
}

void Phonebook::load() {
    std::lock_guard hold(lock);
    deleteAll();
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
        } else if (line.size() < MAX_LINE) {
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
    fs::path target(fileName.getText());
    // Replace what a link points to, not the link.
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error) {
            return FALSE;
        }
    }
    std::random_device random;
    fs::path temporary = target;
    temporary += "." + std::to_string(random()) + ".tmp";
    // "x": never write into a file that is already there.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file) {
        return FALSE;
    }
    bool ok = true;
    for (OListNode* node = head; node && ok; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        const char* number = entry->number.getText();
        const char* description = entry->description.getText();
        ok = std::fprintf(file, "%s;%s\r\n", number ? number : "",
                          description ? description : "") >= 0;
    }
    // FIXME: the data should reach the disk (fsync) before the rename; the
    // base services offer no such call yet.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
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

BOOL Phonebook::lookUp(const char* number, OString& description) const {
    if (!number || !*number) {
        return FALSE;
    }
    std::lock_guard hold(lock);
    for (const OListNode* node = head; node; node = node->next) {
        const PhoneEntry* entry = static_cast<const PhoneEntry*>(node->element);
        if (entry->number.getText() && std::string_view(entry->number.getText()) == number) {
            description.setText(entry->description.getText());
            return TRUE;
        }
    }
    return FALSE;
}
