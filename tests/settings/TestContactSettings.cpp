// The Contacts section: sources and passwords kept through a save and a new
// read, the file then readable by its owner alone, and what a person may have
// mistyped in it skipped, never lost.

#include "lib/profile/OProfile.h"
#include "settings/ContactSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works in a folder named after the process id and the test, so runs side by side do not
// share a settings file. SetUp only names the file; each test writes its own starting text before
// it opens a profile on it.
class ContactSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("contact-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "ringtrak.INI").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Reads the raw text from disk, past any OProfile object, so the tests can check what a store
    // left in the file itself.
    std::string contents() {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path dir;
    std::string file;
};

// The values hold the characters most likely to be harmed on the way. If a store wrote "|" as %7C
// but left "%" alone, the password s3cr|t%7C would come back as s3cr|t|.
ContactSource carddav(int id, std::string url, std::string label) {
    ContactSource s;
    s.id = id;
    s.kind = ContactSource::CARDDAV;
    s.location = std::move(url);
    s.label = std::move(label);
    s.user = "anna";
    s.password = "s3cr|t%7C";
    s.caFile = "/etc/our ca.pem";
    return s;
}

// Leaves kind at its default, which the first test expects to come back as FOLDER.
ContactSource folder(int id, std::string path, std::string label) {
    ContactSource s;
    s.id = id;
    s.location = std::move(path);
    s.label = std::move(label);
    return s;
}

TEST_F(ContactSettingsTest, SourcesAndPasswordsComeBackAndTheFileIsTheOwnersAlone) {
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the profile opens it. Mode 0644 is set so that the later check for 0600 shows a change
        // made by the store.
        std::ofstream(file) << "[LINE]\nDRIVER=sim\n";
        ::chmod(file.c_str(), 0644);
        OProfile settings(file.c_str());
        ContactSettings::Record none = ContactSettings::read(&settings);
        EXPECT_EQ(none.interval, std::chrono::minutes(15));
        EXPECT_TRUE(none.sources.empty());
        EXPECT_EQ(ContactSettings::nextId(&settings), 1);

        ContactSettings::Record record;
        record.interval = std::chrono::minutes(5);
        record.sources = {carddav(1, "https://dav.example.org/books/a|b/", "Family | friends"),
                          folder(3, "/home/anna/.contacts/100%", "Work")};
        ASSERT_TRUE(ContactSettings::store(&settings, record));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also carries the file type; the mask leaves the permission bits alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds a password";
    EXPECT_NE(contents().find("DRIVER=sim"), std::string::npos) << "other sections stay";

    OProfile settings(file.c_str());
    const ContactSettings::Record back = ContactSettings::read(&settings);
    EXPECT_EQ(back.interval, std::chrono::minutes(5));
    ASSERT_EQ(back.sources.size(), 2u);
    const ContactSource& dav = back.sources[0];
    EXPECT_EQ(dav.id, 1);
    EXPECT_EQ(dav.kind, ContactSource::CARDDAV);
    EXPECT_EQ(dav.location, "https://dav.example.org/books/a|b/");
    EXPECT_EQ(dav.label, "Family | friends");
    EXPECT_EQ(dav.user, "anna");
    EXPECT_EQ(dav.password, "s3cr|t%7C");
    EXPECT_EQ(dav.caFile, "/etc/our ca.pem");
    EXPECT_EQ(back.sources[1].id, 3);
    EXPECT_EQ(back.sources[1].kind, ContactSource::FOLDER);
    EXPECT_EQ(back.sources[1].location, "/home/anna/.contacts/100%");
    EXPECT_EQ(back.sources[1].label, "Work");
    // Ids 1 and 3 give 4: one above the highest id, neither the free 2 nor the count plus one.
    EXPECT_EQ(ContactSettings::nextId(&settings), 4);

    // A source removed takes its password with it; the others keep their ids.
    ContactSettings::Record fewer = back;
    fewer.sources.erase(fewer.sources.begin());
    ASSERT_TRUE(ContactSettings::store(&settings, fewer));
    // Searches only for the part of the password before "|", as that character may be written
    // differently in the file.
    EXPECT_EQ(contents().find("s3cr"), std::string::npos);
    const ContactSettings::Record left = ContactSettings::read(&settings);
    ASSERT_EQ(left.sources.size(), 1u);
    EXPECT_EQ(left.sources[0].id, 3);
}

TEST_F(ContactSettingsTest, WhatCannotBeReadIsSkippedAndKept) {
    // SOURCE2 has an unknown kind, SOURCE4 no location and SOURCEx no number, so only SOURCE7 is
    // read as a source.
    std::ofstream(file) << "[CONTACTS]\n"
                           "INTERVAL=0\n"
                           "SOURCE2=gopher|somewhere\n"
                           "SOURCE4=folder|\n"
                           "SOURCEx=folder|/a\n"
                           "SOURCE7=folder|/home/anna/cards\n"
                           "PASSWORD7=never used by a folder\n";
    OProfile settings(file.c_str());
    ContactSettings::Record record = ContactSettings::read(&settings);
    EXPECT_EQ(record.interval, std::chrono::minutes(15));
    ASSERT_EQ(record.sources.size(), 1u);
    EXPECT_EQ(record.sources[0].id, 7);
    EXPECT_EQ(record.sources[0].label, "");
    EXPECT_TRUE(record.sources[0].password.empty());
    EXPECT_EQ(ContactSettings::nextId(&settings), 8);

    // All four read as the default of 15 minutes, so -5 and 10081 are not moved to the nearest
    // limit.
    for (const char* interval : {"10081", "-5", "15 minutes", ""}) {
        ASSERT_TRUE(settings.writeData("CONTACTS", "INTERVAL", interval, ULONG(strlen(interval))));
        EXPECT_EQ(ContactSettings::read(&settings).interval, std::chrono::minutes(15)) << interval;
    }

    record.sources.clear();
    // The record is now empty, so SOURCE7, which was read from the file, goes, while the keys that
    // read skipped stay.
    ASSERT_TRUE(ContactSettings::store(&settings, record));
    const std::string after = contents();
    EXPECT_NE(after.find("SOURCE2=gopher|somewhere"), std::string::npos) << after;
    EXPECT_NE(after.find("SOURCE4=folder|"), std::string::npos) << after;
    EXPECT_EQ(after.find("SOURCE7"), std::string::npos) << after;
    // Of the numbered keys 2 and 4 remain, so the next id is 4 + 1 = 5.
    EXPECT_EQ(ContactSettings::nextId(&settings), 5) << "a kept key's number is not given again";
}

} // namespace
