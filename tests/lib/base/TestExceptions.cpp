/*
 * Checks the report an exception writes to standard error and the fields it carries from
 * construction to the catch site. The report tests build exceptions, call display() with std::cerr
 * redirected into a string, and compare the whole text. They share the global libraryMessageFile,
 * which the fixture points at its own files and puts back afterwards, so a test may change it
 * freely.
 */
#include "MessageFiles.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using testing_messages::MessageDir;

// Takes its message files from MessageDir, so library message 190 reads "L190" and a report can be
// compared word for word.
class ExceptionReport : public MessageDir {
protected:
    // What display() wrote to standard error.
    static std::string displayed(OException& e) {
        std::ostringstream captured;
        // std::cerr belongs to the whole process, so its buffer is swapped only around the call.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        try {
            e.display();
        } catch (...) {
            // The old buffer goes back before the exception travels on; otherwise std::cerr would
            // keep pointing at a destroyed stream.
            std::cerr.rdbuf(old);
            throw;
        }
        std::cerr.rdbuf(old);
        return captured.str();
    }
};

TEST_F(ExceptionReport, PiecesInOrder) {
    struct Case {
        const char* text;
        LONG errorCode;
        const char* location;
        LONG locationNumber;
        const char* report;
    } cases[] = {
        {"it broke", -1, "", 0,
         "L190\nlocation=;number=0;class=OVioException;code=-1;text:\nit broke\n"},
        {"x", 126, "here", 42,
         "L190\nlocation=here;number=42;class=OVioException;code=126;text:\nx\n"},
        // Without a text the report shows message 196, and the exception keeps it.
        {nullptr, 0, "", 0, "L190\nlocation=;number=0;class=OVioException;code=0;text:\nL196\n"},
    };
    for (const Case& c : cases) {
        OVioException e(c.text, c.errorCode, 1, c.location, c.locationNumber);
        EXPECT_EQ(displayed(e), c.report);
        // Checked after display(), since it is the report that fills a missing text with message
        // 196.
        EXPECT_STREQ(e.text.getText(), c.text ? c.text : "L196");
    }
}

// Without its message file, or with a damaged one, the report is still
// whole, in the words of the program's own file.
TEST_F(ExceptionReport, WithoutItsFileTheReportIsInTheProgramsOwnWords) {
#ifndef PROGRAM_MESSAGE_FILE
    GTEST_SKIP() << "the build makes no RINGTRAK.MSG";
#else
    libraryMessageFile.setText(PROGRAM_MESSAGE_FILE);
    OVioException given("it broke", 7);
    OVioException untold(nullptr);
    // The reports made with the program's own file become the yardstick for the two broken files.
    const std::string report = displayed(given);
    const std::string untoldReport = displayed(untold);
    ASSERT_NE(report.find("it broke"), std::string::npos);
    {
        std::ofstream damaged(dir / "DAMAGED.MSG", std::ios::binary);
        // The zero byte is streamed as a character of its own because it would end a string
        // literal. It sits inside message 190, and the messages after 191 are absent.
        damaged << ".190\nA" << '\0' << "\n.191\nB\n";
    }
    for (const char* file : {"MISSING.MSG", "DAMAGED.MSG"}) {
        SCOPED_TRACE(file);
        libraryMessageFile.setText((dir / file).c_str());
        EXPECT_EQ(displayed(given), report);
        // A new exception is needed for each file: untold took on a text when it was first
        // displayed and would no longer look one up.
        OVioException fresh(nullptr);
        EXPECT_EQ(displayed(fresh), untoldReport);
    }
#endif
}

TEST(OVioException, FieldsCopiesAndCatchSites) {
    char buffer[] = "shared buffer";
    try {
        OVioException original(buffer, 5, 2, "where", 7);
        buffer[0] = 'X'; // the text was copied at once
        throw original;
    } catch (OException& e) {
        EXPECT_STREQ(e.className(), "OVioException");
        EXPECT_STREQ(e.text.getText(), "shared buffer");
        EXPECT_EQ(e.errorCode, 5);
        EXPECT_EQ(e.severity, 2);
        EXPECT_STREQ(e.location.getText(), "where");
        EXPECT_EQ(e.locationNumber, 7);
        // The cast works only if the catch by base reference kept the full type.
        auto& vio = dynamic_cast<OVioException&>(e);
        OVioException copy(vio);
        EXPECT_STREQ(copy.text.getText(), "shared buffer");
        // Different addresses show that the copy has a text buffer of its own.
        EXPECT_NE(copy.text.getText(), e.text.getText());
    }
    OVioException defaults("t");
    EXPECT_EQ(defaults.errorCode, 0);
    EXPECT_EQ(defaults.severity, 1);
    EXPECT_STREQ(defaults.location.getText(), "");
    EXPECT_EQ(defaults.locationNumber, 0);
    // Without a call to display() a missing text stays null.
    EXPECT_EQ(OVioException(nullptr).text.getText(), nullptr);
}

} // namespace
