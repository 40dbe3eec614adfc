// Every dialog's Help button, and F1, show its own panel of the help library
// through the main window's help.

#include "DialogFixture.h"

#include "dialogs/BlockDlg.h"
#include "dialogs/AlertsDlg.h"
#include "dialogs/CfgDlg.h"
#include "dialogs/ContactsDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "dialogs/LineDlg.h"
#include "dialogs/LogDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/NetworkDlg.h"
#include "dialogs/PhonebookDlg.h"

#include <QTest>
#include <ostream>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// One row of the table that drives the test: a way to open a dialog, the Help button in it and the
// panel that must come up. DialogHelpTest runs once for each row, opening the dialog with the
// fixture's host and temporary directory. The name ends up in the test's name, so GoogleTest needs
// it to be unique and made of letters, digits and underscores.
struct HelpCase {
    const char* name;
    std::function<HWND(FakeHost&, const TempDir&)> open;
    ULONG button;
    ULONG panel;
};

// Reports name a case, not its bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

// The last-calls dialog does not delete itself: the test owns it.
std::unique_ptr<LogLastDlg> lastCalls;

class DialogHelpTest : public DialogTest, public ::testing::WithParamInterface<HelpCase> {
protected:
    // The last-calls dialog was given a pointer to the host, so it goes before the base class
    // clears up. Being a global, it would otherwise live on into the next case. For the other rows
    // the pointer is null and the reset does nothing.
    void TearDown() override {
        lastCalls.reset();
        DialogTest::TearDown();
    }
};

TEST_P(DialogHelpTest, HelpButtonAndF1ShowTheDialogsPanel) {
    const HelpCase& c = GetParam();
    HWND dlg = track(c.open(*host, dir));
    QTest::mouseClick(widgetOf(dlg, c.button), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return helpPanel() == c.panel; }));

    // Without this, the panel from the click would still be up and the F1 check would pass even if
    // the key did nothing.
    WinSendMsg(host->helpObject.helpInstance(), HM_DISMISS_WINDOW, 0, 0);
    ASSERT_EQ(helpPanel(), 0u);
    // The key goes to a control and not to the dialog window, as it does when a user has the focus
    // on a button.
    QTest::keyClick(widgetOf(dlg, c.button), Qt::Key_F1);
    EXPECT_TRUE(runUntil([&] { return helpPanel() == c.panel; }));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogHelpTest,
    ::testing::Values(
        HelpCase{"Identify",
                 [](FakeHost& h, const TempDir&) {
                     return HWND((new IdentifyDlg(&h, &h.book, "0815"))->hwnd);
                 },
                 IDENTIFY_HELP, PANEL_IDENTIFY},
        HelpCase{"Block",
                 [](FakeHost& h, const TempDir&) {
                     // open() returns a text, expected to be empty here, and not the dialog, so
                     // the window is taken from current().
                     EXPECT_EQ(BlockDlg::open(&h, "0815", ""), "");
                     return HWND(BlockDlg::current()->hwnd);
                 },
                 BLOCK_HELP, PANEL_BLOCK},
        HelpCase{"Options",
                 [](FakeHost& h, const TempDir&) { return HWND((new CfgDlg(&h))->hwnd); }, CFG_HELP,
                 PANEL_OPTIONS},
        HelpCase{"Line",
                 [](FakeHost& h, const TempDir&) {
                     return HWND((new LineDlg(&h, "/nowhere/ringtrak"))->hwnd);
                 },
                 LINE_HELP, PANEL_LINE},
        HelpCase{"Log",
                 [](FakeHost& h, const TempDir& d) {
                     return HWND((new LogDlg(&h, d.file("RINGTRAK.LOG").c_str()))->hwnd);
                 },
                 LOG_HELP, PANEL_LOG},
        HelpCase{"LastCalls",
                 [](FakeHost& h, const TempDir&) {
                     // Kept in the global so that it outlives this lambda; TearDown lets it go.
                     lastCalls = std::make_unique<LogLastDlg>(&h);
                     lastCalls->show();
                     return HWND(lastCalls->hwnd);
                 },
                 LAST_HELP, PANEL_LAST_CALLS},
        HelpCase{"Phonebook",
                 [](FakeHost& h, const TempDir&) { return HWND(PhonebookDlg::open(&h)->hwnd); },
                 BOOK_HELP, PANEL_PHONEBOOK},
        HelpCase{"Network",
                 [](FakeHost& h, const TempDir&) { return HWND((new NetworkDlg(&h))->hwnd); },
                 NET_HELP, PANEL_NETWORK},
        HelpCase{"Contacts",
                 [](FakeHost& h, const TempDir&) { return HWND(ContactsDlg::open(&h)->hwnd); },
                 CON_HELP, PANEL_CONTACTS},
        HelpCase{"Alerts",
                 [](FakeHost& h, const TempDir&) { return HWND((new AlertsDlg(&h))->hwnd); },
                 ALR_HELP, PANEL_ALERTS}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

} // namespace

namespace {

// Escape puts the help window away, as it closes a dialog.
TEST_F(DialogTest, EscapeHidesTheHelpWindow) {
    HWND dlg = track((new NetworkDlg(host.get()))->hwnd);
    QTest::mouseClick(widgetOf(dlg, NET_HELP), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return helpPanel() == PANEL_NETWORK; }));
    // The help window is looked up among the top-level widgets by its title. Only a visible one
    // counts, so a hidden window of the same title is passed over.
    const QString title =
        QString::fromStdString(PmSeamHelpWindowTitle(host->helpObject.helpInstance()));
    QWidget* help = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            help = w;
    ASSERT_NE(help, nullptr);
    // Escape goes to whatever has the focus. Were the help window not active yet, the key could
    // land in the Network dialog and close that instead.
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    // With no control focused, focusWidget() is null and the window itself takes the key.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help,
                    Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return helpPanel() == 0; }));
}

} // namespace
