// Contacts imported from the command line: two imports at once keep every
// entry of both, and a contact's name cannot put control characters into
// the log, the window or the call history.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the real command-line importer as child processes against a phone book in the test's own
// folder and compares the book with what it must then hold. startImport() forks and returns at
// once, and exitCode() waits for that child, so a test can have two imports in flight or hold a
// lock while one waits. The book and the captured output are final only after exitCode() has
// returned. The window program is started only where the log and the call history are checked too.
constexpr unsigned long CMD_CLOSE = 1006;

class Import : public ::testing::Test {
protected:
    // The expected books depend on this setting: with DE, an imported 0301234567 is stored as
    // +49301234567, while entries already in the book keep their form.
    void SetUp() override { program.writeSettings({{{"NUMBERS", "COUNTRY"}, "DE"}}); }
    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    // `ringtrak --import FILE` in the program's folder, started and left to
    // run; its output goes to FILE.out.
    pid_t startImport(const std::string& file) {
        const std::string ringtrak = program.path(program.besideProgram("ringtrak"));
        const std::string out = program.path(file + ".out");
        const std::string dir = program.dir();
        const pid_t child = fork();
        if (child == 0) {
            // O_TRUNC empties the capture at each start, so "300 added" left over from an earlier
            // round cannot satisfy the check of a later one.
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || chdir(dir.c_str()) != 0) {
                // The child is a copy of the test process, so it must leave with _exit: a return
                // would run the remaining tests a second time. 127 is not the expected 0, so a
                // failed setup shows up as a failed import.
                _exit(127);
            }
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("HOME", (dir + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
            execl(ringtrak.c_str(), ringtrak.c_str(), "--import", program.path(file).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    }
    static int exitCode(pid_t child) {
        int status = 0;
        // A failed fork gives -1, and waitpid(-1) would wait for any child at all, so that case is
        // turned away first. A child ended by a signal also yields -1, so a crash never passes for
        // exit code 0.
        if (child <= 0 || waitpid(child, &status, 0) != child) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The numbers of the book's lines.
    std::multiset<std::string> bookNumbers() const {
        // A multiset counts a number that stands twice as two, so a doubled entry is noticed as
        // well as a lost one. Sorting also makes it irrelevant which import wrote first.
        std::multiset<std::string> numbers;
        std::istringstream in(program.readFile("RINGTRAK.PBK").value_or(""));
        for (std::string line; std::getline(in, line);) {
            numbers.insert(line.substr(0, line.find(';')));
        }
        return numbers;
    }

    E2eProgram program;
};

} // namespace

// A book of 1,000 entries and two imports of 300 each, run together, round
// after round: both say they added their 300, and the book keeps them all.
TEST_F(Import, TwoImportsAtOnceKeepEveryEntryOfBoth) {
    constexpr int BOOK = 1000, EACH = 300, ROUNDS = 12;
    std::string book;
    std::multiset<std::string> expected;
    for (int i = 0; i < BOOK; ++i) {
        const std::string number = "+4930" + std::to_string(1000000 + i);
        book += number + ";Book " + std::to_string(i) + "\r\n";
        expected.insert(number);
    }
    std::string csv[2] = {"number,name\n", "number,name\n"};
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < EACH; ++i) {
            // Side 0 gets +49401100000 to +49401100299, side 1 +49402100000 to +49402100299, and
            // the book's own numbers begin with +4930. None overlap, so neither import has a
            // duplicate to skip and each round must end with 1,600 entries.
            const std::string number =
                "+4940" + std::to_string(side + 1) + std::to_string(100000 + i);
            csv[side] +=
                number + ",Import " + std::to_string(side) + "/" + std::to_string(i) + "\n";
            expected.insert(number);
        }
        program.writeFile("side" + std::to_string(side) + ".csv", csv[side]);
    }
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        program.writeFile("RINGTRAK.PBK", book);
        // Both are started before either is waited for; waiting in between would run them one
        // after the other and test nothing.
        const pid_t first = startImport("side0.csv");
        const pid_t second = startImport("side1.csv");
        EXPECT_EQ(exitCode(first), 0) << program.readFile("side0.csv.out").value_or("");
        EXPECT_EQ(exitCode(second), 0) << program.readFile("side1.csv.out").value_or("");
        for (const char* out : {"side0.csv.out", "side1.csv.out"}) {
            EXPECT_NE(program.readFile(out).value_or("").find("300 added, 0 skipped"),
                      std::string::npos)
                << program.readFile(out).value_or("");
        }
        const std::multiset<std::string> numbers = bookNumbers();
        ASSERT_EQ(numbers.size(), expected.size());
        ASSERT_EQ(numbers, expected);
    }
}

// An import waits while another program saves the book (and so holds the
// lock beside it), then adds its entries to what that one wrote.
TEST_F(Import, WaitsForAnotherProgramsSaveAndKeepsWhatItWrote) {
    program.writeFile("RINGTRAK.PBK", "0401111111;Hamburg\r\n");
    program.writeFile("one.csv", "number,name\n+49301234567,Office\n");
    // An F_OFD lock belongs to the open file, not to the process, and fork copies the descriptor.
    // Without O_CLOEXEC the import would itself keep the lock alive after close(fd) below and wait
    // on itself.
    const int fd =
        open(program.path("RINGTRAK.PBK.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The zeroed fields matter: l_start 0 with l_len 1 locks the first byte alone, and F_OFD
    // commands demand an l_pid of 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    const pid_t import = startImport("one.csv");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    // With WNOHANG, 0 means the child is still running. An import that ignored the lock would have
    // had half a second to finish, and its process id would come back instead.
    EXPECT_EQ(waitpid(import, &status, WNOHANG), 0) << "the import did not wait";
    // Written while the lock is still held. An import that had read the book before it got the
    // lock would write back a copy without the second entry.
    program.writeFile("RINGTRAK.PBK", "0401111111;Hamburg\r\n0402222222;Written meanwhile\r\n");
    close(fd);
    EXPECT_EQ(exitCode(import), 0) << program.readFile("one.csv.out").value_or("");
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""),
              "0401111111;Hamburg\r\n0402222222;Written meanwhile\r\n+49301234567;Office\r\n");
}

// A name with an ESC sequence and other control characters is imported
// with '?' in their place, and so reaches the import's own output, the log
// line of a call, the window and `ringtrak --history --csv`.
TEST_F(Import, ANameWithControlCharactersReachesNoOutputAsItWasWritten) {
    // The literal is split before "Corp" because a hex escape takes every hex digit after it, and
    // \x07C would swallow the C.
    program.writeFile("evil.csv", "number,name\n"
                                  "0301234567,\"\x1b[31mEvil\x1b[0m \x1b]0;title\x07"
                                  "Corp\x01\"\n");
    program.writeFile("evil.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gre\x01ta \x1b[2J\r\n"
                                  "TEL:0307654321\r\nEND:VCARD\r\n");
    const std::string evil = "?[31mEvil?[0m ?]0;title?Corp?";
    const std::string greta = "Gre?ta ?[2J";
    for (const char* file : {"evil.csv", "evil.vcf"}) {
        ASSERT_EQ(exitCode(startImport(file)), 0);
        const std::string out = program.readFile(std::string(file) + ".out").value_or("");
        EXPECT_EQ(out.find_first_of("\x1b\x01\x07"), std::string::npos) << out;
    }
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""),
              "+49301234567;" + evil + "\r\n+49307654321;" + greta + "\r\n");

    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    for (const char* number : {"0301234567", "0307654321"}) {
        ASSERT_EQ(program.sim().sim({"ring", number, "--eaz", "1"}).exitCode, 0);
    }
    const std::vector<std::string> lines = program.waitForLogLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(e2eUnstamped(lines[2]), evil + " calling EAZ/MSN 1");
    EXPECT_EQ(e2eUnstamped(lines[3]), greta + " calling EAZ/MSN 1");

    const std::string dir = program.dir();
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "/home' XDG_CONFIG_HOME='" +
                                dir + "/xdg' XDG_DATA_HOME='" + dir + "/xdg' '" +
                                program.path(program.besideProgram("ringtrak")) +
                                "' --history --csv 2>/dev/null";
    std::string csv;
    // The history is asked again until the second caller appears, with csv emptied each time so
    // that only one run's output is judged.
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        csv.clear();
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) {
                csv.append(buffer, n);
            }
            pclose(p);
        }
        return csv.find(greta) != std::string::npos;
    })) << csv;
    EXPECT_NE(csv.find(evil), std::string::npos) << csv;
    EXPECT_EQ(csv.find_first_of("\x1b\x01\x07"), std::string::npos) << csv;
}
