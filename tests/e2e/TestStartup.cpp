// Start-up of the real program: the settings file, the started line, the
// listen request, the ways start-up fails, and the drivers that are polled or
// signal.

#include "tests/e2e/E2eRecords.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <set>

#include <csignal>
#include <chrono>
#include <filesystem>

namespace {

constexpr unsigned long CMD_GENERAL_HELP = 1002;
constexpr unsigned long CMD_CLOSE = 1006;

int closeFromMenu(E2eProgram& program) {
    program.menu(CMD_CLOSE);
    return program.waitForExit();
}

} // namespace

TEST(Startup, FirstStartCreatesTheSettingsAndListensOnAllTenNumbers) {
    E2eProgram program;
    ASSERT_FALSE(program.readFile("ringtrak.INI"));
    ASSERT_TRUE(program.start());

    std::string first = program.waitForStart();
    EXPECT_TRUE(e2eIsStamped(first)) << first;
    EXPECT_EQ(e2eUnstamped(first), "ISDN-Interface started for Unkown!");
    EXPECT_TRUE(program.readFile("ringtrak.INI").has_value());

    ASSERT_TRUE(program.waitForRegistration());
    SimJson status = program.sim().status();
    EXPECT_TRUE(status["signal"].asBool());
    EXPECT_EQ(status["listen"]["eazMask"].asInt(), 0x03FF);
    EXPECT_EQ(status["listen"]["infoMask"].asInt(), 0x40);
    EXPECT_EQ(status["listen"]["siMask"].asInt(), 0x8F);
    EXPECT_EQ(status["listen"]["controller"].asInt(), 0);

    SimJson windows = program.controlJson("windows");
    unsigned long main = program.mainWindow();
    for (size_t i = 0; i < windows.size(); ++i) {
        if (static_cast<unsigned long>(windows[i]["hwnd"].asInt()) == main) {
            EXPECT_EQ(windows[i]["x"].asInt(), 0);
            EXPECT_EQ(windows[i]["y"].asInt(), 0);
            EXPECT_GT(windows[i]["cx"].asInt(), 10);
            EXPECT_GT(windows[i]["cy"].asInt(), 10);
        }
    }

    // What the line says of itself follows the started line.
    const std::vector<std::string> lines = program.waitForLogLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(e2eIsStamped(lines[1])) << lines[1];
    EXPECT_EQ(e2eUnstamped(lines[1]), "Line: simulated line connected");
    EXPECT_EQ(closeFromMenu(program), 0);
    EXPECT_EQ(program.readFile("RINGTRAK.LOG"), first + "\r\n" + lines[1] + "\r\n")
        << "the lines before the started line reach no file, and each line ends in CR LF";
    EXPECT_EQ(program.setting("SETUP", "SWP").value_or("").size(), records::SWP_SIZE);
    EXPECT_EQ(records::font(program.setting("SETUP", "PPARMS").value_or("")), "8.Helv");
}

// Only the program file's own name has an extension: a dot in a folder's
// name must not cut the settings and help file names short.
TEST(Startup, AFolderNameWithADotKeepsTheSettingsAndHelpBesideTheProgram) {
    E2eProgram program({.helpFile = true, .driver = true, .programFolder = "my.apps"});
    ASSERT_TRUE(program.start());
    program.waitForStart();
    EXPECT_EQ(program.controlJson("boxes").size(), 0u) << "the help file was found";
    EXPECT_EQ(closeFromMenu(program), 0);
    EXPECT_TRUE(program.readFile("my.apps/ringtrak.INI").has_value());
    EXPECT_FALSE(program.readFile("my.INI").has_value());
    EXPECT_EQ(program.setting("SETUP", "SWP").value_or("").size(), records::SWP_SIZE);
}

struct FailedStart {
    const char* name;
    E2eOptions options;
    const char* line;
};

void PrintTo(const FailedStart& c, std::ostream* os) {
    *os << c.name;
}

class StartupFailure : public ::testing::TestWithParam<FailedStart> {};

TEST_P(StartupFailure, IsTheFirstLineAndTheProgramStaysOpen) {
    E2eProgram program(GetParam().options);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.waitForStart(), GetParam().line);
    // Still there for the user: the window answers and its menu works.
    EXPECT_EQ(program.waitForWindows("Ring Tracker", 1).size(), 1u);
    EXPECT_EQ(closeFromMenu(program), 0);
    EXPECT_EQ(program.logLines().size(), 1u);
    EXPECT_TRUE(program.setting("SETUP", "SWP").has_value());
    EXPECT_TRUE(program.setting("SETUP", "PPARMS").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StartupFailure,
    ::testing::Values(
        FailedStart{"NotInstalled",
                    {.helpFile = true, .driver = true, .env = {"RINGTRAK_SIM_INSTALLED=0"}},
                    "ERROR: CAPI not installed."},
        FailedStart{"NotRegistered",
                    {.helpFile = true, .driver = true, .env = {"RINGTRAK_SIM_REGISTER=0"}},
                    "ERROR: CAPI not registered."},
        // The system's report of a module it cannot load is the module's name.
        FailedStart{"NoDriverModule", {.helpFile = true, .driver = false, .env = {}}, "CAPI"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Driver {
    const char* name;
    const char* manufacturer;
    bool signal;
    const char* shownAs;
};

void PrintTo(const Driver& d, std::ostream* os) {
    *os << d.name;
}

class DriverKind : public ::testing::TestWithParam<Driver> {};

// NCP drivers are polled, every other kind signals; all of them deliver calls.
TEST_P(DriverKind, DeliversCalls) {
    E2eProgram program(
        {.helpFile = true,
         .driver = true,
         .env = {std::string("RINGTRAK_SIM_MANUFACTURER=") + GetParam().manufacturer}});
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()),
              std::string("ISDN-Interface started for ") + GetParam().shownAs + "!");
    ASSERT_TRUE(program.waitForRegistration());
    EXPECT_EQ(program.sim().status()["signal"].asBool(), GetParam().signal);

    SimRun ring = program.sim().sim({"ring", "--eaz", "4"});
    ASSERT_EQ(ring.exitCode, 0) << ring.err;
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[1]), "Line: simulated line connected");
    EXPECT_EQ(e2eUnstamped(lines[2]), "Anonymous calling EAZ/MSN 4");
    EXPECT_EQ(closeFromMenu(program), 0);
}

INSTANTIATE_TEST_SUITE_P(E2e, DriverKind,
                         ::testing::Values(Driver{"Ncp", "NCP ISDN", false, "NCP_ACTIVE"},
                                           Driver{"Diehl", "G.Diehl ISDN", true, "Diehl"},
                                           Driver{"Teles", "TELES.S0", true, "Teles"},
                                           Driver{"HighSoft", "High Soft", true, "NCP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, FileNamesComeFromTheSettingsInFull) {
    E2eProgram program;
    const std::string logName = "calls-of-the-front-offices.log";            // 30 characters
    const std::string bookName = "numbers-we-know-in-the-front-office.book"; // 40
    ASSERT_EQ(logName.size(), 30u);
    ASSERT_EQ(bookName.size(), 40u);
    program.writeSettings(
        {{{"FILES", "LOGFILE"}, logName + '\0'}, {{"FILES", "PHONEBOOK"}, bookName + '\0'}});
    program.writeFile(bookName, "0301234567;Office Berlin\r\n");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(program.sim().sim({"ring", "0301234567", "--eaz", "1"}).exitCode, 0);
    std::vector<std::string> lines = program.waitForLogLines(3, logName);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office Berlin calling EAZ/MSN 1");
    EXPECT_FALSE(program.readFile("RINGTRAK.LOG"));
    EXPECT_EQ(closeFromMenu(program), 0);
}

// The box about a missing help file waits for a user who may be away; the
// line starts all the same, and calls reach the log while the box is open.
TEST(Startup, AnUnansweredHelpBoxHoldsUpNoCall) {
    E2eProgram program(
        {.helpFile = false, .driver = true, .env = {"RINGTRAK_TEST_BOXES_UNANSWERED=1"}});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return !program.windows("Ooops!").empty(); }));
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(program.sim().sim({"ring", "--eaz", "4"}).exitCode, 0);
    std::vector<std::string> lines = program.waitForLogLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[0]), "ISDN-Interface started for Unkown!");
    EXPECT_EQ(e2eUnstamped(lines[1]), "Line: simulated line connected");
    EXPECT_EQ(e2eUnstamped(lines[2]), "Anonymous calling EAZ/MSN 4");
    EXPECT_FALSE(program.windows("Ooops!").empty()) << "nobody has answered the box";
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// Neither the help library nor a readable RINGTRAK.MSG: every box and line
// still has its words, from the texts built into the program, and the
// program runs as always.
class WithoutMessages : public ::testing::TestWithParam<const char*> {};

TEST_P(WithoutMessages, NoHelpAndNoMessagesStillRuns) {
    E2eProgram program({.helpFile = false, .driver = true, .env = {}});
    const std::string messages = program.path("messages");
    std::filesystem::create_directories(messages);
    if (std::string(GetParam()) == "Damaged") {
        program.writeFile("messages/RINGTRAK.MSG", std::string(".101\nWarn") + '\0' + "ing\n");
    }
    program.options().env = {"DPATH=" + messages};
    ASSERT_TRUE(program.start());
    EXPECT_EQ(e2eUnstamped(program.waitForStart()), "ISDN-Interface started for Unkown!");
    SimJson boxes = program.controlJson("boxes");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"].asString(), "Ooops!");

    // A help command has no help to show; its box says so in built-in words.
    program.menu(CMD_GENERAL_HELP);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.controlJson("boxes").size() == 2; }));
    boxes = program.controlJson("boxes");
    EXPECT_EQ(boxes[1]["title"].asString(), "RingTrak Error");
    EXPECT_EQ(boxes[1]["text"].asString().rfind("Help is not available.\n", 0), 0u)
        << boxes[1]["text"].asString();
    EXPECT_EQ(closeFromMenu(program), 0);
}

INSTANTIATE_TEST_SUITE_P(E2e, WithoutMessages, ::testing::Values("Missing", "Damaged"),
                         [](const auto& info) { return std::string(info.param); });

// A name longer than the 260 bytes the settings record was made for, as a
// user may write by hand: read whole, never cut short into another file.
TEST(Startup, FileNamesLongerThanTheRecordAreReadWhole) {
    E2eProgram program;
    const std::string folder =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    std::filesystem::create_directories(program.path(folder));
    const std::string logName = folder + "/calls-of-the-front-offices.log";
    const std::string bookName = folder + "/numbers-we-know-in-the-front-office.book";
    ASSERT_GT(logName.size(), 259u);
    program.writeSettings(
        {{{"FILES", "LOGFILE"}, logName + '\0'}, {{"FILES", "PHONEBOOK"}, bookName + '\0'}});
    program.writeFile(bookName, "0301234567;Office Berlin\r\n");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(program.sim().sim({"ring", "0301234567", "--eaz", "1"}).exitCode, 0);
    std::vector<std::string> lines = program.waitForLogLines(3, logName);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office Berlin calling EAZ/MSN 1");
    EXPECT_EQ(closeFromMenu(program), 0);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(program.path(folder))) {
        files.insert(entry.path().filename().string());
    }
    // The call history lives beside the phone book.
    EXPECT_EQ(files, (std::set<std::string>{"calls-of-the-front-offices.log",
                                            "numbers-we-know-in-the-front-office.book",
                                            "ringtrak.db"}))
        << "the log, the phone book and the call history, and nothing else";
}

// A place beyond every screen, or one no desktop has, and looks that cannot
// be shown: the window still comes up on the screen, in the default looks.
TEST(Startup, ADamagedPlaceOrLookGivesAWindowOnTheScreen) {
    struct Case {
        const char* name;
        std::string place;
        std::string looks;
        bool defaultLooks;
    } cases[] = {
        {"huge", records::swp(0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0),
         records::presParams(0x7F000000, 0x80000000, "300.Helv"), true},
        {"beyond the screen", records::swp(20000, 20000, 400, 20),
         records::presParams(0x00102030, 0x00C0D0E0, "12.Helv"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2eProgram program;
        program.writeSettings({{{"SETUP", "SWP"}, c.place}, {{"SETUP", "PPARMS"}, c.looks}});
        ASSERT_TRUE(program.start());
        program.waitForStart();
        unsigned long main = program.mainWindow();
        // The one screen's size, from a picture of it (PNG: width and height
        // big-endian after the signature and the header's length and type).
        std::string png;
        EXPECT_TRUE(e2eDecodeBase64(program.control("screen"), png));
        ASSERT_GE(png.size(), 24u);
        auto be32 = [&](size_t at) {
            long v = 0;
            for (size_t i = 0; i < 4; ++i) {
                v = v * 256 + static_cast<unsigned char>(png[at + i]);
            }
            return v;
        };
        const long SCREEN_CX = be32(16), SCREEN_CY = be32(20);
        SimJson windows = program.controlJson("windows");
        for (size_t i = 0; i < windows.size(); ++i) {
            if (static_cast<unsigned long>(windows[i]["hwnd"].asInt()) != main) {
                continue;
            }
            long x = windows[i]["x"].asInt(), y = windows[i]["y"].asInt();
            long cx = windows[i]["cx"].asInt(), cy = windows[i]["cy"].asInt();
            EXPECT_GE(x, 0);
            EXPECT_GE(y, 0);
            EXPECT_LE(x + cx, SCREEN_CX);
            EXPECT_LE(y + cy, SCREEN_CY);
            EXPECT_LT(cx, SCREEN_CX);
        }
        SimJson looks = program.controlJson("presparams " + std::to_string(main) + " " +
                                            std::to_string(0x8008));
        if (c.defaultLooks) {
            EXPECT_EQ(looks["font"].asString(), "8.Helv");
            EXPECT_NE(looks["foreground"].asInt(), 0x7F000000);
            EXPECT_NE(static_cast<uint32_t>(looks["background"].asInt()), 0x80000000u);
        } else {
            EXPECT_EQ(looks["font"].asString(), "12.Helv");
            EXPECT_EQ(looks["foreground"].asInt(), 0x00102030);
        }
        EXPECT_EQ(closeFromMenu(program), 0);
    }
}

// A start after a crash takes away what a save killed midway left beside the
// settings and the phone book, and nothing that only looks like it.
TEST(Startup, RemovesWhatKilledSavesLeftBesideTheSettingsAndThePhoneBook) {
    E2eProgram program;
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    const std::vector<std::string> stale = {"ringtrak.INI.0123456789abcdef.tmp",
                                            "RINGTRAK.PBK.fedcba9876543210.tmp"};
    const std::vector<std::string> lookAlikes = {"ringtrak.INI.AbC123",
                                                 "RINGTRAK.PBK.1234567890.tmp"};
    for (const std::vector<std::string>* names : {&stale, &lookAlikes}) {
        for (const std::string& name : *names) {
            program.writeFile(name, "left behind");
            std::filesystem::last_write_time(program.path(name),
                                             std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::hours(24));
        }
    }
    ASSERT_TRUE(program.start());
    program.waitForStart();
    for (const std::string& name : stale) {
        EXPECT_FALSE(program.readFile(name).has_value()) << name;
    }
    for (const std::string& name : lookAlikes) {
        EXPECT_TRUE(program.readFile(name).has_value()) << name;
    }
    EXPECT_EQ(closeFromMenu(program), 0);
}
