/*
 * Turns the argument list into a CommandLine value: a mode, plus the file to import or the reason
 * for a refusal. Nothing is printed or opened here; the caller acts on the value. The first
 * argument alone selects one of the program's own modes, and if it names none of them the whole
 * list is read as toolkit options with their values. For history and contacts only the mode is
 * set, and the words after it stay in argv unchecked. The usage text has to be kept in step with
 * what the parser accepts.
 */
#include "app/CommandLine.h"

#include <cstring>

#ifndef RINGTRAK_VERSION
#error "RINGTRAK_VERSION is set by the build"
#endif

// The two literals are joined at compile time, so the build must define the macro as a quoted
// string, not as a bare number.
const char* const COMMAND_LINE_VERSION = "ringtrak " RINGTRAK_VERSION;

const char* const COMMAND_LINE_USAGE =
    "usage: ringtrak [-platform NAME] [-display DISPLAY] [-style NAME]\n"
    "       ringtrak --import FILE\n"
    "       ringtrak --history [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--search TEXT]\n"
    "                          [--missed | --blocked] [--csv]\n"
    "       ringtrak --contacts add URL|FOLDER [--user NAME] [--name LABEL] [--cafile FILE]\n"
    "                                          [--book NAME]\n"
    "       ringtrak --contacts list|sync|remove N\n"
    "       ringtrak --version\n"
    "       ringtrak --help\n"
    "\n"
    "Without an option RingTrak opens its one-line window and shows every call on\n"
    "the line chosen in its settings (Line in the window's menu). A second start\n"
    "with the same settings brings the running window to the front and ends.\n"
    "\n"
    "  --import FILE          add the numbers of a vCard (.vcf) or CSV file to the\n"
    "                         phone book, print each one added or skipped, and end;\n"
    "                         also while RingTrak runs\n"
    "  --history              print the call history, newest first, and end; also\n"
    "                         while RingTrak runs\n"
    "      --since YYYY-MM-DD   only the calls from that day on\n"
    "      --until YYYY-MM-DD   only the calls up to that day, that day included\n"
    "      --search TEXT        only the calls whose number, caller name or alias\n"
    "                           holds TEXT\n"
    "      --missed             only the calls nobody took (never a blocked one)\n"
    "      --blocked            only the calls of numbers on the block list\n"
    "      --csv                as CSV, fields separated by ';', with a header line\n"
    "  --contacts add URL|FOLDER\n"
    "                         read an address book server's books (CardDAV), or a\n"
    "                         folder of vCards, beside the phone book: each book\n"
    "                         found becomes a source, kept in step while RingTrak\n"
    "                         runs; the login is tried at once\n"
    "      --user NAME          the server's user; the password is the first line\n"
    "                           of standard input, never an argument\n"
    "      --name LABEL         the source's name in call details (default: the\n"
    "                           book's or the folder's)\n"
    "      --cafile FILE        trust the server's certificate through this CA\n"
    "      --book NAME          only the server's address book NAME\n"
    "  --contacts list        each source's number, label, URL or folder, state and\n"
    "                         count of contacts\n"
    "  --contacts sync        sync every source now; exit 1 naming the ones that\n"
    "                         failed and why (a running RingTrak syncs its own)\n"
    "  --contacts remove N    forget source N and its cache\n"
    "  --version              print the version and end\n"
    "  -h, --help             print this text and end\n"
    "  -platform NAME, -display DISPLAY, -style NAME, -session ID\n"
    "                         passed to the Qt toolkit: the window's platform plugin,\n"
    "                         X display and widget style, and the session a session\n"
    "                         manager restores\n"
    "\n"
    "Exit status: 0 done; 1 it could not start, a file could not be read, or an\n"
    "address book could not be reached or synced; 2 the arguments are not\n"
    "understood (--import: also the phone book not saved).\n"
    "The manual page ringtrak(1) describes the menu, the files and the settings.\n";

namespace {

// Options of the toolkit that a user or a session manager may give; each
// takes a value. Qt reads them from the process's own arguments, in either
// spelling.
bool isToolkitOption(const char* arg) {
    // Names stand here without dashes. One added here is accepted in both spellings and makes the
    // parser skip the argument after it.
    static const char* const names[] = {"platform", "display", "style", "session"};
    // Strips one or two leading dashes: "-style" and "--style" both give "style", while "style"
    // and an empty argument give null. The name must then match whole, so the value has to be an
    // argument of its own.
    const char* name = arg[0] == '-' && arg[1] == '-' ? arg + 2 : arg[0] == '-' ? arg + 1 : nullptr;
    if (!name) {
        return false;
    }
    for (const char* n : names) {
        if (std::strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

CommandLine refused(std::string why) {
    CommandLine c;
    c.mode = CommandLine::REFUSED;
    c.why = std::move(why);
    return c;
}

// "-x" becomes "unknown option -x", and "x" becomes "stray argument x".
std::string stray(const char* arg) {
    return std::string(arg[0] == '-' ? "unknown option " : "stray argument ") + arg;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    // The default mode is MONITOR, so a start without arguments opens the window.
    if (argc < 2 || !argv) {
        return c;
    }
    const char* first = argv[1] ? argv[1] : "";
    // For modes that take nothing after them: "--help x" is refused with "stray argument x after
    // --help" instead of the x being dropped silently.
    const auto alone = [&](CommandLine::Mode mode) {
        if (argc > 2) {
            return refused(std::string("stray argument ") + (argv[2] ? argv[2] : "") + " after " +
                           first);
        }
        CommandLine done;
        done.mode = mode;
        return done;
    };
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        return alone(CommandLine::HELP);
    }
    if (std::strcmp(first, "--version") == 0) {
        return alone(CommandLine::VERSION);
    }
    if (std::strcmp(first, "--import") == 0) {
        // An empty name, as from an unset shell variable in quotes, is refused like a missing one.
        if (argc < 3 || !argv[2] || !*argv[2]) {
            return refused("--import needs a file name: a vCard or CSV file");
        }
        if (argc > 3) {
            return refused(std::string("stray argument ") + (argv[3] ? argv[3] : "") +
                           " after --import " + argv[2]);
        }
        c.mode = CommandLine::IMPORT;
        c.file = argv[2];
        return c;
    }
    if (std::strcmp(first, "--history") == 0) {
        c.mode = CommandLine::HISTORY;
        return c;
    }
    if (std::strcmp(first, "--contacts") == 0) {
        c.mode = CommandLine::CONTACTS;
        return c;
    }
    // Starts again at 1, because the first argument was none of the modes above. Those modes count
    // only in first place: "-style NAME --help" is refused with "unknown option --help".
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (!isToolkitOption(arg)) {
            return refused(stray(arg));
        }
        if (i + 1 >= argc) {
            return refused(std::string(arg) + " needs a value");
        }
        // Steps over the value without looking at it, so a value may begin with a dash. The
        // options are not stored in the result.
        ++i;
    }
    return c;
}
