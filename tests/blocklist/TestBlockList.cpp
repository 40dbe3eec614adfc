// The block list file as users, other programs and damaged disks leave it:
// which calls its entries block, lines that are none, a huge file, another
// program's change, and changes that fail.

#include "blocklist/BlockList.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class BlockListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ringtrak-blocklist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "RINGTRAK.BLK").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& content) const {
        std::ofstream(file, std::ios::binary) << content;
    }
    // As another program saves it: a new file renamed into place.
    void replace(const std::string& content) const {
        const fs::path other = dir / "other.tmp";
        std::ofstream(other, std::ios::binary) << content;
        fs::rename(other, file);
    }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() != file && e.path().string() != file + BlockList::LOCK_FILE_SUFFIX) {
                out.push_back(e.path());
            }
        }
        return out;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& line : lines) {
            all += line + "\n";
        }
        return all;
    }

    fs::path dir;
    std::string file;
};

TEST_F(BlockListTest, EntriesBlockTheCallsTheyName) {
    write("0301234567;Ex partner\r\n"
          "+4930555000\n"
          "+4990*;Premium lines\n"
          "0900*\n"
          "4930*\n"
          "0190*\n"
          "01905*;inside another\n"
          "  0 30 / 99-88 (77)  ;  written as people write it  \n"
          "*31#0301112222\n"
          "# a comment, and an empty line\n"
          "\n"
          "12;34;a note may hold ;\n");
    BlockList list(file);
    list.load();
    EXPECT_EQ(list.size(), 10u);
    EXPECT_TRUE(list.news().empty());

    struct Case {
        const char* what;
        const char* number;
        const char* e164;
        const char* entry; // the entry that blocks it; null: none
        const char* note = "";
    } cases[] = {
        {"an exact number", "0301234567", "", "0301234567", "Ex partner"},
        {"one digit more is another number", "03012345678", "", nullptr},
        {"one digit less too", "030123456", "", nullptr},
        {"an E.164 entry, by the call's form", "030555000", "+4930555000", "+4930555000"},
        {"an E.164 entry, delivered so", "+4930555000", "+4930555000", "+4930555000"},
        {"no form, no match of an E.164 entry", "030555000", "", nullptr},
        {"a + prefix, by the call's form", "0901234", "+49901234", "+4990*", "Premium lines"},
        {"a + prefix matches its own digits", "+4990", "+4990", "+4990*", "Premium lines"},
        {"a + prefix ignores the number as delivered", "+4990", "", nullptr},
        {"a national prefix, before a + one", "09001234567", "+499001234567", "0900*"},
        {"a national prefix, without a form", "09001234567", "", "0900*"},
        {"a prefix without + ignores the form", "0301234", "+49301234", nullptr},
        {"a prefix without + by the number", "49301234", "", "4930*"},
        {"a prefix beside one inside it", "01909", "", "0190*"},
        {"a prefix inside another", "019051", "", "0190*"},
        {"the writing of an entry is dropped", "030998877", "", "030998877",
         "written as people write it"},
        {"a service code inside a number", "*31#0301112222", "", "*31#0301112222"},
        {"the note is all after the first ;", "12", "", "12", "34;a note may hold ;"},
        {"an anonymous call", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<BlockList::Entry> found = list.match(c.number, c.e164);
        EXPECT_EQ(list.blocked(c.number, c.e164), c.entry != nullptr);
        ASSERT_EQ(found.has_value(), c.entry != nullptr);
        if (found) {
            EXPECT_EQ(found->text(), c.entry);
            EXPECT_EQ(found->note, c.note);
        }
    }
}

// With the user's plan an exact entry in any writing blocks the caller the
// line delivers in another.
TEST_F(BlockListTest, APlanGivesExactEntriesTheirE164Form) {
    write("030 1234567\n");
    BlockList list(file);
    list.load();
    EXPECT_FALSE(list.blocked("301234567", "+49301234567"));
    list.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    EXPECT_TRUE(list.blocked("301234567", "+49301234567"));
    list.setNumberPlan(nullptr);
    EXPECT_FALSE(list.blocked("301234567", "+49301234567"));
}

TEST_F(BlockListTest, LinesThatAreNoEntriesAreSkippedAndSaidOnce) {
    const std::string longLine(BlockList::MAX_LINE + 1, '1');
    write("abc;letters\n"
          "0301111111\n"
          "+49+30;a second +\n"
          "*;would block every call\n"
          "+*\n"
          "0302\x01"
          "22\n" +
          longLine + "\n" +
          std::string("0303\0"
                      "33\n",
                      8) +
          "0304444444;kept\n");
    BlockList list(file);
    list.load();
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.blocked("0301111111", ""));
    EXPECT_TRUE(list.blocked("0304444444", ""));
    EXPECT_FALSE(list.blocked(longLine, ""));
    const std::string said = joined(list.news());
    EXPECT_NE(said.find("7 lines are no numbers nor prefixes"), std::string::npos) << said;
    EXPECT_NE(said.find("line 1: \"abc;letters\""), std::string::npos) << said;

    // Read again after another change: only the new damage is news.
    replace(read() + "0305555555\nnonsense\n");
    ASSERT_TRUE(list.refresh());
    EXPECT_TRUE(list.blocked("0305555555", ""));
    const std::vector<std::string> again = list.news();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("line 11 is no number nor prefix and is skipped: \"nonsense\""),
              std::string::npos)
        << again[0];
}

// A huge file costs bounded memory and time: the entries beyond the bound
// block nothing and are said, and a change keeps every line of the file.
TEST_F(BlockListTest, AHugeFileIsBoundedAndAChangeKeepsAllOfIt) {
    std::string content;
    const std::size_t count = BlockList::MAX_ENTRIES + 5000;
    for (std::size_t i = 0; i < count; ++i) {
        content += std::to_string(10000000 + i) + ";note\n";
    }
    write(content);
    BlockList list(file);
    list.load();
    EXPECT_EQ(list.size(), BlockList::MAX_ENTRIES);
    EXPECT_TRUE(list.blocked(std::to_string(10000000 + BlockList::MAX_ENTRIES - 1), ""));
    EXPECT_FALSE(list.blocked(std::to_string(10000000 + BlockList::MAX_ENTRIES), ""));
    const std::string said = joined(list.news());
    EXPECT_NE(said.find("too large: only its first 100000 entries"), std::string::npos) << said;

    // A new entry goes first, where it counts.
    ASSERT_EQ(list.block("0309999999"), NO_ERROR);
    EXPECT_EQ(read(), "0309999999\n" + content);
    EXPECT_TRUE(list.blocked("0309999999", ""));

    // A list that is full, not beyond: nothing to say.
    content.clear();
    for (std::size_t i = 0; i < BlockList::MAX_ENTRIES; ++i) {
        content += std::to_string(20000000 + i) + "\n";
    }
    write(content + "# the end\n\n");
    list.load();
    EXPECT_EQ(list.size(), BlockList::MAX_ENTRIES);
    EXPECT_TRUE(list.news().empty());

    // A line of megabytes is one damaged line; what follows it counts.
    std::string longLine(3u << 20, '7');
    write(longLine + "\n0301234567\n");
    list.load();
    EXPECT_TRUE(list.blocked("0301234567", ""));
    EXPECT_EQ(list.size(), 1u);
    // Past the bytes' bound nothing is taken, however few entries came.
    write(std::string(BlockList::MAX_BYTES + 10, '\n') + "0301234567\n");
    list.load();
    EXPECT_FALSE(list.blocked("0301234567", ""));
}

TEST_F(BlockListTest, AnotherProgramsChangeIsReadAtTheNextRefresh) {
    BlockList list(file);
    list.load();
    EXPECT_FALSE(list.refresh()) << "no file, as before";
    replace("0301234567\n");
    ASSERT_TRUE(list.refresh());
    EXPECT_TRUE(list.blocked("0301234567", ""));
    EXPECT_FALSE(list.refresh());

    // Written in place, to the same size: the time tells.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write("0307654321\n");
    ASSERT_TRUE(list.refresh());
    EXPECT_FALSE(list.blocked("0301234567", ""));
    EXPECT_TRUE(list.blocked("0307654321", ""));

    fs::remove(file);
    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.size(), 0u);
}

TEST_F(BlockListTest, BlockAndUnblockChangeOnlyTheirOwnLines) {
    write("# mine\r\n0301111111;first\r\nnot an entry\r\n+4990*\r\n0301111111;twice");
    BlockList list(file);
    list.load();

    // A new entry at the end; the line without an end gets one first.
    ASSERT_EQ(list.block("+49 30 222 22 22", "Pest\ncontrol"), NO_ERROR);
    EXPECT_EQ(read(), "# mine\r\n0301111111;first\r\nnot an entry\r\n+4990*\r\n0301111111;twice\n"
                      "+49302222222;Pest?control\n");
    EXPECT_TRUE(list.blocked("", "+49302222222"));

    // An entry blocked again gets its new note, once.
    ASSERT_EQ(list.block("0301111111", "new note"), NO_ERROR);
    EXPECT_EQ(read(), "# mine\r\nnot an entry\r\n+4990*\r\n+49302222222;Pest?control\n"
                      "0301111111;new note\n");
    EXPECT_EQ(list.match("0301111111", "")->note, "new note");

    // A prefix and the number of its digits are two entries.
    ASSERT_EQ(list.unblock("+4990"), NO_ERROR);
    EXPECT_TRUE(list.blocked("", "+49901"));
    ASSERT_EQ(list.unblock("+4990*"), NO_ERROR);
    EXPECT_FALSE(list.blocked("", "+49901"));
    ASSERT_EQ(list.unblock("0301111111"), NO_ERROR);
    EXPECT_EQ(read(), "# mine\r\nnot an entry\r\n+49302222222;Pest?control\n");

    for (const char* refused : {"", "abc", "*", "+", "12+3", "030;1"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(list.block(refused, "x"), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(read(), "# mine\r\nnot an entry\r\n+49302222222;Pest?control\n");
    EXPECT_TRUE(leftovers().empty());

    // A list that had no file makes one.
    BlockList fresh((dir / "new.BLK").string());
    fresh.load();
    ASSERT_EQ(fresh.block("0900*", ""), NO_ERROR);
    EXPECT_TRUE(fresh.blocked("0900123", ""));
}

// The monitor looks calls up while the main thread changes and reads the
// list: every lookup sees one whole version, never none.
TEST_F(BlockListTest, LookupsOnAnotherThreadSeeEveryVersionWhole) {
    write("0301111111;always\n");
    BlockList list(file);
    list.load();
    std::atomic<bool> done{false};
    std::atomic<long> missed{0}, looked{0};
    std::thread monitor([&] {
        while (!done) {
            if (!list.blocked("0301111111", "")) {
                ++missed;
            }
            ++looked;
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(list.block("0302222222", std::to_string(i)), NO_ERROR);
        list.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
        ASSERT_EQ(list.unblock("0302222222"), NO_ERROR);
        list.load();
    }
    done = true;
    monitor.join();
    EXPECT_EQ(missed, 0);
    EXPECT_GT(looked, 0);
}

// A change that cannot be written, or has to wait too long for another
// program's, leaves the old file as it was.
TEST_F(BlockListTest, AFailedChangeKeepsTheOldFile) {
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += std::to_string(30000000 + i) + ";an old entry\n";
    }
    write(content);
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        BlockList list(file);
        list.load();
        const APIRET rc = list.block("0301234567");
        _exit(rc == NO_ERROR ? 1 : list.blocked("0301234567", "") ? 2 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(), content);
    EXPECT_TRUE(leftovers().empty());

    BlockList list(file);
    list.load();
    list.setLockWait(200);
    HFILE other = 0;
    ULONG action = 0;
    const std::string lock = file + BlockList::LOCK_FILE_SUFFIX;
    ASSERT_EQ(DosOpen(lock.c_str(), &other, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    const FILELOCK whole{0, 1};
    ASSERT_EQ(DosSetFileLocks(other, nullptr, &whole, 0, 0), NO_ERROR);
    EXPECT_EQ(list.block("0301234567"), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(read(), content);
    ASSERT_EQ(DosClose(other), NO_ERROR);
    ASSERT_EQ(list.block("0301234567"), NO_ERROR);
    EXPECT_EQ(read(), content + "0301234567\n");

    // A folder where the file should be is never replaced.
    BlockList intoFolder(dir.string());
    EXPECT_NE(intoFolder.block("0301234567"), NO_ERROR);
    EXPECT_TRUE(fs::is_directory(dir));
}

} // namespace
