// Numbers as people write them: a phone book kept in any common writing
// recognises the line's numbers by their E.164 form, Last Calls show the
// number to dial back for the user's country, and contacts imported from the
// command line reach a program that is running.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long LAST_LIST = 401;
constexpr unsigned long LAST_DETAILS = 405;

class Numbers : public ::testing::Test {
protected:
    void start() {
        program.writeSettings({{{"NUMBERS", "COUNTRY"}, "DE"}, {{"NUMBERS", "AREACODE"}, "30"}});
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }
    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }
    void ring(const std::string& number, const std::string& type) {
        SimRun run = program.sim().sim({"ring", number, "--type", type, "--eaz", "1"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    std::string details(const std::string& dialog, int row) {
        program.control("dblclick " + dialog + " " + std::to_string(LAST_LIST) + " " +
                        std::to_string(row));
        std::string shown;
        E2eProgram::waitUntil([&] {
            shown = program.control("text " + dialog + " " + std::to_string(LAST_DETAILS));
            return shown.find("called from") != std::string::npos;
        });
        return shown;
    }
    // `ringtrak --import FILE` in the program's folder, as a user runs it.
    int import(const std::string& file, std::string& out) {
        const std::string outFile = program.path("import.out");
        const std::string command = "cd '" + program.dir() + "' && HOME='" + program.dir() +
                                    "' ./ringtrak --import '" + file + "' >'" + outFile + "' 2>&1";
        const int status = std::system(command.c_str());
        out = program.readFile("import.out").value_or("");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    E2eProgram program;
};

} // namespace

TEST_F(Numbers, AnEntryInAnyWritingKnowsTheLinesNationalNumberAndDetailsShowTheDialBack) {
    program.writeFile("RINGTRAK.PBK", "+49 30 1234567;Office\r\n");
    start();
    ring("301234567", "a1");   // national type: no trunk prefix
    ring("12025550123", "91"); // international, not in the book
    ring("1234567", "c1");     // a subscriber number of the user's own area
    // After the started line and the line's state.
    std::vector<std::string> lines = program.waitForLogLines(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(e2eUnstamped(lines[2]), "Office calling EAZ/MSN 1");
    // The call line keeps the digits as the line delivered them.
    EXPECT_EQ(e2eUnstamped(lines[3]), "12025550123 calling EAZ/MSN 1");
    EXPECT_EQ(e2eUnstamped(lines[4]), "Office calling EAZ/MSN 1");

    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> found = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(found.size(), 1u);
    const std::string dialog = std::to_string(found[0]);
    EXPECT_EQ(details(dialog, 0), "\"Office called from 030 1234567: ringing\"");
    EXPECT_EQ(details(dialog, 1), "\"12025550123 called from 00 1 202-555-0123: ringing\"");
}

TEST_F(Numbers, ContactsImportedWhileTheProgramRunsAreRecognisedAndKept) {
    program.writeFile("RINGTRAK.PBK", "0401111111;Hamburg\r\n");
    program.writeFile("contacts.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Imported Office\r\n"
                      "TEL;TYPE=WORK:030 1234567\r\nTEL:0401111111\r\nEND:VCARD\r\n");
    program.writeFile("damaged.csv", "number,name\r\n0307654321,\"Never ends\r\n");
    start();

    std::string out;
    EXPECT_EQ(import(program.path("damaged.csv"), out), 1);
    EXPECT_NE(out.find("line 2: a quoted field does not end; nothing was imported"),
              std::string::npos)
        << out;
    ASSERT_EQ(import(program.path("contacts.vcf"), out), 0) << out;
    EXPECT_NE(out.find("added   +49301234567  Imported Office"), std::string::npos) << out;
    EXPECT_NE(out.find("skipped 0401111111  Imported Office: already in the phone book"),
              std::string::npos)
        << out;

    // The running program notices the changed file without a restart: a
    // call rung now and then is soon recognised.
    std::string last;
    size_t expected = program.waitForLogLines(1).size();
    for (int attempt = 0; attempt < 30 && last != "Imported Office calling EAZ/MSN 1"; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ring("301234567", "a1");
        std::vector<std::string> lines = program.waitForLogLines(++expected);
        ASSERT_EQ(lines.size(), expected);
        last = e2eUnstamped(lines.back());
    }
    EXPECT_EQ(last, "Imported Office calling EAZ/MSN 1");

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""),
              "0401111111;Hamburg\r\n+49301234567;Imported Office\r\n");
}
