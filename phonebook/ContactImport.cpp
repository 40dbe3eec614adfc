/*
 * Takes the bytes of an address book, has them parsed as vCard or CSV, and turns each number into
 * a phone book entry or a skipped item with its reason. importContacts reads the file into memory
 * and hands it to importContactText, which does the rest. Parsing ends before the first add, so a
 * parse error leaves the book as it was.
 */
#include "phonebook/ContactImport.h"

#include "phonebook/CsvReader.h"
#include "phonebook/VCardReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// The number without the marks people write between digits; empty when it
// holds anything else (letters, an extension).
std::string plainDigits(const std::string& written) {
    std::string out;
    for (char c : written) {
        // A plus sign is taken as the first kept character alone: "(+49) 30" gives "+4930", while
        // "49+30" gives an empty string.
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && out.empty())) {
            out += c;
        } else if (c != ' ' && c != '/' && c != '-' && c != '(' && c != ')' && c != '.') {
            return {};
        }
    }
    return out == "+" ? std::string() : out;
}

} // namespace

ImportReport importContactText(std::string_view text, Phonebook& book, const NumberPlan& plan) {
    ImportReport report;
    const ContactFile file =
        VCardReader::looksLikeVCard(text) ? VCardReader::read(text) : CsvReader::read(text);
    if (!file.error.empty()) {
        report.error = file.error;
        return report;
    }
    report.ok = true;
    std::set<std::string> seen;
    for (const Contact& contact : file.contacts) {
        if (contact.numbers.empty()) {
            report.skipped.push_back({"", contact.name, "no phone number"});
            continue;
        }
        for (const std::string& written : contact.numbers) {
            const std::string e164 = plan.writtenToE164(written);
            const std::string kept = e164.empty() ? plainDigits(written) : e164;
            auto skip = [&](const char* reason) {
                report.skipped.push_back({written, contact.name, reason});
            };
            OString found;
            // The order of the tests decides the reason given: a number enters seen before the
            // book is asked, so its second copy counts as twice in the file even if the first was
            // already in the book. The written form is looked up too, because lookUp compares byte
            // for byte and the book may hold the number with its marks.
            if (kept.empty()) {
                skip("not a phone number");
            } else if (!seen.insert(kept).second) {
                skip("twice in the file");
            } else if ((!e164.empty() && book.holdsE164(e164)) ||
                       book.lookUp(kept.c_str(), found) ||
                       (kept != written && book.lookUp(written.c_str(), found))) {
                skip("already in the phone book");
            } else if (!book.add(kept.c_str(), contact.name.c_str())) {
                skip("the phone book cannot hold it");
            } else {
                report.added.push_back({kept, contact.name, ""});
            }
        }
    }
    return report;
}

ImportReport importContacts(const char* path, Phonebook& book, const NumberPlan& plan) {
    ImportReport report;
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        report.error =
            std::string("cannot open ") + (path ? path : "(no file)") + ": " + std::strerror(errno);
        return report;
    }
    std::string text;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        // Tested before the append, so text stays within the limit; exactly MAX_IMPORT_SIZE bytes
        // still pass.
        if (text.size() + got > MAX_IMPORT_SIZE) {
            std::fclose(file);
            report.error = std::string(path) + " is larger than an address book can be";
            return report;
        }
        text.append(block, got);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart and needs the file
    // still open.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        report.error = std::string("cannot read ") + path;
        return report;
    }
    return importContactText(text, book, plan);
}
