/*
 * Carries out the contacts commands, each in one of two ways. The request first goes to a running
 * instance, and its answer is parsed into source states; if no instance answers, the command works
 * directly on the settings file and the contact caches. Both ways end in the same list of
 * SourceState, so the printing does not depend on who did the work. Errors on the way are thrown
 * as exceptions, which each command turns into a message on standard error and exit code 1, while
 * misused arguments give the usage and 2.
 */
#include "app/ContactsCommand.h"

#include "app/ContactsSetup.h"
#include "lib/profile/OProfile.h"
#include "platform/desktop/Desktop.h"
#include "platform/dos/Dos.h"
#include "settings/ContactSettings.h"
#include "settings/FilePlaces.h"
#include "settings/NumberSettings.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Printed after every refusal. The program's general usage text lists the same commands, so a
// change here belongs there too.
constexpr const char* USAGE =
    "usage: ringtrak --contacts add URL|FOLDER [--user NAME] [--name LABEL] [--cafile FILE]\n"
    "                               [--book NAME]\n"
    "       ringtrak --contacts list\n"
    "       ringtrak --contacts sync\n"
    "       ringtrak --contacts remove N\n";
constexpr ULONG PATH_ROOM = 4096;
// A sync of every source waits for the slowest server's time-outs.
constexpr ULONG SYNC_WAIT_MS = 10 * 60 * 1000;
// For requests that wait for no sync: add, list and remove.
constexpr ULONG QUICK_WAIT_MS = 30 * 1000;

// Finds the program's own path through the module handle in its process information block. The
// result is empty when either call fails.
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

// For arguments that are not understood: the reason, then the usage. Callers return its result
// directly as the exit code.
int refused(const std::string& why) {
    std::fprintf(stderr, "ringtrak: %s\n%s", why.c_str(), USAGE);
    return 2;
}

// For arguments that were understood but could not be carried out, so the usage is left out.
int failed(const std::string& why) {
    std::fprintf(stderr, "ringtrak: %s\n", why.c_str());
    return 1;
}

// The prefix must stand at the very start and in lower case; everything else is taken for a
// folder.
bool isServer(const std::string& location) {
    return location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
}

// The last part of a URL's path: "family" for ".../addressbooks/anna/family/".
std::string lastPart(std::string url) {
    // Without this a URL ending in a slash would give an empty name.
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    const std::size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string counted(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " contact" : " contacts");
}

void printSource(const SourceState& s) {
    std::printf("%d  %s  %s  %s  %s\n", s.id, s.label.c_str(), s.location.c_str(), s.text().c_str(),
                counted(s.contacts).c_str());
}

// Why a state is not a sync that worked, or empty.
std::string failure(const SourceState& s) {
    if (s.kind == SourceState::SYNCED) {
        return {};
    }
    // The reason is added only if the state's text does not hold it already, so that it is not
    // said twice.
    std::string text = s.text();
    if (!s.reason.empty() && text.find(s.reason) == std::string::npos) {
        text += ": " + s.reason;
    }
    return text;
}

// What the commands share: the places of the files, the line to a running instance and the
// settings opened on demand.
class Command {
public:
    Command() : places(programPath().c_str()) {}

    // The running program's answer; nullopt when none runs.
    std::optional<std::string> ask(const std::string& request, ULONG waitMs) {
        // The buffer is filled with zeros at its full size, then cut at the first zero byte once
        // the call is back.
        std::string answer(DSK_REQUEST_ROOM, '\0');
        const APIRET rc = DskAskInstance(places.instanceKey().getText(), request.c_str(), waitMs,
                                         answer.data(), ULONG(answer.size()));
        // Only these two codes let the caller do the work itself. Any other error throws, so that
        // this process does not change the settings beside an instance that may still be working
        // on the request.
        if (rc == DSK_INSTANCE_UNREACHED || rc == DSK_INSTANCE_FAILED) {
            return std::nullopt;
        }
        answer.resize(std::strlen(answer.c_str()));
        if (rc != NO_ERROR) {
            throw std::runtime_error("the running RingTrak did not answer in time");
        }
        return answer;
    }
    // The states of a running program's answer; throws when it failed.
    std::vector<SourceState> statesOf(const std::string& answer) {
        bool ok = false;
        std::string why;
        std::vector<SourceState> states;
        // Two different failures: an answer that cannot be parsed at all, and a well-formed one
        // that says the request failed and why.
        if (!ContactsSetup::parseAnswer(answer, ok, why, states)) {
            throw std::runtime_error("the running RingTrak does not understand the request; "
                                     "end it and try again");
        }
        if (!ok) {
            throw std::runtime_error(why);
        }
        return states;
    }

    // Opens the settings at the first call and hands out the same profile afterwards. The result
    // is null when they cannot be opened, and callers pass that on to ContactSettings, whose
    // functions must therefore accept null.
    OProfile* settings() {
        if (!profile.isOpen() && places.settingsFile().length()) {
            (void)profile.open(places.settingsFile().getText());
        }
        return profile.isOpen() ? &profile : nullptr;
    }
    std::string cacheFolder() {
        std::error_code error;
        const std::filesystem::path folder = places.dataFile("contacts").safeText();
        return std::filesystem::absolute(folder, error).string();
    }
    // A Contacts over the settings' sources, for a command that runs alone.
    std::unique_ptr<Contacts> contacts(const ContactSettings::Record& record) {
        std::shared_ptr<const NumberPlan> plan;
        if (OProfile* s = settings()) {
            plan = NumberSettings::read(*s);
        }
        // The lambda holds its own share of the plan, which keeps it alive after this function
        // returns. The plan is null when there are no settings.
        auto made = std::make_unique<Contacts>(cacheFolder(), [plan] { return plan; });
        made->setSources(record.sources);
        return made;
    }

    int add(const std::vector<std::string>& args);
    int list();
    int sync();
    int remove(const std::string& number);

private:
    FilePlaces places;
    // Stays closed until settings() is called, which the commands do only when no instance
    // answered.
    OProfile profile;
};

// Works in three stages: read the arguments, build and check the sources, then store them. Nothing
// is stored before the second stage has succeeded, which is why its messages can say that nothing
// was added.
int Command::add(const std::vector<std::string>& args) {
    std::string location, user, label, caFile, book;
    bool hasUser = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool valued =
            arg == "--user" || arg == "--name" || arg == "--cafile" || arg == "--book";
        if (valued) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return refused(arg + " needs a value");
            }
            // Takes the next argument as the value, even if it begins with a dash, and assigns it
            // to the variable the option names. A repeated option overwrites the earlier value.
            const std::string& value = args[++i];
            (arg == "--user"     ? user
             : arg == "--name"   ? label
             : arg == "--cafile" ? caFile
                                 : book) = value;
            hasUser = hasUser || arg == "--user";
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            // Caught before the general check for dashes, so that the user learns where the
            // password goes instead of reading "unknown option".
            return refused("a password is never given as an argument: give --user, and the "
                           "password as the first line of standard input");
        } else if (!arg.empty() && arg[0] == '-') {
            // A folder whose name begins with a dash has to be given as "./-cards".
            return refused("unknown option " + arg);
        } else if (location.empty() && !arg.empty()) {
            location = arg;
        } else {
            return refused("stray argument " + arg);
        }
    }
    if (location.empty()) {
        return refused("--contacts add needs an address book server's URL or a folder of vCards");
    }
    std::vector<ContactSource> sources;
    if (isServer(location)) {
        std::string password;
        // Standard input is read only with --user. An empty line counts as an empty password, and
        // a last line without a newline is accepted; only input with nothing in it is refused.
        if (hasUser && !std::getline(std::cin, password)) {
            return refused("--user " + user +
                           " needs the password as the first line of standard input");
        }
        // Input with Windows line ends leaves a carriage return, which would otherwise become part
        // of the password.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        std::vector<Discovered> found;
        try {
            found = Contacts::discover(location, user, password, caFile);
        } catch (const std::exception& e) {
            return failed(location + ": " + e.what() + "; nothing was added");
        }
        if (found.empty()) {
            return failed(location + ": no address book was found there; nothing was added");
        }
        if (!book.empty()) {
            std::vector<Discovered> chosen;
            // A book matches by its display name or the last part of its URL: "family" finds
            // ".../anna/family/". Every match is kept, so one name can add several sources.
            for (const Discovered& d : found) {
                if (d.displayName == book || lastPart(d.url) == book) {
                    chosen.push_back(d);
                }
            }
            if (chosen.empty()) {
                std::string names;
                // Lists names that --book accepts: the display name, or the last part of the URL
                // for a book without one.
                for (const Discovered& d : found) {
                    names += "\n  " + (d.displayName.empty() ? lastPart(d.url) : d.displayName) +
                             "  " + d.url;
                }
                return failed(location + " has no address book " + book +
                              "; nothing was added. Its address books:" + names);
            }
            found = std::move(chosen);
        }
        for (const Discovered& d : found) {
            ContactSource s;
            s.kind = ContactSource::CARDDAV;
            s.location = d.url;
            s.user = user;
            s.password = password;
            s.caFile = caFile;
            const std::string name = d.displayName.empty() ? lastPart(d.url) : d.displayName;
            // With --name Work, a single book is called "Work"; two books named Family and Team
            // become "Work Family" and "Work Team", so they can be told apart. The count is taken
            // after --book has narrowed the list.
            s.label = label.empty() ? name : found.size() == 1 ? label : label + " " + name;
            sources.push_back(std::move(s));
        }
    } else {
        if (hasUser || !caFile.empty() || !book.empty()) {
            return refused("--user, --cafile and --book are for an address book server, not a "
                           "folder");
        }
        std::error_code error;
        // Made absolute because a running instance, or a later start, may have another working
        // directory.
        const std::filesystem::path folder = std::filesystem::absolute(location, error);
        if (error || !std::filesystem::is_directory(folder, error)) {
            return failed(location + " is not a folder (of vCards, one .vcf per contact) nor a "
                                     "server's URL (https://...); nothing was added");
        }
        ContactSource s;
        s.location = folder.lexically_normal().string();
        // A trailing slash would make filename() below return an empty label. The size check keeps
        // the root folder "/" from becoming empty.
        while (s.location.size() > 1 && s.location.back() == '/') {
            s.location.pop_back();
        }
        s.label = label.empty() ? std::filesystem::path(s.location).filename().string() : label;
        sources.push_back(std::move(s));
    }

    // Declared outside the try block, so that the handler can still report what was added before a
    // failure.
    std::vector<SourceState> added;
    try {
        // One request per source: each is a line of its own.
        bool running = true;
        for (const ContactSource& s : sources) {
            std::optional<std::string> answer;
            if (running) {
                answer = ask(ContactsSetup::addRequest(s), QUICK_WAIT_MS);
            }
            if (!answer) {
                running = false;
                break;
            }
            for (SourceState& state : statesOf(*answer)) {
                added.push_back(std::move(state));
            }
        }
        if (!running) {
            // No answer to the first request means that no instance runs, and the sources are
            // stored here. If some were already accepted, going on would hand the whole list to
            // ContactSettings::add, including those the instance has taken.
            if (!added.empty()) {
                throw std::runtime_error("RingTrak ended while the sources were being added");
            }
            const ContactSettings::Outcome outcome = ContactSettings::add(settings(), sources);
            if (!outcome.ok) {
                throw std::runtime_error(outcome.why);
            }
            // The states are built from the returned sources, not from the ones passed in, because
            // the number printed for each comes from there.
            for (const ContactSource& s : outcome.sources) {
                added.push_back(ContactsSetup::stateOf(s));
            }
        }
    } catch (const std::exception& e) {
        // If the second of three books fails, the first is still reported on standard output, and
        // the exit code is 1. The words "nothing was added" appear only when the list is empty.
        for (const SourceState& s : added) {
            std::printf("added %d  %s  %s\n", s.id, s.label.c_str(), s.location.c_str());
        }
        return failed(std::string(e.what()) + (added.empty() ? "; nothing was added" : ""));
    }
    for (const SourceState& s : added) {
        std::printf("added %d  %s  %s\n", s.id, s.label.c_str(), s.location.c_str());
    }
    return 0;
}

int Command::list() {
    std::vector<SourceState> states;
    try {
        if (std::optional<std::string> answer = ask("contacts list", QUICK_WAIT_MS)) {
            states = statesOf(*answer);
        } else {
            // The caches say what the last sync found; a list reaches no server.
            states = Contacts::cached(cacheFolder(), ContactSettings::read(settings()).sources);
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    // Having no sources is not an error: the hint is printed and the exit code stays 0.
    if (states.empty()) {
        std::printf("no address books: ringtrak --contacts add URL|FOLDER adds one\n");
    }
    for (const SourceState& s : states) {
        printSource(s);
    }
    return 0;
}

int Command::sync() {
    std::vector<SourceState> states;
    try {
        if (std::optional<std::string> answer = ask("contacts sync", SYNC_WAIT_MS)) {
            states = statesOf(*answer);
        } else {
            const ContactSettings::Record record = ContactSettings::read(settings());
            std::unique_ptr<Contacts> alone = contacts(record);
            std::mutex lock;
            std::condition_variable doneSignal;
            bool done = false;
            // The callback may run on another thread, so it stores the result and sets the flag
            // under the lock that the waiting code below also takes.
            alone->syncNow([&](const std::vector<SourceState>& result) {
                std::lock_guard hold(lock);
                states = result;
                done = true;
                doneSignal.notify_all();
            });
            std::unique_lock hold(lock);
            // The predicate covers a sync that ended before the wait began, whose notification
            // would be missed, and also spurious wake-ups.
            if (!doneSignal.wait_for(hold, std::chrono::milliseconds(SYNC_WAIT_MS),
                                     [&] { return done; })) {
                throw std::runtime_error("the sync did not end in time");
            }
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    // One failed source makes the exit code 1, but the loop goes on, so every source is printed
    // and every failure explained.
    int code = 0;
    for (const SourceState& s : states) {
        printSource(s);
        if (const std::string why = failure(s); !why.empty()) {
            std::fprintf(stderr, "ringtrak: source %d (%s, %s) did not sync: %s\n", s.id,
                         s.label.c_str(), s.location.c_str(), why.c_str());
            code = 1;
        }
    }
    if (states.empty()) {
        std::printf("no address books: ringtrak --contacts add URL|FOLDER adds one\n");
    }
    return code;
}

int Command::remove(const std::string& number) {
    char* end = nullptr;
    const long id = std::strtol(number.c_str(), &end, 10);
    // The whole text must be a number: "3x" stops at the x and is refused, as are "0" and "-3".
    // The upper limit keeps the value within an int for the cast below, and also catches numbers
    // too large for strtol, which returns the largest long.
    if (number.empty() || !end || *end || id < 1 || id > 1000000000) {
        return refused(number + " is not a source's number (ringtrak --contacts list shows them)");
    }
    std::vector<SourceState> removed;
    try {
        // The request carries the parsed number, not the user's text, so "007" is sent as 7. A tab
        // separates it from the command.
        if (std::optional<std::string> answer =
                ask("contacts remove\t" + std::to_string(id), QUICK_WAIT_MS)) {
            removed = statesOf(*answer);
        } else {
            // The settings are changed first, and the caches are deleted only after that worked; a
            // failed removal leaves the source with its cache.
            const ContactSettings::Outcome outcome = ContactSettings::remove(settings(), int(id));
            if (!outcome.ok) {
                throw std::runtime_error(outcome.why);
            }
            for (const ContactSource& s : outcome.sources) {
                // Its cache holds the contacts' numbers: the user asked to forget them.
                Contacts::forget(cacheFolder(), s);
                removed.push_back(ContactsSetup::stateOf(s));
            }
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    for (const SourceState& s : removed) {
        std::printf("removed %d  %s  %s\n", s.id, s.label.c_str(), s.location.c_str());
    }
    return 0;
}

} // namespace

int runContactsCommand(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // The first three entries are the program, "--contacts" and the command word: in "ringtrak
    // --contacts remove 3", args holds just "3".
    for (int i = 3; i < argc; ++i) {
        args.push_back(argv[i] ? argv[i] : "");
    }
    const std::string what = argc > 2 && argv[2] ? argv[2] : "";
    if (what.empty()) {
        return refused("--contacts needs add, list, sync or remove");
    }
    Command command;
    if (what == "add") {
        return command.add(args);
    }
    // Checked before any request is sent, so a mistyped command has no effect.
    if ((what == "list" || what == "sync") && !args.empty()) {
        return refused("stray argument " + args[0] + " after --contacts " + what);
    }
    if (what == "list") {
        return command.list();
    }
    if (what == "sync") {
        return command.sync();
    }
    if (what == "remove") {
        // Exactly one number is taken; with two, the message names the second as the stray one.
        if (args.size() != 1) {
            return refused(args.empty() ? "--contacts remove needs a source's number"
                                        : "stray argument " + args[1] + " after --contacts remove");
        }
        return command.remove(args[0]);
    }
    return refused("--contacts " + what + " is not understood: add, list, sync or remove");
}
