// The settings records: each key's default and the rules that were written
// in several places before (a name cut or empty, a damaged binary record,
// the history beside the phone book), read without windows or an
// application object, as the command-line modes read them.

#include "lib/profile/OProfile.h"
#include "settings/AlertSettings.h"
#include "settings/FileSettings.h"
#include "settings/SlotSettings.h"
#include "settings/WindowSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "bin");
        // Portable: a settings file beside the program, data files from the
        // current folder as the places take them.
        program = (dir / "bin" / "ringtrak").string();
        ASSERT_TRUE(profile.open((dir / "bin" / "ringtrak.INI").c_str()));
    }
    void TearDown() override {
        profile.close();
        std::filesystem::remove_all(dir);
    }
    std::string text(const OString& s) { return s.safeText(); }

    std::filesystem::path dir;
    std::string program;
    OProfile profile;
};

TEST_F(SettingsTest, FileNamesFallBackToTheirDefaultsAndTheHistoryFollowsThePhoneBook) {
    const FilePlaces places(program.c_str());
    FileSettings files = FileSettings::read(profile);
    EXPECT_EQ(files.nameOf(FileSettings::LOG), "RINGTRAK.LOG");
    EXPECT_EQ(files.nameOf(FileSettings::PHONEBOOK), "RINGTRAK.PBK");
    EXPECT_EQ(text(files.historyFile(places)), "ringtrak.db");
    EXPECT_EQ(text(files.blockListFile(places)), "RINGTRAK.BLK");

    ASSERT_TRUE(FileSettings::store(profile, FileSettings::PHONEBOOK, "/books/office.pbk"));
    ASSERT_TRUE(FileSettings::store(profile, FileSettings::LOG, std::string(600, 'l')));
    files = FileSettings::read(profile);
    EXPECT_EQ(files.stored(FileSettings::LOG).size(), 600u) << "a long name is read whole";
    EXPECT_EQ(text(files.historyFile(places)), "/books/ringtrak.db");
    EXPECT_EQ(text(files.blockListFile(places)), "/books/RINGTRAK.BLK");

    ASSERT_TRUE(FileSettings::store(profile, FileSettings::HISTORY, "calls.db"));
    EXPECT_EQ(text(FileSettings::read(profile).historyFile(places)), "calls.db");
    ASSERT_TRUE(FileSettings::store(profile, FileSettings::BLOCKLIST, "/lists/nuisance.blk"));
    EXPECT_EQ(text(FileSettings::read(profile).blockListFile(places)), "/lists/nuisance.blk");

    // An empty name is no name: the default comes back.
    ASSERT_TRUE(FileSettings::store(profile, FileSettings::PHONEBOOK, ""));
    ASSERT_TRUE(profile.writeData("FILES", "LOGFILE", "", 1));
    files = FileSettings::read(profile);
    EXPECT_TRUE(files.stored(FileSettings::PHONEBOOK).empty());
    EXPECT_EQ(files.nameOf(FileSettings::LOG), "RINGTRAK.LOG");
    OString gone;
    EXPECT_FALSE(profile.queryText("FILES", "PHONEBOOK", gone)) << "deleted, not stored empty";
}

// The call-back command's words as a user writes them: blanks part them, a
// quoted part keeps its blanks, and a blank setting means the desktop's own
// handler.
TEST_F(SettingsTest, TheCallBackCommandIsReadAsWords) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(AlertSettings::callBackCommand(&profile), Words{}) << "unset";
    EXPECT_EQ(AlertSettings::callBackCommand(nullptr), Words{});
    const struct {
        const char* value;
        Words words;
    } cases[] = {
        {"dial %u", {"dial", "%u"}},
        {"  /opt/my dialer/dial\t--to   %n  ", {"/opt/my", "dialer/dial", "--to", "%n"}},
        {"\"/opt/my dialer/dial\" \"call %n; now\" \"\"",
         {"/opt/my dialer/dial", "call %n; now", ""}},
        {"a\"b c\"d", {"ab cd"}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(profile.writeData(AlertSettings::APP, AlertSettings::CALL_BACK, c.value,
                                      std::strlen(c.value)));
        EXPECT_EQ(AlertSettings::callBackCommand(&profile), c.words) << c.value;
    }
}

TEST_F(SettingsTest, ADamagedBinaryRecordReadsAsMissing) {
    SlotSettings slots = SlotSettings::read(profile);
    EXPECT_FALSE(slots.aliasesStored);
    EXPECT_STREQ(slots.aliases[7], "EAZ/MSN 7");
    EXPECT_EQ(slots.flags[3], SlotSettings::DEFAULT_FLAG);

    std::strcpy(slots.aliases[2], "Office");
    slots.flags[2] = 0;
    ASSERT_TRUE(slots.write(profile));
    slots = SlotSettings::read(profile);
    EXPECT_TRUE(slots.aliasesStored && slots.flagsStored);
    EXPECT_STREQ(slots.aliases[2], "Office");
    EXPECT_EQ(slots.flags[2], 0u);

    // One byte short each: damaged.
    const std::string shortAliases(SlotSettings::COUNT * SlotSettings::ALIAS_SIZE - 1, 'x');
    ASSERT_TRUE(
        profile.writeData("SETUP", "EAZIDs", shortAliases.data(), ULONG(shortAliases.size())));
    ASSERT_TRUE(profile.writeData("SETUP", "fEAZ", "\1\1\1", 3));
    slots = SlotSettings::read(profile);
    EXPECT_FALSE(slots.aliasesStored || slots.flagsStored);
    EXPECT_STREQ(slots.aliases[2], "EAZ/MSN 2");
    EXPECT_EQ(slots.flags[2], SlotSettings::DEFAULT_FLAG);

    struct Place {
        LONG x, y;
    } place{1, 2};
    EXPECT_FALSE(WindowSettings::read(profile, WindowSettings::PLACE, place));
    ASSERT_TRUE(profile.writeData("SETUP", "SWP", "\1\2\3", 3));
    EXPECT_FALSE(WindowSettings::read(profile, WindowSettings::PLACE, place));
    EXPECT_EQ(place.x, 1) << "left as it was";
    ASSERT_TRUE(WindowSettings::write(profile, WindowSettings::PLACE, Place{5, 6}));
    ASSERT_TRUE(WindowSettings::read(profile, WindowSettings::PLACE, place));
    EXPECT_EQ(place.y, 6);
}

} // namespace
