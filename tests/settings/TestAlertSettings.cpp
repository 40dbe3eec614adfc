// The [ALERTS] record: values as a user may write them by hand, and the
// command line split without a shell.

#include "lib/profile/OProfile.h"
#include "settings/AlertSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Alerts = AlertSettings::Alerts;

TEST(AlertSettings, HandWrittenValuesAreReadAsMeantAndAnythingOddKeepsTheDefault) {
    // The process id in the name keeps test runs in parallel from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("alerts-" + std::to_string(::getpid()) + ".INI");
    OProfile profile;
    ASSERT_TRUE(profile.open(file.c_str()));
    // Writes one key and reads the whole record back. Values from earlier calls stay in the
    // profile, so each check looks just at the field it has set.
    auto with = [&](const char* key, const std::string& value) {
        EXPECT_TRUE(profile.writeData(AlertSettings::APP, key, value.data(), value.size()));
        return AlertSettings::read(&profile);
    };

    // Without a profile the defaults are returned, which the later checks compare against.
    const Alerts none = AlertSettings::read(nullptr);
    EXPECT_TRUE(none.notifications && none.pauseMedia);
    EXPECT_EQ(none.sound, Alerts::SOUND_OFF);
    EXPECT_EQ(none.commandTimeout, 10);

    EXPECT_FALSE(with(AlertSettings::PAUSE_MEDIA, "0").pauseMedia);
    EXPECT_TRUE(with(AlertSettings::PAUSE_MEDIA, "no thanks").pauseMedia) << "a typo keeps it on";
    // One key holds three kinds of value: "0" or nothing is off, "1" is the theme's sound, and a
    // path is a file, whose spaces are kept.
    EXPECT_EQ(with(AlertSettings::SOUND, "0").sound, Alerts::SOUND_OFF);
    EXPECT_EQ(with(AlertSettings::SOUND, "").sound, Alerts::SOUND_OFF);
    EXPECT_EQ(with(AlertSettings::SOUND, "1").sound, Alerts::SOUND_THEME);
    const Alerts file1 = with(AlertSettings::SOUND, "/home/u/ring 1.oga");
    EXPECT_EQ(file1.sound, Alerts::SOUND_FILE);
    EXPECT_EQ(file1.soundFile, "/home/u/ring 1.oga");
    // The whole text must be a number within range, so "5s" isn't taken as 5, and a value out of
    // range falls back to 10 instead of being clamped.
    for (const char* odd : {"0", "-5", "3601", "ten", "5s", ""}) {
        EXPECT_EQ(with(AlertSettings::COMMAND_TIMEOUT, odd).commandTimeout, 10) << odd;
    }
    EXPECT_EQ(with(AlertSettings::COMMAND_TIMEOUT, "3600").commandTimeout, 3600);

    // What is stored reads back as it was.
    Alerts chosen;
    // The switches and the timeout differ from their defaults, so a field that store left out
    // would show. The command has quotes and a space, which must come back untouched.
    chosen.notifications = false;
    chosen.pauseMedia = false;
    chosen.sound = Alerts::SOUND_FILE;
    chosen.soundFile = "/s/bell.oga";
    chosen.command = "\"/opt/my hook\" --x";
    chosen.commandTimeout = 42;
    ASSERT_TRUE(AlertSettings::store(&profile, chosen));
    const Alerts back = AlertSettings::read(&profile);
    EXPECT_FALSE(back.notifications || back.pauseMedia);
    EXPECT_EQ(back.soundFile, chosen.soundFile);
    EXPECT_EQ(back.command, chosen.command);
    EXPECT_EQ(back.commandTimeout, 42);
    profile.close();
    std::filesystem::remove(file);
}

TEST(AlertSettings, ACommandIsSplitWithoutAShell) {
    // Inside quotes a backslash escapes a quote or another backslash, while before other
    // characters it stays, as in keep\n. Quotes don't end a word, so a"b c"d is the single word ab
    // cd, and an empty pair makes one empty word.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"notify-send  RingTrak", {"notify-send", "RingTrak"}},
        {"\"/opt/my hooks/call\" a", {"/opt/my hooks/call", "a"}},
        {"say \"a \\\"quoted\\\" word\"", {"say", "a \"quoted\" word"}},
        {"x \"back\\\\slash\" \"keep\\n\"", {"x", "back\\slash", "keep\\n"}},
        // Outside quotes a backslash is itself; nothing is expanded.
        {"echo $HOME `id` a\\b *", {"echo", "$HOME", "`id`", "a\\b", "*"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) {
        const auto words = AlertSettings::commandWords(c.line);
        // A blank line is valid and gives an empty list; an empty optional is reserved for a line
        // that can't be split.
        ASSERT_TRUE(words) << c.line;
        EXPECT_EQ(*words, c.words) << c.line;
    }
    std::string why;
    EXPECT_FALSE(AlertSettings::commandWords("say \"open", &why));
    EXPECT_EQ(why, "a double quote is not closed");
    // The final quote is escaped and so belongs to the text, leaving the opening one unclosed.
    EXPECT_FALSE(AlertSettings::commandWords("say \"ends in \\\"", &why));
}

} // namespace
