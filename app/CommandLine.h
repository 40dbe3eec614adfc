#pragma once
// What the program's arguments ask for, decided before anything else runs:
// before the application object, which opens the display, and before the
// check for a running instance, which would call that one forward. So
// --help, --version and a mistake are answered the same with or without a
// display, and while another RingTrak runs.

#include <string>

struct CommandLine {
    enum Mode {
        MONITOR,  // the window on the line (toolkit options may follow)
        HELP,     // the usage on standard output
        VERSION,  // the version on standard output
        IMPORT,   // --import FILE
        HISTORY,  // --history and its own options, which the history command reads
        CONTACTS, // --contacts and its own words, which the contacts command reads
        REFUSED,  // an unknown option or a stray argument; why says which
    };
    Mode mode = MONITOR;
    std::string file;
    std::string why;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Every option of the program, for `ringtrak --help`.
extern const char* const COMMAND_LINE_USAGE;
// "ringtrak 1.0"
extern const char* const COMMAND_LINE_VERSION;
// The exit code for a command line that is refused.
constexpr int COMMAND_LINE_REFUSED = 2;
