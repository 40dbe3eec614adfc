// The message service: the file format, inserts, the buffer limit, the
// search order, damaged files; and the message files the build ships.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using dostest::ScopedCwd;
using dostest::ScopedEnv;
using dostest::TempDir;

namespace {

// Feeds small hand-written message files to the message service and compares the code and text
// that come back, then checks the message files in the build's output directory number by number.
// Everything goes through one helper, which also watches for writes past the buffer. The first
// tests fix the file format, the inserts and the buffer limit; the later ones depend on the
// current directory and DPATH, which scoped objects set and put back.
struct Result {
    APIRET rc;
    std::string text;
};

Result fetch(const std::string& file, ULONG number, const std::vector<const char*>& inserts = {},
             ULONG cb = 512) {
    // One byte more than the service is told about. It must still be '#' afterwards, which shows a
    // write just past the limit, and it gives a valid buffer even when cb is 0.
    std::vector<char> buf(cb + 1, '#');
    ULONG got = 0;
    APIRET rc = DosGetMessage(inserts.data(), static_cast<ULONG>(inserts.size()), buf.data(), cb,
                              number, file.c_str(), &got);
    EXPECT_EQ(buf[cb], '#') << "written past the buffer";
    // The text is taken by the returned length and not up to a NUL, so a completely filled buffer
    // is read correctly. The length starts at 0 in case the call leaves it alone.
    return {rc, std::string(buf.data(), got)};
}

} // namespace

TEST(DosMessage, FormatAndInserts) {
    struct Case {
        const char* what;
        std::string file;
        ULONG number;
        // Inserts are put in during a single pass: \"%1%2\" with \"%2\" and \"x\" gives \"%2x\",
        // as the inserted \"%2\" is not replaced in turn. A null pointer counts as empty text,
        // while a placeholder beyond the count stays as written. Ten inserts are too many.
        std::vector<const char*> inserts;
        APIRET rc;
        // Compared only when the case expects success.
        std::string text;
    } cases[] = {
        {"inserts", ".7\nCall from %1 to %2.\n", 7, {"A", "B"}, NO_ERROR, "Call from A to B."},
        {"placeholders without insert stay",
         ".7\n%1 and %2, %0 and 100%\n",
         7,
         {"A"},
         NO_ERROR,
         "A and %2, %0 and 100%"},
        {"a null insert is no text", ".7\n[%1]\n", 7, {nullptr}, NO_ERROR, "[]"},
        {"inserts are not scanned again", ".7\n%1%2\n", 7, {"%2", "x"}, NO_ERROR, "%2x"},
        {"comments and several lines",
         "about this file\n.7\nline one\nline two\n.8\nx",
         7,
         {},
         NO_ERROR,
         "line one\nline two"},
        {"an empty last line is a line end",
         ".7\nends with\n\n.8\n",
         7,
         {},
         NO_ERROR,
         "ends with\n"},
        {"CR LF as in the file but the last",
         ".7\r\none\r\ntwo\r\n.8\r\nx",
         7,
         {},
         NO_ERROR,
         "one\r\ntwo"},
        {"a lone CR stays", ".7\na\rb\n", 7, {}, NO_ERROR, "a\rb"},
        {"two full stops make one", ".7\n..5 files\n...\n", 7, {}, NO_ERROR, ".5 files\n.."},
        {"no line end at the end of the file", ".6\nx\n.7\nend", 7, {}, NO_ERROR, "end"},
        {"empty message", ".7\n.8\nx\n", 7, {}, NO_ERROR, ""},
        {"blanks after the number", ".7  \r\ntext\n", 7, {}, NO_ERROR, "text"},
        {"damaged headers end a message and start a lost one",
         ".6\nsix\n.\nlost\n.x1\nlost too\n.99999999999\nlost\n.7\nseven\n",
         6,
         {},
         NO_ERROR,
         "six"},
        {"the message after damaged headers",
         ".6\nsix\n.\nlost\n.x1\nlost\n.7\nseven\n",
         7,
         {},
         NO_ERROR,
         "seven"},
        {"number not in the file", ".7\nx\n", 8, {}, ERROR_MR_MID_NOT_FOUND, ""},
        {"a number given twice", ".7\na\n.7\nb\n.8\nc\n", 7, {}, ERROR_MR_INV_MSGF_FORMAT, ""},
        {"the others of that file", ".7\na\n.7\nb\n.8\nc\n", 8, {}, NO_ERROR, "c"},
        {"no header at all", "just text\n", 7, {}, ERROR_MR_INV_MSGF_FORMAT, ""},
        {"empty file", "", 7, {}, ERROR_MR_INV_MSGF_FORMAT, ""},
        {"a NUL byte", std::string(".7\na\0b\n", 7), 7, {}, ERROR_MR_INV_MSGF_FORMAT, ""},
        {"ten inserts", ".7\nx\n", 7, std::vector<const char*>(10, "i"), ERROR_MR_INV_IVCOUNT, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Each case overwrites the same path, so a fetch has to see the new contents and not those
        // of the case before.
        const std::string path = dir.write("TEST.MSG", c.file);
        Result r = fetch(path, c.number, c.inserts);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(r.text, c.text) << c.what;
        }
    }
}

TEST(DosMessage, TheBufferLimitIsExact) {
    TempDir dir;
    const std::string path = dir.write("TEST.MSG", ".1\nAB%1\n");
    // With the two letters \"AB\" in front, 510 characters make exactly 512.
    const std::string fill(510, 'x');

    // The limit counts text only: 512 characters fit in 512 bytes, with no room set aside for a
    // closing NUL.
    Result exact = fetch(path, 1, {fill.c_str()}, 512);
    EXPECT_EQ(exact.rc, NO_ERROR);
    EXPECT_EQ(exact.text, "AB" + fill);

    const std::string over = fill + "y";
    Result tooLong = fetch(path, 1, {over.c_str()}, 512);
    EXPECT_EQ(tooLong.rc, ERROR_MR_MSG_TOO_LONG);
    // One character too many, 513 in all, is an error, yet the buffer still holds the first 512.
    EXPECT_EQ(tooLong.text, ("AB" + over).substr(0, 512));

    EXPECT_EQ(fetch(path, 1, {"z"}, 0).rc, ERROR_MR_MSG_TOO_LONG);
}

TEST(DosMessage, MissingFiles) {
    TempDir dir;
    EXPECT_EQ(fetch(dir.file("NONE.MSG"), 1).rc, ERROR_FILE_NOT_FOUND);
    ScopedCwd cwd(dir.path());
    // Both the current directory and DPATH point to a real directory without the file, so the bare
    // name fails after a search and not for want of places to look.
    ScopedEnv dpath("DPATH", dir.path());
    EXPECT_EQ(fetch("NONE.MSG", 1).rc, ERROR_FILE_NOT_FOUND);
    // An empty name is refused as a parameter and is not reported as a missing file.
    EXPECT_EQ(fetch("", 1).rc, ERROR_INVALID_PARAMETER);
}

// A bare name is looked for beside the program, then in DPATH, then in the
// current directory. DOSTEST.MSG beside the test program says "program
// directory".
TEST(DosMessage, SearchOrder) {
    TempDir dpathDir, cwdDir;
    // Each file says where it lies, and a name is also put in the places searched later. The text
    // that comes back therefore shows which place won.
    for (const char* name : {"DOSTEST.MSG", "DPATHONLY.MSG"})
        dpathDir.write(name, ".1\ndpath\n");
    for (const char* name : {"DOSTEST.MSG", "DPATHONLY.MSG", "CWDONLY.MSG"})
        cwdDir.write(name, ".1\ncwd\n");
    // A directory that does not exist and an empty entry stand before the real one, and neither
    // may stop the search. The empty entry must not mean the current directory either:
    // DPATHONLY.MSG lies there too and would then give \"cwd\".
    ScopedEnv dpath("DPATH", "/nonexistent::" + dpathDir.path());
    ScopedCwd cwd(cwdDir.path());
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"DOSTEST.MSG", "program directory"},
        {"DPATHONLY.MSG", "dpath"},
        {"CWDONLY.MSG", "cwd"},
        {"./DOSTEST.MSG", "cwd"},
    };
    // The last case has a directory part, so it is taken as a path from the current directory and
    // not searched for, although the same name lies beside the program.
    for (const Case& c : cases) {
        Result r = fetch(c.file, 1);
        EXPECT_EQ(r.rc, NO_ERROR) << c.file;
        EXPECT_EQ(r.text, c.text) << c.file;
    }
}

TEST(DosMessage, TheLibraryMessageFileHasEveryNumber) {
    const std::string file = std::string(DOS_BIN_DIR) + "/RINGTRAK.MSG";
    std::vector<ULONG> numbers = {20,  21,  22,  100, 101, 130, 131, 132, 133, 134, 137, 138, 153,
                                  158, 160, 180, 181, 182, 190, 196, 201, 202, 203, 204, 205};
    // These carry an insert; 195 carries two.
    std::vector<ULONG> withInsert = {50,  51,  52,  53,  54,  55,  56,  57,  125, 126,
                                     127, 191, 192, 193, 194, 195, 197, 198, 200};
    for (ULONG n : numbers) {
        Result r = fetch(file, n);
        EXPECT_EQ(r.rc, NO_ERROR) << n;
        EXPECT_FALSE(r.text.empty()) << n;
        // No inserts are passed, so a placeholder in one of these messages would stay in the text
        // and be found by its percent sign.
        EXPECT_EQ(r.text.find('%'), std::string::npos) << n << ": " << r.text;
    }
    for (ULONG n : withInsert) {
        // Two inserts are passed to all of them; one that a message has no placeholder for does no
        // harm. The percent check then shows that no placeholder was left open.
        Result r = fetch(file, n, {"<one>", "<two>"});
        EXPECT_EQ(r.rc, NO_ERROR) << n;
        EXPECT_NE(r.text.find("<one>"), std::string::npos) << n << ": " << r.text;
        EXPECT_EQ(r.text.find('%'), std::string::npos) << n << ": " << r.text;
    }
    // In 195 the second insert follows the first directly, so a line end as the first puts the
    // second at the start of a new line.
    EXPECT_NE(fetch(file, 195, {"\n", "<two>"}).text.find("\n<two>"), std::string::npos);
}

TEST(DosMessage, EveryReturnCodeHasASystemText) {
    const std::string file = std::string(DOS_BIN_DIR) + "/OSO001.MSG";
    // Kept by hand: a return code that is not listed here is not checked, so a new one has to be
    // added as well as given a text.
    const APIRET codes[] = {
        NO_ERROR,
        ERROR_FILE_NOT_FOUND,
        ERROR_PATH_NOT_FOUND,
        ERROR_TOO_MANY_OPEN_FILES,
        ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,
        ERROR_NOT_ENOUGH_MEMORY,
        ERROR_INVALID_ACCESS,
        ERROR_NOT_READY,
        ERROR_BAD_LENGTH,
        ERROR_WRITE_FAULT,
        ERROR_READ_FAULT,
        ERROR_GEN_FAILURE,
        ERROR_SHARING_VIOLATION,
        ERROR_LOCK_VIOLATION,
        ERROR_NOT_SUPPORTED,
        ERROR_FILE_EXISTS,
        ERROR_INVALID_PARAMETER,
        ERROR_INVALID_FREQUENCY,
        ERROR_OPEN_FAILED,
        ERROR_BUFFER_OVERFLOW,
        ERROR_DISK_FULL,
        ERROR_INVALID_CATEGORY,
        ERROR_INVALID_NAME,
        ERROR_INVALID_LEVEL,
        ERROR_MOD_NOT_FOUND,
        ERROR_PROC_NOT_FOUND,
        ERROR_BUSY,
        ERROR_INVALID_ORDINAL,
        ERROR_SEM_NOT_FOUND,
        ERROR_INVALID_EXE_SIGNATURE,
        ERROR_BAD_EXE_FORMAT,
        ERROR_FILENAME_EXCED_RANGE,
        ERROR_DUPLICATE_NAME,
        ERROR_THREAD_NOT_TERMINATED,
        ERROR_TOO_MANY_POSTS,
        ERROR_ALREADY_POSTED,
        ERROR_ALREADY_RESET,
        ERROR_SEM_BUSY,
        ERROR_INVALID_SCOPE,
        ERROR_INVALID_PDELTA,
        ERROR_INVALID_PCLASS,
        ERROR_INVALID_THREADID,
        ERROR_MR_MSG_TOO_LONG,
        ERROR_MR_MID_NOT_FOUND,
        ERROR_MR_INV_MSGF_FORMAT,
        ERROR_MR_INV_IVCOUNT,
        ERROR_INVALID_ADDRESS,
        ERROR_TIMEOUT,
        ERROR_RESOURCE_NOT_FOUND,
    };
    for (APIRET code : codes) {
        // The return code itself is the message number. No inserts are passed, so a text may still
        // show its placeholders; it only has to exist and not be empty.
        Result r = fetch(file, code);
        EXPECT_EQ(r.rc, NO_ERROR) << code;
        EXPECT_FALSE(r.text.empty()) << code;
    }
}
