// The call log as a full disk and a torn file leave it: every line is there
// whole, on a line of its own, or not at all.

#include "calls/CallLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class CallLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ringtrak-calllog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "RINGTRAK.LOG").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& content) const {
        std::ofstream(file, std::ios::binary) << content;
    }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Appends in a child process whose files may grow to `limit` bytes, as
    // a disk that is full there; SIGXFSZ is ignored, so writes past the
    // limit fail as they do on a full disk. The child's result.
    BOOL appendWithin(off_t limit, const char* text) const {
        pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
            _exit(CallLog(file.c_str()).append(text) ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? TRUE : FALSE;
    }

    fs::path dir;
    std::string file;
};

TEST_F(CallLogTest, ALineThatDoesNotFitLeavesNothingBehind) {
    const std::string before = "Wed Jul  2 09:05:03 1997  Office Berlin calling EAZ/MSN 1\r\n";
    const std::string line = "Wed Jul  2 09:06:00 1997  " + std::string(300, 'x');
    struct Case {
        const char* what;
        off_t room; // bytes the file may grow by
    } cases[] = {
        {"no room at all", 0},
        {"room for a few bytes", 5},
        {"room for all but the line end", off_t(line.size())},
        {"room for all but its last byte", off_t(line.size()) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(before);
        EXPECT_FALSE(appendWithin(off_t(before.size()) + c.room, line.c_str()));
        EXPECT_EQ(read(), before);
        // Space is back: the next line stands on its own.
        EXPECT_TRUE(CallLog(file.c_str()).append("next"));
        EXPECT_EQ(read(), before + "next\r\n");
    }
    write(before);
    EXPECT_TRUE(appendWithin(off_t(before.size() + line.size()) + 2, line.c_str()))
        << "exactly enough room";
    EXPECT_EQ(read(), before + line + "\r\n");
}

TEST_F(CallLogTest, EachTextIsALineOfItsOwn) {
    struct Case {
        const char* what;
        std::string before;
        const char* text;
        std::string after;
    } cases[] = {
        {"a new file", "", "first", "first\r\n"},
        {"a torn tail from before", "one\r\nWed Jul  2 09:05:03 1997  Offi", "next",
         "one\r\nWed Jul  2 09:05:03 1997  Offi\r\nnext\r\n"},
        {"a tail torn after its CR", "one\r", "next", "one\r\nnext\r\n"},
        {"a file of other line ends", "one\n", "next", "one\nnext\r\n"},
        {"line breaks inside the text", "", "12\n34\r56\r\n", "12 34 56  \r\n"},
        {"an empty text", "one\r\n", "", "one\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (!c.before.empty()) {
            write(c.before);
        }
        EXPECT_TRUE(CallLog(file.c_str()).append(c.text));
        EXPECT_EQ(read(), c.after);
    }
    EXPECT_FALSE(CallLog((dir / "missing" / "RINGTRAK.LOG").c_str()).append("x"));
    EXPECT_FALSE(CallLog(file.c_str()).append(nullptr));
}

} // namespace
