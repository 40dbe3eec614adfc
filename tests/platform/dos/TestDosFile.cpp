// Files: the open actions and their answers, reading back what was written,
// file information, deleting, locks, and the services that must never act.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Exercises the file calls on real files in a temporary directory that each test makes for itself,
// checking the return code as well as the effect. Handles are plain numbers passed by value, so a
// variable still holds its old number after a close, and the tests use that to check that a closed
// handle is refused. The access and share bits here serve the opens that need to write; other
// opens spell out their own.
constexpr ULONG readWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;

} // namespace

// The cases run in order and build on each other: the first creates the file, so the same flags
// fail in the second. The existing file is opened at its 12 bytes before a later case replaces it.
TEST(DosFile, OpenActionsAndTheirAnswers) {
    dostest::TempDir dir;
    const std::string path = dir.file("a.txt");
    const std::string missing = dir.file("missing.txt");
    dir.write("existing.txt", "old contents");
    const std::string existing = dir.file("existing.txt");

    struct Case {
        std::string name;
        ULONG flags;
        APIRET rc;
        ULONG action;
        // Size expected after the open. Each open passes 100 as the initial size, which counts
        // only when a file is created or replaced: \"old contents\" keeps its 12 bytes when merely
        // opened and has 100 after a replace.
        ULONG sizeAfter;
    } cases[] = {
        {path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, NO_ERROR, FILE_CREATED, 100},
        {path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, ERROR_OPEN_FAILED, 0, 0},
        {existing, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, NO_ERROR, FILE_EXISTED,
         12},
        {existing, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, NO_ERROR,
         FILE_TRUNCATED, 100},
        {missing, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, ERROR_FILE_NOT_FOUND, 0, 0},
        {dir.file("no/such/dir"), OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
         ERROR_PATH_NOT_FOUND, 0, 0},
        {dir.path(), OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, ERROR_ACCESS_DENIED, 0,
         0},
        {path, 0x0F, ERROR_INVALID_PARAMETER, 0, 0},
        {path, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, ERROR_INVALID_PARAMETER, 0, 0},
    };
    for (const Case& c : cases) {
        HFILE hf = 0;
        ULONG action = 0;
        EXPECT_EQ(
            DosOpen(c.name.c_str(), &hf, &action, 100, FILE_NORMAL, c.flags, readWrite, nullptr),
            c.rc)
            << c.name << " " << c.flags;
        // A refused open gives no handle, so there is nothing to query or close.
        if (c.rc != NO_ERROR)
            continue;
        EXPECT_EQ(action, c.action) << c.name;
        FILESTATUS3 info{};
        EXPECT_EQ(DosQueryFileInfo(hf, FIL_STANDARD, &info, sizeof info), NO_ERROR);
        EXPECT_EQ(info.cbFile, c.sizeAfter) << c.name;
        EXPECT_EQ(DosClose(hf), NO_ERROR);
    }
}

TEST(DosFile, ReadsBackWhatWasWrittenAndDescribesTheFile) {
    dostest::TempDir dir;
    const std::string path = dir.file("data.bin");
    HFILE hf = 0;
    ULONG action = 0, done = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, readWrite,
                      nullptr),
              NO_ERROR);
    const std::string text(10000, 'x');
    ASSERT_EQ(DosWrite(hf, text.data(), static_cast<ULONG>(text.size()), &done), NO_ERROR);
    EXPECT_EQ(done, text.size());
    EXPECT_EQ(DosResetBuffer(hf), NO_ERROR);
    ASSERT_EQ(DosClose(hf), NO_ERROR);
    // The variable still holds the number of the handle just closed.
    EXPECT_EQ(DosResetBuffer(hf), ERROR_INVALID_HANDLE) << "closed";

    ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_FAIL_ON_ERROR,
                      nullptr),
              NO_ERROR);
    // Twice the size of the file: asking for 20000 bytes succeeds with 10000, so a short read is
    // told by the count and not by an error.
    std::string back(20000, '\0');
    ASSERT_EQ(DosRead(hf, back.data(), static_cast<ULONG>(back.size()), &done), NO_ERROR);
    EXPECT_EQ(done, text.size());
    EXPECT_EQ(back.substr(0, done), text);
    // The first read left the position at the end, where a read succeeds with a count of 0.
    ASSERT_EQ(DosRead(hf, back.data(), 10, &done), NO_ERROR);
    EXPECT_EQ(done, 0u) << "at the end";

    FILESTATUS3 info{};
    ASSERT_EQ(DosQueryFileInfo(hf, FIL_STANDARD, &info, sizeof info), NO_ERROR);
    EXPECT_EQ(info.cbFile, text.size());
    EXPECT_GE(info.cbFileAlloc, text.size());
    EXPECT_EQ(info.attrFile & FILE_DIRECTORY, 0u);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The file date counts years from 1980 and tm counts them from 1900: 2024 is 44 in one and 124
    // in the other. The month is 1 to 12 in the file date but 0 to 11 in tm.
    EXPECT_EQ(info.fdateLastWrite.year + 1980, local.tm_year + 1900);
    EXPECT_EQ(info.fdateLastWrite.month, local.tm_mon + 1);
    // One byte less than the structure needs is already refused.
    EXPECT_EQ(DosQueryFileInfo(hf, FIL_STANDARD, &info, sizeof info - 1), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryFileInfo(hf, 2, &info, sizeof info), ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosWrite(hf, "y", 1, &done), ERROR_ACCESS_DENIED) << "opened read-only";

    ASSERT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(hf, back.data(), 10, &done), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryFileInfo(hf, FIL_STANDARD, &info, sizeof info), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosClose(12345), ERROR_INVALID_HANDLE);
}

TEST(DosFile, DeleteRemovesFilesOnly) {
    dostest::TempDir dir;
    for (auto del : {DosDelete, DosForceDelete}) {
        // Written anew in each round, because the round before deleted it.
        const std::string path = dir.write("gone.txt", "x");
        EXPECT_EQ(del(path.c_str()), NO_ERROR);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(del(path.c_str()), ERROR_FILE_NOT_FOUND);
        // A directory gets a different answer from a missing file, and the check below makes sure
        // it is still there.
        EXPECT_EQ(del(dir.path().c_str()), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(std::filesystem::exists(dir.path()));
    }
}

// Nothing here can stop or restart the machine.
TEST(DosFile, TheRebootPathGoesNowhere) {
    HFILE hf = 0;
    ULONG action = 0;
    for (const char* name : {"DOS$", "dos$", "\\DEV\\DOS$"}) {
        // FAIL_IF_NEW matters here: the name must be reported as not found, not created as an
        // ordinary file.
        EXPECT_EQ(DosOpen(name, &hf, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                          OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY,
                          nullptr),
                  ERROR_FILE_NOT_FOUND)
            << name;
    }
    EXPECT_EQ(DosShutdown(0), ERROR_NOT_SUPPORTED);
    STARTDATA sd{};
    ULONG session = 0;
    PID pid = 0;
    EXPECT_EQ(DosStartSession(&sd, &session, &pid), ERROR_NOT_SUPPORTED);
    // The same request is made again below on an open file. Here the handle is what is refused,
    // there the category, so a bad handle is reported ahead of a bad category.
    EXPECT_EQ(DosDevIOCtl(999999, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_HANDLE);

    dostest::TempDir dir;
    const std::string path = dir.file("device");
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, readWrite, nullptr),
              NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(hf, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_CATEGORY);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

// Locks belong to handles: two handles of one process exclude each other as
// two processes do, shared locks go together, and a closed handle or an
// unlock lets the next one in.
TEST(DosFile, LocksBelongToTheirHandle) {
    dostest::TempDir dir;
    const std::string path = dir.file("book.lock");
    // Each call opens the same file again and gives a separate handle; the first call creates the
    // file, which stays empty.
    auto open = [&](ULONG access) {
        HFILE hf = 0;
        ULONG action = 0;
        EXPECT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                          access | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR);
        return hf;
    };
    const FILELOCK first{0, 1};
    // Bytes 100 to 109, past the end of the empty file: a range can be locked without data in it.
    const FILELOCK beyond{100, 10};
    HFILE a = open(OPEN_ACCESS_READWRITE);
    HFILE b = open(OPEN_ACCESS_READWRITE);
    HFILE reader = open(OPEN_ACCESS_READONLY);

    ASSERT_EQ(DosSetFileLocks(a, nullptr, &first, 0, 0), NO_ERROR);
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 0, 0), ERROR_LOCK_VIOLATION);
    // A shared request does not get past an exclusive lock either, and the 50 ms wait ends in the
    // same error.
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 50, DOS_LOCK_SHARED), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &beyond, 0, 0), NO_ERROR) << "another range is free";
    // Unlock and lock in one call: the unlock comes first.
    EXPECT_EQ(DosSetFileLocks(a, &first, &first, 0, DOS_LOCK_SHARED), NO_ERROR);
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 0, DOS_LOCK_SHARED), NO_ERROR);
    // An exclusive lock needs a handle opened for writing. The shared locks held by the others are
    // not what is reported.
    EXPECT_EQ(DosSetFileLocks(reader, nullptr, &first, 0, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosSetFileLocks(b, &first, nullptr, 0, 0), NO_ERROR);
    EXPECT_EQ(DosClose(a), NO_ERROR);
    // A lock held elsewhere is waited for until it is let go.
    HFILE c = open(OPEN_ACCESS_READWRITE);
    // Succeeds at once only because both shared locks are gone, one by the unlock and one by
    // closing its handle.
    ASSERT_EQ(DosSetFileLocks(c, nullptr, &first, 0, 0), NO_ERROR);
    std::thread closer([c] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(DosClose(c), NO_ERROR);
    });
    // Allows up to 10 seconds, but the other thread closes the holder after about 50 ms, so the
    // wait normally ends early.
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 10000, 0), NO_ERROR);
    closer.join();

    // An empty range and a negative offset are refused as parameters, on a handle that is itself
    // valid.
    const FILELOCK empty{0, 0};
    const FILELOCK negative{-1, 1};
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &empty, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFileLocks(b, &negative, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 0, 0x8), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosClose(b), NO_ERROR);
    EXPECT_EQ(DosClose(reader), NO_ERROR);
    EXPECT_EQ(DosSetFileLocks(b, nullptr, &first, 0, 0), ERROR_INVALID_HANDLE);
}
