// A phone book that cannot be written: the user is told why, the names stay
// in memory and are written once it can be, and Close does not lose them
// without asking.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <utility>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* IDENTIFY_TITLE = "Add Identification to Phonebook";
constexpr unsigned long IDENTIFY_DESCRIPTION = 102;
constexpr unsigned long CMD_CLOSE = 1006;

// The phone book's folder made unwritable and then mended. Modes stop
// everybody but root; for root the folder becomes a file for a while.
class Folder {
public:
    explicit Folder(fs::path path) : path(std::move(path)) {}
    ~Folder() {
        if (spoiled) {
            mend();
        }
    }

    void spoil() {
        spoiled = true;
        if (geteuid() != 0) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
            reason = "Access is denied.";
        } else {
            fs::rename(path, aside());
            std::ofstream(path) << "not a folder";
            reason = "The path cannot be found";
        }
    }
    void mend() {
        spoiled = false;
        if (geteuid() != 0) {
            fs::permissions(path, fs::perms::owner_all);
        } else {
            fs::remove(path);
            fs::rename(aside(), path);
        }
    }
    // The start of the system's text for the failure spoil causes.
    std::string reason;

private:
    fs::path aside() const { return path.string() + ".aside"; }
    fs::path path;
    bool spoiled = false;
};

class PhonebookSave : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(program.path("book"));
        program.writeFile("book/RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        program.writeSettings({{{"FILES", "PHONEBOOK"}, book + '\0'}});
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    // An unknown caller rings and is given a name in its dialog.
    void name(const std::string& number, const std::string& description) {
        ASSERT_EQ(program.sim().sim({"ring", number}).exitCode, 0);
        std::vector<unsigned long> dialogs = program.waitForWindows(IDENTIFY_TITLE, 1);
        ASSERT_EQ(dialogs.size(), 1u);
        std::string item = std::to_string(dialogs[0]) + " " + std::to_string(IDENTIFY_DESCRIPTION);
        program.control("type " + item + " " + description);
        program.control("key " + item + " Enter");
        ASSERT_EQ(program.waitForWindows(IDENTIFY_TITLE, 0).size(), 0u);
    }

    // Waits until `count` message boxes have been shown; the last of them.
    SimJson waitForBox(size_t count) {
        SimJson boxes;
        EXPECT_TRUE(E2eProgram::waitUntil([&] {
            boxes = program.controlJson("boxes");
            return boxes.size() >= count;
        }));
        EXPECT_EQ(boxes.size(), count);
        return boxes.size() ? boxes[boxes.size() - 1] : SimJson();
    }

    E2eProgram program;
    const std::string book = program.path("book/RINGTRAK.PBK");
    Folder folder{program.path("book")};
};

TEST_F(PhonebookSave, IsToldWhyAndCloseAsksBeforeNamesAreLost) {
    folder.spoil();
    name("0815", "Pizza");
    SimJson told = waitForBox(1);
    EXPECT_EQ(told["title"].asString(), "Phone book not saved");
    EXPECT_NE(told["text"].asString().find(book + ":\n" + folder.reason), std::string::npos)
        << told["text"].asString();
    name("4711", "Taxi");
    // Known from memory meanwhile.
    ASSERT_EQ(program.sim().sim({"ring", "0815", "--eaz", "3"}).exitCode, 0);
    std::vector<std::string> lines = program.waitForLogLines(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(e2eUnstamped(lines[4]), "Pizza calling EAZ/MSN 3");

    // Every box is answered OK here, which is not the Yes that closes.
    program.menu(CMD_CLOSE);
    SimJson asked = waitForBox(2);
    EXPECT_EQ(asked["title"].asString(), "Names not saved");
    EXPECT_EQ(asked["text"].asString().rfind("2 names could not be saved", 0), 0u)
        << asked["text"].asString();
    EXPECT_TRUE(program.running());

    // Once the folder is writable again, Close saves every name and ends.
    folder.mend();
    EXPECT_EQ(program.readFile("book/RINGTRAK.PBK").value_or(""), "0301234567;Office Berlin\r\n");
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.readFile("book/RINGTRAK.PBK").value_or(""),
              "0301234567;Office Berlin\r\n0815;Pizza\r\n4711;Taxi\r\n");
}

TEST_F(PhonebookSave, TheNextNameAfterAFailureSavesEveryOne) {
    folder.spoil();
    name("0815", "Pizza");
    waitForBox(1);
    folder.mend();
    name("4711", "Taxi");
    EXPECT_EQ(program.readFile("book/RINGTRAK.PBK").value_or(""),
              "0301234567;Office Berlin\r\n0815;Pizza\r\n4711;Taxi\r\n");
    EXPECT_EQ(program.controlJson("boxes").size(), 1u);
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

// Ended by a signal, nobody can be asked: the names are saved once more, and
// said on standard error when they still cannot be.
TEST_F(PhonebookSave, ASignalSavesTheNamesOnceMoreOrSaysTheyAreLost) {
    folder.spoil();
    name("0815", "Pizza");
    waitForBox(1);
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_NE(program.readFile("stderr.txt").value_or("").find(
                  "1 name could not be saved to the phone book " + book),
              std::string::npos)
        << program.readFile("stderr.txt").value_or("");

    folder.mend();
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    folder.spoil();
    name("4711", "Taxi");
    waitForBox(1);
    folder.mend();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(program.readFile("book/RINGTRAK.PBK").value_or(""),
              "0301234567;Office Berlin\r\n4711;Taxi\r\n");
}

} // namespace
