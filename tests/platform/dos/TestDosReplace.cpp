// Replacement files: made new beside their target and marked in use; the
// removal of stale ones takes exactly those a dead writer left, on real
// files, and leaves everything that only looks like them.

#include "DosTestSupport.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Last written a day ago: far beyond the age that makes a file stale.
void age(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

std::string opened(const std::string& target, HFILE& file) {
    char name[512];
    EXPECT_EQ(DosOpenReplacement(target.c_str(), &file, name, sizeof name), NO_ERROR);
    return name;
}

TEST(DosReplace, ANewFileOfItsOwnBesideTheTarget) {
    dostest::TempDir dir;
    const std::string target = dir.write("RINGTRAK.PBK", "old");
    HFILE first = 0, second = 0;
    const std::string a = opened(target, first), b = opened(target, second);
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b}) {
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(target).parent_path());
        EXPECT_EQ(fs::file_size(name), 0u);
    }
    ULONG written = 0;
    EXPECT_EQ(DosWrite(first, "new", 3, &written), NO_ERROR);
    EXPECT_EQ(DosClose(first), NO_ERROR);
    EXPECT_EQ(DosClose(second), NO_ERROR);

    char tooSmall[8];
    HFILE file = 0;
    EXPECT_EQ(DosOpenReplacement(target.c_str(), &file, tooSmall, sizeof tooSmall),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosOpenReplacement(dir.file("no/such/dir/X").c_str(), &file, tooSmall, 512),
              ERROR_PATH_NOT_FOUND);
}

TEST(DosReplace, OnlyStaleReplacementsAreRemoved) {
    dostest::TempDir dir;
    const std::string target = dir.write("RINGTRAK.PBK", "book");
    const std::string stale = dir.write("RINGTRAK.PBK.0123456789abcdef.tmp", "left");
    age(stale);
    // Not named as replacements are, not ours to judge, or not stale.
    const std::vector<std::string> lookAlikes = {
        "RINGTRAK.PBK.0123456789ABCDEF.tmp",     "RINGTRAK.PBK.0123456789abcde.tmp",
        "RINGTRAK.PBK.0123456789abcdef.tmp.bak", "RINGTRAK.PBK.1234567890.tmp",
        "RINGTRAK.PBK.0123456789abcdef.TMP",     "OTHER.PBK.0123456789abcdef.tmp",
        "RINGTRAK.PBK0123456789abcdef.tmp"};
    for (const std::string& name : lookAlikes) {
        age(dir.write(name, "keep"));
    }
    const std::string young = dir.write("RINGTRAK.PBK.00000000000000aa.tmp", "just now");
    const std::string folder = dir.file("RINGTRAK.PBK.00000000000000bb.tmp");
    fs::create_directory(folder);
    const std::string elsewhere = dir.write("elsewhere", "linked");
    age(elsewhere);
    const std::string link = dir.file("RINGTRAK.PBK.00000000000000cc.tmp");
    fs::create_symlink(elsewhere, link);
    // Another writer's file, open while the removal runs.
    HFILE inFlight = 0;
    const std::string writing = opened(target, inFlight);
    age(writing);

    EXPECT_EQ(DosRemoveStaleReplacements(target.c_str()), 1u);
    EXPECT_FALSE(fs::exists(stale));
    for (const std::string& name : lookAlikes) {
        EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    }
    for (const std::string& kept : {young, folder, link, elsewhere, writing, target}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    // Once its writer is done, an abandoned file goes too.
    EXPECT_EQ(DosClose(inFlight), NO_ERROR);
    EXPECT_EQ(DosRemoveStaleReplacements(target.c_str()), 1u);
    EXPECT_FALSE(fs::exists(writing));
}

// The mark goes with the process however it ends: a writer killed with
// SIGKILL leaves a file that the next removal takes.
TEST(DosReplace, AWriterKilledMidwayLeavesAFileTheNextRemovalTakes) {
    dostest::TempDir dir;
    const std::string target = dir.write("ringtrak.INI", "[SETUP]\n");
    HFILE file = 0;
    const std::string name = opened(target, file);
    ASSERT_EQ(DosClose(file), NO_ERROR);
    age(name);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Only async-signal-safe calls in the child: the writer holds the file
    // as DosOpenReplacement does and waits to be killed.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = open(name.c_str(), O_WRONLY);
        char done = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        (void)!write(ready[1], &done, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    EXPECT_EQ(done, 1);

    EXPECT_EQ(DosRemoveStaleReplacements(target.c_str()), 0u);
    EXPECT_TRUE(fs::exists(name)) << "in use while its writer lives";
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(DosRemoveStaleReplacements(target.c_str()), 1u);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::exists(target));
}

} // namespace
