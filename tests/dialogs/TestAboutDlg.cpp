// The About dialog ends by any of the keys and buttons a user would try.

#include "DialogFixture.h"

#include "dialogs/AboutDlg.h"

#include <ostream>
#include <QTest>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

struct Way {
    const char* name;
    std::function<void(HWND)> act;
};

// Reports name a case, not its bytes.
void PrintTo(const Way& c, std::ostream* os) { *os << c.name; }

class AboutDlgTest : public DialogTest, public ::testing::WithParamInterface<Way> {};

TEST_P(AboutDlgTest, Closes) {
    HWND dlg = track((new AboutDlg)->hwnd);
    ASSERT_TRUE(WinIsWindowVisible(dlg));
    EXPECT_EQ(itemText(dlg, ABOUT_TITLE), "RingTrak 1.0");
    GetParam().act(dlg);
    EXPECT_TRUE(runUntil([&] { return !isOpen(dlg); }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutDlgTest,
    ::testing::Values(
        Way{"OkButton",
            [](HWND dlg) { QTest::mouseClick(widgetOf(dlg, ABOUT_OK), Qt::LeftButton); }},
        Way{"Enter", [](HWND dlg) { QTest::keyClick(PmSeamWidget(dlg), Qt::Key_Return); }},
        Way{"Escape", [](HWND dlg) { QTest::keyClick(PmSeamWidget(dlg), Qt::Key_Escape); }},
        Way{"CloseRequest", [](HWND dlg) { PmSeamWidget(dlg)->close(); }}),
    [](const ::testing::TestParamInfo<Way>& info) { return info.param.name; });

// Dialogs nobody closed go with the program, before what they use goes.
TEST_F(DialogTest, DialogsLeftOpenAreDeletedAtTheEnd) {
    HWND first = track((new AboutDlg)->hwnd);
    HWND second = track((new AboutDlg)->hwnd);
    ASSERT_TRUE(isOpen(first) && isOpen(second));
    SelfOwnedDialog::deleteOpenDialogs();
    EXPECT_FALSE(isOpen(first));
    EXPECT_FALSE(isOpen(second));
    SelfOwnedDialog::deleteOpenDialogs(); // nothing left: nothing happens
}

} // namespace
