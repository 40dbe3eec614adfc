/*
 * Prints the stored calls that match the command line, as a table or as CSV, and returns the exit
 * code. The arguments fill one filter; the settings then lead to the history file, which is opened
 * read only, and a search text is widened by the numbers the phone book gives a matching name.
 * Both outputs use that finished filter, so everything that changes it must come before them. Read
 * errors go through unreadable, which reports them and supplies the exit code.
 */
#include "app/HistoryCommand.h"

#include "settings/FilePlaces.h"

#include "history/CallHistory.h"
#include "history/CallTime.h"
#include "history/HistoryCsv.h"
#include "lib/profile/OProfile.h"
#include "phonebook/Phonebook.h"
#include "phonebook/PhonebookSearch.h"
#include "platform/dos/Dos.h"
#include "settings/FileSettings.h"
#include "settings/NumberSettings.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr const char* USAGE =
    "usage: ringtrak --history [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--search TEXT] "
    "[--missed | --blocked] [--csv]\n";
constexpr std::size_t PAGE = 1000;
constexpr ULONG modulePathRoom = 4096;

// Empty when the system cannot name the running module; otherwise the text is copied up to its
// null, without the rest of the 4096 bytes.
OString programPath() {
    TIB* tib = nullptr;
    PIB* pib = nullptr;
    OString path(static_cast<unsigned long>(modulePathRoom));
    if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || !pib ||
        DosQueryModuleName(pib->pib_hmte, modulePathRoom, path.getText()) != NO_ERROR) {
        return OString("");
    }
    return OString(path.getText());
}

// Why the history could not be read to its end, on standard error.
int unreadable(const OString& fileName, const CallHistory& history) {
    std::fprintf(stderr, "ringtrak: the call history in %s cannot be read (%s)%s\n",
                 fileName.getText(), history.error().c_str(),
                 history.damaged() ? "; the file is damaged: RingTrak moves it aside and starts"
                                     " a new one when it next starts"
                                   : "");
    return 1;
}

// Slot 3 with the alias Home shows as "3 Home", without an alias as "3"; a call without a slot
// shows "-".
std::string shownSlot(const CallRecord& c) {
    std::string text = c.slot ? std::to_string(*c.slot) : std::string("-");
    return c.alias.empty() ? text : text + " " + c.alias;
}

} // namespace

bool isHistoryCommand(int argc, char** argv) {
    return argc > 1 && argv && argv[1] && std::strcmp(argv[1], "--history") == 0;
}

int runHistoryCommand(int argc, char** argv) {
    CallFilter filter;
    bool csv = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--csv") {
            csv = true;
        } else if (arg == "--missed" || arg == "--blocked") {
            (arg == "--missed" ? filter.missedOnly : filter.blocked.emplace()) = true;
            // A blocked call is never counted as missed.
            if (filter.missedOnly && filter.blocked) {
                // Tested after either option, so their order on the command line does not matter.
                std::fprintf(stderr, "ringtrak: --missed and --blocked exclude each other\n%s",
                             USAGE);
                return 2;
            }
        } else if ((arg == "--since" || arg == "--until") && i + 1 < argc && argv[i + 1]) {
            // --until names the last day shown: the range ends at the next midnight.
            const auto moment = CallTime::parseDate(argv[++i], arg == "--until" ? 1 : 0);
            // With --until 2024-05-31 the moment is the start of 1 June, so calls of the 31st are
            // still in range. The index has already moved to the value, so the message below names
            // the refused date and not the option.
            if (!moment) {
                std::fprintf(stderr, "ringtrak: %s is not a date (YYYY-MM-DD)\n%s", argv[i], USAGE);
                return 2;
            }
            (arg == "--since" ? filter.since : filter.until) = moment->utc;
        } else if (arg == "--search" && i + 1 < argc && argv[i + 1] && *argv[i + 1]) {
            filter.search = argv[++i];
        } else {
            // Also reached by --since, --until or --search as the last argument, and by --search
            // with an empty text.
            std::fprintf(stderr, "ringtrak: %s is not understood\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }

    // Read only: the settings file is not created when missing.
    const OString program = programPath();
    const FilePlaces places(program.getText());
    const OString settings = places.settingsFile();
    std::error_code ec;
    // With the error code, exists answers false on a failure instead of throwing; the profile then
    // stays without a file.
    OProfile profile(settings.length() && std::filesystem::exists(settings.getText(), ec)
                         ? PrfOpenProfile(0, settings.getText())
                         : HINI(0));
    const OString fileName = FileSettings::read(profile).historyFile(places);
    CallHistory history(fileName.getText());
    if (!history.open(CallHistory::READ_ONLY)) {
        std::fprintf(stderr, "ringtrak: no call history in %s (%s)\n", fileName.getText(),
                     history.error().c_str());
        return 1;
    }
    if (!filter.search.empty()) {
        // The calls of a number named since they rang are found by the name
        // the phone book gives it now.
        // The phone book the settings name, read for its names only.
        const OString bookFile = FileSettings::read(profile).phonebookFile(places);
        Phonebook book(bookFile.getText());
        book.load();
        // Without open settings, numbers are read by the rules of the locale's country.
        const std::shared_ptr<const NumberPlan> plan =
            profile.isOpen() ? NumberSettings::read(profile)
                             : std::make_shared<const NumberPlan>(NumberSettings::localeCountry());
        // The search text stays in the filter beside these numbers, so calls that hold the text
        // itself are still found.
        filter.numbers = PhonebookSearch::numbersNamed(book, plan.get(), filter.search);
    }
    if (csv) {
        if (HistoryCsv::write(history, filter, std::cout) < 0) {
            // A negative result without a failed history ends with 1 and no message.
            return history.failed() ? unreadable(fileName, history) : 1;
        }
        return 0;
    }
    // A failed read may give an empty page, so the loop is entered for it too and reports it. That
    // return comes first, so page.back() below never meets an empty page.
    for (auto page = history.page(filter, PAGE); !page.empty() || history.failed();) {
        if (history.failed()) {
            // Puts the rows printed so far ahead of the error message.
            std::cout.flush();
            return unreadable(fileName, history);
        }
        for (const CallRecord& c : page) {
            // The E.164 form is preferred; a call without one shows its number as recorded.
            std::cout << CallTime::localText(c.rangUtc, c.utcOffset) << "  " << c.caller << "  "
                      << c.e164.value_or(c.number) << "  " << shownSlot(c) << "  " << c.line;
            if (const std::string outcome = c.outcomeText(); !outcome.empty()) {
                std::cout << "  " << outcome;
            }
            std::cout << (c.blocked ? "  blocked\n" : "\n");
        }
        const CallRecord last = page.back();
        // The last call printed marks where the next page goes on; the loop ends when a page comes
        // back empty.
        page = history.page(filter, PAGE, &last);
    }
    std::cout.flush();
    // After the flush, so that a late write error, such as a full disk, still gives 1.
    return std::cout ? 0 : 1;
}
