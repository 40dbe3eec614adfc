#include "app/HistoryCommand.h"

#include "settings/FilePlaces.h"

#include "history/CallHistory.h"
#include "history/CallTime.h"
#include "history/HistoryCsv.h"
#include "lib/profile/OProfile.h"
#include "platform/dos/Dos.h"
#include "settings/FileSettings.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr const char* USAGE =
    "usage: ringtrak --history [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--csv]\n";
constexpr std::size_t PAGE = 1000;
constexpr ULONG modulePathRoom = 4096;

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
        } else if ((arg == "--since" || arg == "--until") && i + 1 < argc && argv[i + 1]) {
            // --until names the last day shown: the range ends at the next midnight.
            const auto moment = CallTime::parseDate(argv[++i], arg == "--until" ? 1 : 0);
            if (!moment) {
                std::fprintf(stderr, "ringtrak: %s is not a date (YYYY-MM-DD)\n%s", argv[i], USAGE);
                return 2;
            }
            (arg == "--since" ? filter.since : filter.until) = moment->utc;
        } else {
            std::fprintf(stderr, "ringtrak: %s is not understood\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }

    // Read only: the settings file is not created when missing.
    const OString program = programPath();
    const FilePlaces places(program.getText());
    const OString settings = places.settingsFile();
    std::error_code ec;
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
    if (csv) {
        return HistoryCsv::write(history, filter, std::cout) < 0 ? 1 : 0;
    }
    for (auto page = history.page(filter, PAGE); !page.empty();) {
        for (const CallRecord& c : page) {
            std::cout << CallTime::localText(c.rangUtc, c.utcOffset) << "  " << c.caller << "  "
                      << c.e164.value_or(c.number) << "  " << shownSlot(c) << "  " << c.line
                      << "\n";
        }
        const CallRecord last = page.back();
        page = history.page(filter, PAGE, &last);
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
