/*
 * Reads a contact file into the phone book the settings name and reports each entry on standard
 * output. The number plan and the file places are settled first, since loading the book and
 * importing both depend on them. The import changes the book in memory only; one save at the end
 * writes it, so a refused file leaves the phone book on disk as it was.
 */
#include "app/ImportCommand.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/base/OMessage.h"
#include "phonebook/ContactImport.h"
#include "platform/dos/Dos.h"
#include "settings/FilePlaces.h"
#include "settings/FileSettings.h"
#include "settings/NumberSettings.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr ULONG PATH_ROOM = 4096;

std::string programPath() {
    TIB* tib = nullptr;
    PIB* pib = nullptr;
    char path[PATH_ROOM] = "";
    if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || !pib ||
        DosQueryModuleName(pib->pib_hmte, PATH_ROOM, path) != NO_ERROR) {
        return {};
    }
    return path;
}

// The system's text for a return code; empty when its message file cannot
// say.
std::string reasonOf(APIRET rc) {
    // A message that cannot be had must not hide the error being reported: the exception ends here
    // and the caller prints just the code.
    try {
        OMessage text(rc, systemMessageFile);
        if (const char* t = text.getText()) {
            return t;
        }
    } catch (OException&) {
    }
    return {};
}

} // namespace

int importCommand(const char* file) {
    const FilePlaces places(programPath().c_str());
    FileSettings files;
    // A plan from the locale stands ready, since the import below dereferences it even without
    // settings.
    std::shared_ptr<const NumberPlan> plan =
        std::make_shared<const NumberPlan>(NumberSettings::localeCountry(), "");
    // A settings file that is not there yet is not made here.
    std::error_code missing;
    if (places.settingsFile().length() > 0 &&
        std::filesystem::exists(places.settingsFile().getText(), missing)) {
        // Read only; the settings file is opened without the application object.
        OProfile settings(PrfOpenProfile(0, places.settingsFile().getText()));
        if (settings.isOpen()) {
            plan = NumberSettings::read(settings);
            files = FileSettings::read(settings);
        }
    }
    const OString bookFile = files.phonebookFile(places);
    Phonebook book(bookFile.getText());
    // Set before the load, so that the E.164 forms are indexed once.
    book.setNumberPlan(plan);
    book.load();

    const ImportReport report = importContacts(file, book, *plan);
    if (!report.ok) {
        std::fprintf(stderr, "ringtrak: %s: %s; nothing was imported\n", file,
                     report.error.c_str());
        return 1;
    }
    for (const ImportReport::Item& item : report.added) {
        std::printf("added   %s  %s\n", item.number.c_str(), item.name.c_str());
    }
    for (const ImportReport::Item& item : report.skipped) {
        // An entry skipped for want of a number shows "-" in its place.
        std::printf("skipped %s  %s: %s\n", item.number.empty() ? "-" : item.number.c_str(),
                    item.name.c_str(), item.reason.c_str());
    }
    // With nothing added the file is not rewritten, and the command still ends with 0.
    if (!report.added.empty() && !book.save()) {
        std::fprintf(
            stderr,
            "ringtrak: the phone book %s could not be saved (%lu): %s Nothing was imported.\n",
            bookFile.getText(), static_cast<unsigned long>(book.saveError()),
            reasonOf(book.saveError()).c_str());
        return 2;
    }
    std::printf("%zu added, %zu skipped, phone book %s\n", report.added.size(),
                report.skipped.size(), bookFile.getText());
    return 0;
}
