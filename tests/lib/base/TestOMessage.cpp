/*
 * Checks how messages are read from a message file, filled with inserts and handed on as text or
 * as an OVioException, and how the library-wide lookups build on that. The fixture writes
 * TEST.MSG, from which most of its tests load by number. The lookups depend on shared state:
 * libraryMessageFile names the file to search, and libraryMessage returns a reference to
 * libraryMessageText, which the next such call overwrites. The tests of the program's own message
 * files compare lookups with texts loaded directly, and are skipped when the build defines no
 * PROGRAM_MESSAGE_FILE.
 */
#include "MessageFiles.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OMessage.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_messages::MessageDir;
using testing_messages::writeMessageFile;

class OMessageTest : public MessageDir {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines below build a path in dir and write a
        // file there.
        MessageDir::SetUp();
        file = (dir / "TEST.MSG").string();
        // The tests pick these by number: 1, 2 and 6 vary the line ends, 3 and 7 the inserts, and
        // 4 and 5 lie on either side of the 512-character capacity.
        writeMessageFile(file, {
                                   {1, "ends in CR LF\r\n"},
                                   {2, "lone\rCR and lone\nLF"},
                                   {3, "A%1B%2C%3"},
                                   {4, std::string(512, 'x')},
                                   {5, std::string(513, 'y')},
                                   {6, "two\r\nlines\r\n"},
                                   {7, "%1%2%3%4%5%6%7%8%9"},
                               });
    }

    // Fetches a message and returns the error code it threw, 0 when none.
    static LONG failureOf(ULONG id, const char* fileName) {
        try {
            OMessage message(id, fileName);
        } catch (const OVioException& e) {
            // These checks do not end the function on a mismatch, so the error code still reaches
            // the caller and is compared there as well.
            EXPECT_STREQ(e.text.getText(), "Cannot load message.\n");
            EXPECT_EQ(e.severity, 1);
            return e.errorCode;
        }
        // The tests expect nonzero codes, so a load that wrongly succeeds fails the caller's
        // comparison.
        return 0;
    }

    std::string file;
};

// Only the pair CR LF becomes LF. A lone CR or LF passes through, so message 2 comes back byte for
// byte.
TEST_F(OMessageTest, LineEndsAreNormalised) {
    struct Case {
        ULONG id;
        const char* expected;
    } cases[] = {
        {1, "ends in CR LF\n"},
        {2, "lone\rCR and lone\nLF"},
        {6, "two\nlines\n"},
    };
    for (const Case& c : cases) {
        OMessage message(c.id, file.c_str());
        EXPECT_STREQ(message.getText(), c.expected);
    }
}

TEST_F(OMessageTest, InsertsStopAtTheFirstNull) {
    OMessage message;
    // The null in second place ends the list: %1 is replaced, while %2 and %3 stay in the text
    // although a third insert is given.
    EXPECT_STREQ(message.load(3, file.c_str(), "1", nullptr, "3"), "A1B%2C%3");
    EXPECT_STREQ(message.load(3, file.c_str(), "a", "b", "c"), "AaBbCc");
    EXPECT_STREQ(message.load(7, file.c_str(), "1", "2", "3", "4", "5", "6", "7", "8", "9"),
                 "123456789");
    // The length is that of the finished text: nine inserts of one character each, not the 18
    // characters of the markers.
    EXPECT_EQ(message.getMessageLength(), 9u);
}

TEST_F(OMessageTest, CapacityIsFiveHundredTwelve) {
    OMessage message(4, file.c_str());
    EXPECT_EQ(std::string(message.getText()), std::string(512, 'x'));
    EXPECT_EQ(message.getMessageLength(), 512u);
    // One character too many is an error, not a cut: message 5 throws and no shortened text is
    // delivered.
    EXPECT_EQ(failureOf(5, file.c_str()), LONG(ERROR_MR_MSG_TOO_LONG));
}

TEST_F(OMessageTest, ReloadAfterAShrunkTextStillHasFullRoom) {
    // Normalising line ends leaves an exact-size block; the next fetch must
    // not write a full-length message into it.
    OMessage message(6, file.c_str());
    // Message 6 went from 12 characters to 10 when its two CRs were dropped, and the same object
    // now has to take 512.
    message.load(4, file.c_str());
    EXPECT_EQ(std::string(message.getText()), std::string(512, 'x'));
}

TEST_F(OMessageTest, Failures) {
    try {
        // A null file name is refused with a text and a code of its own, unlike the failures that
        // failureOf checks.
        OMessage message(1, nullptr);
        FAIL() << "no exception";
    } catch (const OVioException& e) {
        EXPECT_STREQ(e.text.getText(), "No message file specified.");
        EXPECT_EQ(e.errorCode, 1);
        EXPECT_EQ(e.severity, 1);
        EXPECT_STREQ(e.location.getText(), "");
        EXPECT_EQ(e.locationNumber, 0);
    }
    // A file that lacks the message and a file that does not exist give different codes, so
    // callers can tell the two apart.
    EXPECT_EQ(failureOf(99, file.c_str()), LONG(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(failureOf(1, (dir / "MISSING.MSG").c_str()), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(OMessageTest, Streams) {
    OMessage message(3, file.c_str(), "x", "y", "z");
    std::ostringstream out;
    // The null pointer writes nothing, which leaves two bars side by side. The cast gives it the
    // type that selects the overload for OMessage pointers.
    out << message << '|' << static_cast<const OMessage*>(nullptr) << '|' << &message;
    EXPECT_EQ(out.str(), "AxByCz||AxByCz");
    EXPECT_STREQ(message.className(), "OMessage");
}

TEST_F(OMessageTest, LibraryLookups) {
    EXPECT_STREQ(libraryMessage(101).getText(), "L101");
    // The result is the shared buffer itself.
    OString& shared = libraryMessage(100);
    EXPECT_EQ(&shared, &libraryMessageText);
    EXPECT_STREQ(shared.getText(), "L100");
    EXPECT_EQ(std::string(libraryMessageWithSystemText(126, ERROR_DUPLICATE_NAME).getText()),
              withSystemText(126, ERROR_DUPLICATE_NAME));

    // A message that neither the file nor the built-in texts hold.
    try {
        libraryMessage(99);
        FAIL() << "no exception";
    } catch (const OVioException& e) {
        EXPECT_EQ(e.errorCode, LONG(ERROR_MR_MID_NOT_FOUND));
    }
}

// The numbers of a message file's messages.
std::vector<ULONG> messageNumbers(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<ULONG> ids;
    std::string line;
    while (std::getline(in, line)) {
        // A message begins on a line with a dot and a digit, such as ".100"; other lines are
        // passed over. The size test comes first so that line[1] is a character of the line.
        if (line.size() > 1 && line[0] == '.' &&
            std::isdigit(static_cast<unsigned char>(line[1]))) {
            // The conversion stops at the first character that is not a digit, so a CR kept by the
            // binary mode does no harm: ".100\r" gives 100.
            ids.push_back(ULONG(std::stoul(line.substr(1))));
        }
    }
    return ids;
}

// When the library's file is missing, damaged, not named or without the
// message, and the system's file is missing, each lookup still gives what the
// program's own files hold, inserts and all.
TEST_F(OMessageTest, WithoutItsFilesALookupGivesTheProgramsOwnTexts) {
#ifndef PROGRAM_MESSAGE_FILE
    GTEST_SKIP() << "the build makes no RINGTRAK.MSG";
#else
    const char* program = PROGRAM_MESSAGE_FILE;
    const char* programSystem = PROGRAM_SYSTEM_MESSAGE_FILE;
    // Without this file the system texts have to come from the program's own file. Removing a file
    // that is not there is no error.
    std::filesystem::remove(dir / "OSO001.MSG");
    {
        // The inner block closes the stream, so the bytes are written out before a lookup reads
        // the file.
        std::ofstream damaged(dir / "DAMAGED.MSG", std::ios::binary);
        // A NUL byte: nothing in the file can be trusted.
        damaged << ".100\nA\n.101\nC" << '\0' << "\n";
    }
    writeMessageFile(dir / "OTHER.MSG", {{1, "another message"}});
    const std::vector<ULONG> libraryIds = messageNumbers(program);
    const std::vector<ULONG> systemIds = messageNumbers(programSystem);
    // A file that cannot be read gives an empty list, and the loops below would then pass without
    // checking anything.
    ASSERT_GT(libraryIds.size(), 40u);
    ASSERT_GT(systemIds.size(), 40u);

    struct Case {
        const char* name;
        std::string file; // empty: no file named
    } cases[] = {
        {"missing", (dir / "MISSING.MSG").string()},
        {"damaged", (dir / "DAMAGED.MSG").string()},
        {"not named", ""},
        {"without the message", (dir / "OTHER.MSG").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null leaves the shared name with no text at all, which OString keeps apart from an empty
        // text.
        libraryMessageFile.setText(c.file.empty() ? nullptr : c.file.c_str());
        for (ULONG id : libraryIds) {
            SCOPED_TRACE(id);
            // The expected text is loaded straight from the program's file, so the check follows
            // that file when its wording changes.
            EXPECT_STREQ(libraryMessage(id).getText(), OMessage(id, program).getText());
            EXPECT_STREQ(fetchLibraryMessage(id, "one", "two").getText(),
                         OMessage(id, program, "one", "two").getText());
        }
    }
    for (ULONG rc : systemIds) {
        SCOPED_TRACE(rc);
        EXPECT_STREQ(fetchSystemMessage(rc, "one").getText(),
                     OMessage(rc, programSystem, "one").getText());
    }
    // libraryMessageFile still names OTHER.MSG from the last case, so message 126 must again come
    // from the program's file, with the system text as its first insert.
    OMessage systemText(ERROR_DUPLICATE_NAME, programSystem);
    EXPECT_STREQ(libraryMessageWithSystemText(126, ERROR_DUPLICATE_NAME).getText(),
                 OMessage(126, program, systemText.getText()).getText());
#endif
}

// The program's own message file must hold every message the library looks
// up. The build produces it; without the build rule there is nothing to check.
TEST(LibraryMessageFile, HoldsEveryLibraryMessage) {
#ifndef PROGRAM_MESSAGE_FILE
    GTEST_SKIP() << "the build makes no RINGTRAK.MSG";
#else
    const char* file = PROGRAM_MESSAGE_FILE;
    // The list is kept by hand: a message that the library starts to look up is checked only once
    // its number is added here.
    unsigned ids[] = {20,  21,  22,  50,  51,  52,  53,  54,  55,  56,  57,  100, 101, 125, 126,
                      127, 130, 131, 132, 133, 134, 137, 138, 153, 158, 160, 180, 181, 182, 190,
                      191, 192, 193, 194, 195, 196, 197, 198, 200, 201, 202, 203, 204, 205};
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        // Loading is the whole check, since the constructor throws when the file lacks the number.
        // The text itself is not compared.
        EXPECT_NO_THROW(OMessage(id, file, "insert"));
    }
#endif
}

} // namespace
