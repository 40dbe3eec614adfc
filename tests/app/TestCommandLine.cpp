// What the program's arguments ask for, and the manual page that describes
// them: every option of the usage, every item of the window's menu and the
// files the program keeps are in it.

#include "app/CommandLine.h"
#include "platform/pm/Pm.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Puts the program's name in front, as main receives it, so each test case lists only the real
// arguments.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ringtrak");
    return parseCommandLine(int(args.size()), args.data());
}

// The manual page as a reader sees its words: roff's font changes and
// escapes taken out.
std::string manualPage(const char* name) {
    // A page that cannot be opened gives an empty text, which the tests have to check for
    // themselves.
    std::ifstream in(std::string(RINGTRAK_TEST_SOURCE_DIR "/packaging/") + name);
    std::ostringstream raw;
    raw << in.rdbuf();
    // Taken in steps, `\fB\-\-help\fR` first loses its font changes and then becomes "--help", the
    // spelling the usage has.
    std::string text = std::regex_replace(raw.str(), std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    // Lines of requests (".B word") keep their words, not the request.
    text = std::regex_replace(text, std::regex(R"((^|\n)\.[A-Z]{1,2} ?)"), "$1");
    // Line breaks and runs of spaces become one space, so a phrase wrapped in the source is still
    // found by a plain search.
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// True only where the word stands alone. A hyphen counts as part of a word, so "-h" is not found
// inside "--help": the byte before it is another hyphen.
bool holdsWord(const std::string& text, const std::string& word) {
    // Goes on one byte after a rejected hit, since a later one may still stand alone.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        const auto wordByte = [&](size_t i) {
            // An index past the end is no word byte, so a word that closes the text counts as
            // complete. The cast keeps UTF-8 bytes above 127 from reaching isalnum as negative
            // values, which is undefined.
            return i < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-');
        };
        if ((at == 0 || !wordByte(at - 1)) && !wordByte(end)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(CommandLine, EachFormIsTakenOrRefusedWithItsReason) {
    struct Case {
        std::vector<const char*> args;
        CommandLine::Mode mode;
        // The expected reason for a REFUSED case, otherwise the expected file, which is empty for
        // the modes that take none.
        const char* fileOrWhy;
    } cases[] = {
        {{}, CommandLine::MONITOR, ""},
        {{"--help"}, CommandLine::HELP, ""},
        {{"-h"}, CommandLine::HELP, ""},
        {{"--version"}, CommandLine::VERSION, ""},
        {{"--import", "contacts.vcf"}, CommandLine::IMPORT, "contacts.vcf"},
        // The history reads its own options, and says what it does not know.
        {{"--history", "--since", "2026-12-01", "--whatever"}, CommandLine::HISTORY, ""},
        {{"--contacts", "add", "https://dav.example.org/", "--user", "anna"},
         CommandLine::CONTACTS,
         ""},
        {{"-platform", "offscreen"}, CommandLine::MONITOR, ""},
        {{"--platform", "xcb", "-display", ":1", "-style", "Fusion", "-session", "1a2b"},
         CommandLine::MONITOR,
         ""},
        {{"--bogus"}, CommandLine::REFUSED, "unknown option --bogus"},
        {{"-x"}, CommandLine::REFUSED, "unknown option -x"},
        {{"file.vcf"}, CommandLine::REFUSED, "stray argument file.vcf"},
        {{"-platform", "xcb", "extra"}, CommandLine::REFUSED, "stray argument extra"},
        {{"-display"}, CommandLine::REFUSED, "-display needs a value"},
        {{"--help", "me"}, CommandLine::REFUSED, "stray argument me after --help"},
        {{"--version", "--help"}, CommandLine::REFUSED, "stray argument --help after --version"},
        {{"--import"}, CommandLine::REFUSED, "--import needs a file name: a vCard or CSV file"},
        {{"--import", ""}, CommandLine::REFUSED, "--import needs a file name: a vCard or CSV file"},
        {{"--import", "a.csv", "b.csv"},
         CommandLine::REFUSED,
         "stray argument b.csv after --import a.csv"},
        // An option of the program is not one of the toolkit's later on.
        {{"-platform", "xcb", "--version"}, CommandLine::REFUSED, "unknown option --version"},
    };
    for (const Case& c : cases) {
        // The arguments joined together, so a failure names the case it came from.
        std::string shown;
        for (const char* a : c.args) {
            shown += std::string(" ") + a;
        }
        const CommandLine got = parse(c.args);
        EXPECT_EQ(got.mode, c.mode) << shown;
        EXPECT_EQ(got.mode == CommandLine::REFUSED ? got.why : got.file, c.fileOrWhy) << shown;
    }
    EXPECT_EQ(std::string(COMMAND_LINE_VERSION), "ringtrak " RINGTRAK_TEST_VERSION);
}

TEST(ManualPage, NamesEveryOptionOfTheUsage) {
    const std::string page = manualPage("ringtrak.1.in");
    ASSERT_FALSE(page.empty());
    std::set<std::string> options;
    const std::string usage = COMMAND_LINE_USAGE;
    // An option counts only at the start or after a space, a bracket or a comma, so the hyphen
    // inside an ordinary word starts none. The second group holds the option without that leading
    // character.
    const std::regex option(R"((^|[\s\[,])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert((*it)[2]);
    }
    // Guards the loop below, which would pass without checking anything if the pattern stopped
    // matching the usage.
    EXPECT_GE(options.size(), 12u);
    for (const std::string& o : options) {
        EXPECT_TRUE(holdsWord(page, o)) << o << " is in the usage but not in the manual page";
    }

    // These options are listed by hand, so a new one has to be added here to be checked.
    const std::string sim = manualPage("ringtrak-sim.1.in");
    for (const char* o : {"--version", "--help", "-h", "--eaz", "--type", "--screening"}) {
        EXPECT_TRUE(holdsWord(sim, o)) << o << " is not in ringtrak-sim's manual page";
    }
}

TEST(ManualPage, NamesEveryItemOfTheMenuAndTheFilesTheProgramKeeps) {
    const std::string page = manualPage("ringtrak.1.in");
    // Order matters: the message queue must exist before windows are created, and the resources
    // must be registered before the menu is loaded from them.
    HAB hab = WinInitialize(0);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), 0u);
    ASSERT_EQ(registerProgramResources(), NO_ERROR);
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
    HWND menu = WinLoadMenu(frame, 0, ResourceIds::MENU_POPUP);
    ASSERT_NE(menu, 0u);
    // Every item the menu has, whatever its id: the commands lie above the
    // menu's own id.
    int items = 0;
    // Tries the 999 ids above the menu's own. An id without an item leaves the zeroed buffer empty
    // and is skipped, so gaps between commands do no harm.
    for (ULONG id = ResourceIds::MENU_POPUP + 1; id < ResourceIds::MENU_POPUP + 1000; ++id) {
        char text[64] = {};
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        // The tilde marks the mnemonic letter and the dots announce a dialog; neither belongs in
        // the manual. "~Options..." is looked up as "Options".
        std::string shown = std::regex_replace(text, std::regex("~"), "");
        shown = std::regex_replace(shown, std::regex("\u2026|\\.\\.\\.$"), "");
        if (shown.empty()) {
            continue;
        }
        ++items;
        // A plain search, since an item may be several words; the page's single spaces let it
        // match across line breaks.
        EXPECT_NE(page.find(shown), std::string::npos) << "the menu's " << shown;
    }
    // Without a lower bound, a menu whose texts could not be read would pass with nothing checked.
    EXPECT_GE(items, 14);
    WinDestroyWindow(menu);
    WinDestroyWindow(frame);

    // File names and terms that no menu item supplies, so they are listed here.
    for (const char* word : {"ringtrak.INI", "RINGTRAK.PBK", "RINGTRAK.LOG", "ringtrak.db", "MQTT",
                             "notification", "StatusNotifierItem"}) {
        EXPECT_NE(page.find(word), std::string::npos) << word;
    }
}
