// Where the program keeps its files: the user's folders, or beside the
// program in portable mode; and one program per set of settings.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool logHas(E2eProgram& program, const std::string& log, const std::string& text) {
    return E2eProgram::waitUntil([&] {
        for (const std::string& line : program.logLines(log)) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

} // namespace

// Without a settings file beside it the program keeps its settings in
// ~/.config/ringtrak and its phone book and log in ~/.local/share/ringtrak,
// made on the first start; nothing lands in the folder it was started in,
// and the next start finds all of it again.
TEST(FilePlaces, FirstStartMakesTheUsersFoldersAndTheNextStartKeepsThem) {
    E2eProgram program({.helpFile = true,
                        .driver = true,
                        .unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"},
                        .portable = false});
    const std::string settings = "home/.config/ringtrak/ringtrak.INI";
    const std::string log = "home/.local/share/ringtrak/RINGTRAK.LOG";
    // The user's phone book is there already; the config folder is not.
    fs::create_directories(program.path("home/.local/share/ringtrak"));
    program.writeFile("home/.local/share/ringtrak/RINGTRAK.PBK", "0301234567;Office\r\n");

    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForRegistration());
        ASSERT_EQ(program.sim().sim({"ring", "0301234567", "--eaz", "1"}).exitCode, 0);
        // Each start logs its started line, the line's state and the call.
        ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.logLines(log).size() == 3u * round; }))
            << "round " << round;
        EXPECT_EQ(e2eUnstamped(program.logLines(log).back()), "Office calling EAZ/MSN 1");
        EXPECT_EQ(program.stop(SIGTERM), 0);
        EXPECT_TRUE(program.readFile(settings).has_value()) << "round " << round;
    }
    EXPECT_EQ(fs::status(program.path("home/.config/ringtrak")).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_FALSE(program.readFile("ringtrak.INI").has_value());
    EXPECT_FALSE(program.readFile("RINGTRAK.LOG").has_value());
}

// A settings file beside the program (the build tree, a copy on a stick):
// everything stays there and in the current folder, as it always did.
TEST(FilePlaces, ASettingsFileBesideTheProgramKeepsItPortable) {
    E2eProgram program({.helpFile = true, .driver = true, .unset = {"XDG_CONFIG_HOME"}});
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_TRUE(program.setting("SETUP", "SWP").has_value());
    EXPECT_FALSE(fs::exists(program.path("home/.config/ringtrak")));
    EXPECT_FALSE(fs::exists(program.path("home/.local/share/ringtrak")));
}

// A relative file name set in Options is taken from the data folder.
TEST(FilePlaces, ARelativeLogNameIsTakenFromTheDataFolder) {
    E2eProgram program({.helpFile = true, .driver = true, .portable = false});
    program.writeSettings({{{"FILES", "LOGFILE"}, std::string("calls.log") + '\0'}});
    // writeSettings writes beside the program; the settings live elsewhere.
    fs::create_directories(program.path("home/ringtrak"));
    fs::rename(program.path("ringtrak.INI"), program.path("home/ringtrak/ringtrak.INI"));
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(logHas(program, "home/.local/share/ringtrak/calls.log", "ISDN-Interface started"));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A second start with the same settings registers nothing on the line and
// writes nothing: it calls the running one forward and ends, saying so.
TEST(OneInstance, ASecondStartCallsTheFirstForwardAndEnds) {
    E2eProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());

    E2eRun again = program.runAgain();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.standardError.find("already running"), std::string::npos)
        << again.standardError;

    // Still the one registered application, and it still takes calls.
    ASSERT_EQ(program.sim().sim({"ring", "4711", "--eaz", "2"}).exitCode, 0);
    EXPECT_TRUE(logHas(program, "RINGTRAK.LOG", "4711 calling EAZ/MSN 2"));
    EXPECT_EQ(program.sim().status()["applications"].size(), 1u);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A runtime folder open to others could hold a stand-in for the running
// program: the program says so on its line (and so in the log), keeps the
// check in a folder of its own, and a second start still finds the first.
TEST(OneInstance, AnUnsafeRuntimeFolderIsSaidAndTheCheckUsesAPrivateOne) {
    E2eProgram program;
    fs::permissions(program.path("xdg"), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    const std::string said = "The runtime folder " + program.path("xdg") +
                             " is open to others (mode 0755); the check for a running RingTrak " +
                             "uses " + program.path("home/.cache/runtime-");
    EXPECT_TRUE(logHas(program, "RINGTRAK.LOG", said));
    EXPECT_TRUE(e2eIsStamped(program.logLines().back()));
    EXPECT_EQ(e2eUnstamped(program.logLines().front()), "ISDN-Interface started for Unkown!");

    E2eRun again = program.runAgain();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.standardError.find("already running"), std::string::npos)
        << again.standardError;
    EXPECT_NE(again.standardError.find("was brought to the front"), std::string::npos)
        << again.standardError;
    EXPECT_EQ(program.sim().status()["applications"].size(), 1u);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}
