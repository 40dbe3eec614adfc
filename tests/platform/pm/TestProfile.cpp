// Profiles: the text format, exact round-trips of binary records, atomic
// replacement of the file, and damaged lines.

#include "PmTestFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace pmtest;

namespace {

// Binary mode keeps each byte as it is in the file. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ino_t inode(const std::string& path) {
    // Cleared first, so a path that cannot be examined gives 0.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// Returns the value with any zero bytes in it, because the length comes from size and not from a
// terminator. A failed query, including one with too little room, gives "<missing>" so that it
// differs from an empty value.
std::string query(HINI hini, PCSZ app, PCSZ key, ULONG room = 4096) {
    std::string buf(room, '\0');
    // Goes in as the room available and comes back as the length of the value.
    ULONG size = room;
    if (!PrfQueryProfileData(hini, app, key, buf.data(), &size))
        return "<missing>";
    buf.resize(size);
    return buf;
}

} // namespace

TEST(Profile, IsCreatedAndWrittenInItsTextFormat) {
    TempDir dir;
    std::string path = dir.file("RINGTRAK.INI");
    HINI hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, 0u);
    // Checked before anything is written: opening alone has to create the file.
    EXPECT_TRUE(std::filesystem::exists(path));
    // sizeof counts the closing zero byte, which therefore appears in the file as \x00. The
    // backslashes are doubled there.
    const char log[] = "C:\\LOGS\\RING.LOG";
    ASSERT_TRUE(PrfWriteProfileData(hini, "FILES", "LOGFILE", log, sizeof log));
    // The last byte, 0x3D, is an equals sign. It stays plain within a value, while the section
    // name below needs it escaped.
    const BYTE flags[] = {0x01, 0x00, 0xFF, 0x3D};
    ASSERT_TRUE(PrfWriteProfileData(hini, "SETUP", "fEAZ", flags, sizeof flags));
    ASSERT_TRUE(PrfWriteProfileData(hini, " odd=name] ", "k", "v", 1));
    // Read while the profile is still open, so each write must have reached the file without
    // waiting for the close.
    EXPECT_EQ(readFile(path), "[FILES]\n"
                              "LOGFILE=C:\\\\LOGS\\\\RING.LOG\\x00\n"
                              "\n"
                              "[SETUP]\n"
                              "fEAZ=\\x01\\x00\\xFF=\n"
                              "\n"
                              "[\\x20odd\\x3Dname\\x5D\\x20]\n"
                              "k=v\n"
                              "\n");
    PrfCloseProfile(hini);
}

TEST(Profile, BinaryRecordsRoundTripByteForByte) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, std::string>> records;
    // The record of 256 bytes holds the values 0 to 255 in order, so each possible byte passes
    // through the format. The one of size 0 checks that an empty record is kept and not taken for
    // a missing one.
    for (size_t size : {36u, 88u, 210u, 40u, 256u, 0u}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(size == 256 ? i : rng() & 0xFF);
        records.push_back({"K" + std::to_string(size), bytes});
    }
    HINI hini = PrfOpenProfile(0, path.c_str());
    // For the empty record data() is still not null. That matters, since a null pointer asks for
    // the key to be deleted.
    for (auto& [key, bytes] : records)
        ASSERT_TRUE(PrfWriteProfileData(hini, "SETUP", key.c_str(), bytes.data(),
                                        static_cast<ULONG>(bytes.size())));
    // Closed and opened again, so the records must have survived in the file and not just in the
    // open profile.
    PrfCloseProfile(hini);
    hini = PrfOpenProfile(0, path.c_str());
    for (auto& [key, bytes] : records)
        EXPECT_EQ(query(hini, "SETUP", key.c_str()), bytes) << key;
    PrfCloseProfile(hini);
}

TEST(Profile, QueriesAnswerAsTheLibraryExpects) {
    TempDir dir;
    HINI hini = PrfOpenProfile(0, dir.file("p.ini").c_str());
    PrfWriteProfileString(hini, "FILES", "PHONEBOOK", "RINGTRAK.PBK");
    for (const char* k : {"A", "B", "C"})
        PrfWriteProfileData(hini, "KEYS", k, "x", 1);

    EXPECT_EQ(query(hini, "FILES", "PHONEBOOK"), std::string("RINGTRAK.PBK\0", 13))
        << "a text written with its zero byte reads back with its length";
    // Without a key the names of the section's keys come back, each ended by a zero byte, with one
    // more at the end: 3 * 2 + 1 = 7 bytes.
    EXPECT_EQ(query(hini, "KEYS", nullptr), std::string("A\0B\0C\0\0", 7));
    // Without a section the section names are listed in the same form: 6 + 5 + 1 = 12 bytes.
    EXPECT_EQ(query(hini, nullptr, nullptr), std::string("FILES\0KEYS\0\0", 12));
    EXPECT_EQ(query(hini, "NONE", nullptr), "<missing>");
    EXPECT_EQ(query(hini, "FILES", "NONE"), "<missing>");

    // Room for 4 bytes where the text needs 13, that is 12 characters and the zero byte.
    char small[4];
    ULONG size = sizeof small;
    EXPECT_FALSE(PrfQueryProfileData(hini, "FILES", "PHONEBOOK", small, &size));
    EXPECT_EQ(size, 13u) << "too small: the needed size comes back";

    // Null data deletes the key. Further down a null key deletes the whole section.
    EXPECT_TRUE(PrfWriteProfileData(hini, "KEYS", "B", nullptr, 0));
    EXPECT_EQ(query(hini, "KEYS", nullptr), std::string("A\0C\0\0", 5));
    EXPECT_TRUE(PrfWriteProfileData(hini, "KEYS", nullptr, nullptr, 0));
    EXPECT_EQ(query(hini, "KEYS", nullptr), "<missing>");
    PrfCloseProfile(hini);
    EXPECT_FALSE(PrfWriteProfileData(hini, "A", "B", "x", 1)) << "a closed handle";
}

TEST(Profile, EveryWriteReplacesTheFileAtomically) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    HINI hini = PrfOpenProfile(0, path.c_str());
    PrfWriteProfileData(hini, "A", "K", "1", 1);
    // A write into the existing file would keep its inode number, so a changed number shows that
    // the file was replaced.
    ino_t before = inode(path);
    PrfWriteProfileData(hini, "A", "K", "2", 1);
    EXPECT_NE(inode(path), before) << "a new file took the old one's name";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
    PrfCloseProfile(hini);
}

// A profile may hold a password: once written, only its owner may read it,
// whatever mode the file had before.
TEST(Profile, AWrittenProfileIsReadableByItsOwnerAlone) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    { std::ofstream(path) << "[A]\nK=1\n"; }
    ::chmod(path.c_str(), 0644);
    HINI hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, 0u);
    // The mode is read only after this write, so the test says nothing of what opening alone does
    // to it.
    ASSERT_TRUE(PrfWriteProfileData(hini, "NETWORK", "PASSWORD", "secret", 6));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PrfCloseProfile(hini);
}

// What a write killed midway left beside the file goes when the file is
// opened; a file that merely looks like it stays.
TEST(Profile, OpeningRemovesWhatAKilledWriteLeft) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    std::ofstream(path) << "[A]\nK=1\n";
    const std::string stale = dir.file("p.ini.00c0ffee00c0ffee.tmp");
    const std::string lookAlike = dir.file("p.ini.AbC123");
    for (const std::string& name : {stale, lookAlike}) {
        // K is 2 here and 1 in the profile, so the query at the end would show if leftover content
        // had been taken in.
        std::ofstream(name) << "[A]\nK=2\n";
        // Both files are made equally old, a day, so their age cannot explain why one goes and the
        // other stays.
        std::filesystem::last_write_time(name, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(24));
    }
    HINI hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, 0u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(lookAlike));
    EXPECT_EQ(query(hini, "A", "K"), "1");
    PrfCloseProfile(hini);
}

TEST(Profile, DamagedLinesAreSkipped) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    // Among the damaged lines are a key outside a section, a line without an equals sign, unknown
    // or cut escapes and a section header that is never closed. The last section has CR LF line
    // ends.
    std::ofstream(path) << "GOOD=before any section\n"
                           "[SETUP]\n"
                           "SWP=\\x01\\x02\n"
                           "no equals sign\n"
                           "BAD=\\xZZ\n"
                           "TRUNC=\\x4\n"
                           "ODD=\\q\n"
                           "[broken\n"
                           "LOST=in the broken section\n"
                           "[FILES]\r\n"
                           "LOGFILE=ring.log\r\n";
    HINI hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, 0u);
    // SWP alone is listed. LOST is absent too, so a broken header ends the section before it
    // instead of letting the following keys fall into that section.
    EXPECT_EQ(query(hini, "SETUP", nullptr), std::string("SWP\0\0", 5));
    EXPECT_EQ(query(hini, "SETUP", "SWP"), "\x01\x02");
    // The carriage return belongs to the line end and must not become part of the value.
    EXPECT_EQ(query(hini, "FILES", "LOGFILE"), "ring.log");
    EXPECT_EQ(query(hini, nullptr, nullptr), std::string("SETUP\0FILES\0\0", 13));
    PrfCloseProfile(hini);
}

TEST(Profile, ThreadsShareOneProfile) {
    TempDir dir;
    std::string path = dir.file("p.ini");
    HINI hini = PrfOpenProfile(0, path.c_str());
    // Both threads write through one handle, each to its own section. As every write replaces the
    // whole file, writers that did not take turns could drop each other's keys, and such a key
    // would read back as "<missing>" below.
    auto writer = [&](const char* app) {
        for (int i = 0; i < 40; ++i)
            PrfWriteProfileData(hini, app, std::to_string(i).c_str(), app, 1);
    };
    std::thread a(writer, "A"), b(writer, "B");
    // Both threads must have finished before the handle they use is closed.
    a.join();
    b.join();
    PrfCloseProfile(hini);
    hini = PrfOpenProfile(0, path.c_str());
    for (const char* app : {"A", "B"})
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(query(hini, app, std::to_string(i).c_str()), app);
    PrfCloseProfile(hini);
}
