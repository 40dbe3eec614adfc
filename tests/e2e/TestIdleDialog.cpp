// An identification dialog that nobody answers closes by itself after a
// minute and leaves the phone book as it was, whatever was typed.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

TEST(IdleDialog, ClosesAfterAMinuteWithoutTouchingThePhoneBook) {
    const std::string book = "0301234567;Office Berlin\r\n";
    E2eProgram program;
    program.writeFile("RINGTRAK.PBK", book);
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(program.sim().sim({"ring", "0815"}).exitCode, 0);

    const std::string title = "Add Identification to Phonebook";
    std::vector<unsigned long> dialogs = program.waitForWindows(title, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    program.control("type " + std::to_string(dialogs[0]) + " 102 Never confirmed");
    // The minute passes on the program's clock, not the test's.
    program.control("clock 60000");
    EXPECT_TRUE(E2eProgram::waitUntil([&] { return program.windows(title).empty(); }, 120000))
        << "the dialog is still open after two minutes";
    EXPECT_EQ(program.readFile("RINGTRAK.PBK").value_or(""), book);

    program.menu(1006);
    EXPECT_EQ(program.waitForExit(), 0);
}
