#include "MessageFiles.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

using testing_messages::MessageDir;

class ExceptionReport : public MessageDir {
protected:
    // What display() wrote to standard error.
    static std::string displayed(OException& e) {
        std::ostringstream captured;
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        try {
            e.display();
        } catch (...) {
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
        EXPECT_STREQ(e.text.getText(), c.text ? c.text : "L196");
    }
}

TEST_F(ExceptionReport, AMissingPieceThrowsTheLoadersException) {
    libraryMessageFile.setText((dir / "MISSING.MSG").c_str());
    OVioException e("text");
    try {
        displayed(e);
        FAIL() << "no exception";
    } catch (const OVioException& failure) {
        EXPECT_STREQ(failure.text.getText(), "Cannot load message.\n");
    }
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
        auto& vio = dynamic_cast<OVioException&>(e);
        OVioException copy(vio);
        EXPECT_STREQ(copy.text.getText(), "shared buffer");
        EXPECT_NE(copy.text.getText(), e.text.getText());
    }
    OVioException defaults("t");
    EXPECT_EQ(defaults.errorCode, 0);
    EXPECT_EQ(defaults.severity, 1);
    EXPECT_STREQ(defaults.location.getText(), "");
    EXPECT_EQ(defaults.locationNumber, 0);
    EXPECT_EQ(OVioException(nullptr).text.getText(), nullptr);
}

} // namespace
