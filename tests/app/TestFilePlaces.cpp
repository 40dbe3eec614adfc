// Where the program's files are, decided from its own place and the user's
// folders.

#include "settings/FilePlaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// Gives each test an installed layout of its own under a temporary folder, with HOME pointing into
// it, so the user's real files play no part. The program file itself is not created; only its path
// is used.
class FilePlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array, not a pointer to a literal, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/ringtrak-places-XXXXXX";
        top = mkdtemp(pattern);
        setenv("HOME", (top / "home").c_str(), 1);
        // With both unset, the folders expected below are the defaults under HOME: .config and
        // .local/share.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        fs::create_directories(top / "usr/bin");
        fs::create_directories(top / "usr/share/ringtrak");
    }
    void TearDown() override { fs::remove_all(top); }
    void touch(const fs::path& p) { std::ofstream(p) << ""; }
    std::string program() const { return (top / "usr/bin/ringtrak").string(); }
    // A null text becomes an empty one, so a missing path fails a comparison instead of crashing
    // the test.
    std::string text(const OString& s) const { return s.getText() ? s.getText() : ""; }

    fs::path top;
};

} // namespace

TEST_F(FilePlacesTest, InstalledTheFilesAreTheUsersAndTheHelpIsShared) {
    touch(top / "usr/share/ringtrak/ringtrak.HLP");
    FilePlaces places(program().c_str());
    EXPECT_FALSE(places.isPortable());
    EXPECT_EQ(text(places.settingsFile()), (top / "home/.config/ringtrak/ringtrak.INI").string());
    EXPECT_EQ(text(places.helpFile()), (top / "usr/share/ringtrak/ringtrak.HLP").string());
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"RINGTRAK.PBK", (top / "home/.local/share/ringtrak/RINGTRAK.PBK").string()},
        {"calls/RINGTRAK.LOG", (top / "home/.local/share/ringtrak/calls/RINGTRAK.LOG").string()},
        {"/srv/phone/book.pbk", "/srv/phone/book.pbk"},
    };
    // A relative name goes under the user's data folder and keeps its subfolder, while an absolute
    // path comes back unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(text(places.dataFile(c.name)), c.expected) << c.name;
    }
    EXPECT_TRUE(places.problem().length() == 0) << text(places.problem());
}

TEST_F(FilePlacesTest, ASettingsFileBesideTheProgramMakesItPortable) {
    touch(top / "usr/bin/ringtrak.INI");
    // Help exists in both places, so the test shows that the copy beside the program wins.
    touch(top / "usr/bin/ringtrak.HLP");
    touch(top / "usr/share/ringtrak/ringtrak.HLP");
    FilePlaces places(program().c_str());
    EXPECT_TRUE(places.isPortable());
    EXPECT_EQ(text(places.settingsFile()), (top / "usr/bin/ringtrak.INI").string());
    EXPECT_EQ(text(places.helpFile()), (top / "usr/bin/ringtrak.HLP").string());
    // Portable data files keep the name they were given, with no folder put in front.
    EXPECT_EQ(text(places.dataFile("RINGTRAK.PBK")), "RINGTRAK.PBK");
    EXPECT_FALSE(fs::exists(top / "home/.config/ringtrak")) << "portable makes no folders";
}

TEST_F(FilePlacesTest, TheInstanceKeyNamesTheSettings) {
    // Must be built before the settings file is created: the same program path then gives an
    // installed and a portable instance, whose keys have to differ.
    FilePlaces installed(program().c_str());
    touch(top / "usr/bin/ringtrak.INI");
    FilePlaces portable(program().c_str());
    FilePlaces again(program().c_str());
    EXPECT_EQ(text(portable.instanceKey()), text(again.instanceKey()));
    EXPECT_NE(text(portable.instanceKey()), text(installed.instanceKey()));
    // The key holds no slash although the settings it stands for are named by a path.
    EXPECT_EQ(text(portable.instanceKey()).find('/'), std::string::npos);
}
