// The time stamp that starts every call line: the asctime form, a blank for
// its line end and one more, 26 characters with a four-digit year.

#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class StampLine : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(StampLine, HasTheAsctimeFormFollowedByTwoBlanks) {
    struct Case {
        std::time_t when;
        const char* stamp;
    } const cases[] = {
        {867834303, "Wed Jul  2 09:05:03 1997  "}, // a one-digit day is padded
        {0, "Thu Jan  1 00:00:00 1970  "},
        {1766188799, "Fri Dec 19 23:59:59 2025  "},
        {951782400, "Tue Feb 29 00:00:00 2000  "},
        // The same second twice, then the next: the kept text must move on.
        {951782400, "Tue Feb 29 00:00:00 2000  "},
        {951782401, "Tue Feb 29 00:00:01 2000  "},
    };
    for (const Case& c : cases) {
        OString stamp("old text that is replaced whole");
        MainWindow::stampLine(stamp, c.when);
        EXPECT_STREQ(stamp.getText(), c.stamp) << c.when;
        EXPECT_EQ(stamp.length(), 26u);
    }
}

} // namespace
