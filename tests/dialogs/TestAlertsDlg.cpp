// The Alerts dialog: reached from Options, it shows the [ALERTS] settings,
// refuses a command that cannot be split, a time limit that is no number of
// seconds and a sound file that cannot be read, and on OK writes them all.

#include "DialogFixture.h"

#include "dialogs/AlertsDlg.h"
#include "dialogs/CfgDlg.h"
#include "settings/AlertSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Drives the Alerts dialog with simulated clicks and keystrokes, then compares the host's settings
// with what was entered. The helpers look a widget up by its item id on each call, so they work on
// Options and Alerts alike. Closing is awaited with runUntil before the settings are read.
class AlertsDlgTest : public DialogTest {
protected:
    // Selecting all and pressing Delete empties the field through key events; an empty text then
    // types nothing and leaves it empty. The id must name a QLineEdit, since the cast result is
    // used unchecked.
    void retype(HWND dlg, ULONG id, const std::string& text) {
        QLineEdit* field = widgetOf<QLineEdit>(dlg, id);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text.c_str());
    }
    bool checked(HWND dlg, ULONG id) { return widgetOf<QCheckBox>(dlg, id)->isChecked(); }
    void click(HWND dlg, ULONG id) { QTest::mouseClick(widgetOf(dlg, id), Qt::LeftButton); }
};

} // namespace

TEST_F(AlertsDlgTest, OptionsOpensItWithTheDefaultsAndCancelWritesNothing) {
    HWND options = track((new CfgDlg(host.get()))->hwnd);
    click(options, CFG_ALERTS);
    HWND dlg = 0;
    // The click hands back no window handle, so the desktop is polled for the dialog's id.
    ASSERT_TRUE(runUntil([&] {
        dlg = WinWindowFromID(HWND_DESKTOP, DLG_ALERTS);
        return dlg != 0;
    }));
    track(dlg);
    EXPECT_TRUE(checked(dlg, ALR_PAUSE_MEDIA));
    EXPECT_FALSE(checked(dlg, ALR_SOUND));
    EXPECT_EQ(itemText(dlg, ALR_COMMAND), "");
    EXPECT_EQ(itemText(dlg, ALR_TIMEOUT), "10");
    // Changes a value first, so that a Cancel that wrote anything would leave the key behind.
    click(dlg, ALR_PAUSE_MEDIA);
    click(dlg, BTN_CANCEL);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    OString text;
    EXPECT_FALSE(host->settings.queryText(AlertSettings::APP, AlertSettings::PAUSE_MEDIA, text));
}

TEST_F(AlertsDlgTest, WrongValuesKeepItOpenAndOkWritesEverySetting) {
    const std::string bell = dir.file("bell.oga");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog checks it.
    std::ofstream(bell) << "sound";
    HWND dlg = track((new AlertsDlg(host.get()))->hwnd);
    // Each row has one wrong value, which ties the refusal to it; an empty sound file is
    // acceptable.
    struct Case {
        const char* name;
        std::string command, timeout, file;
    } wrong[] = {{"open quote", "\"/usr/bin/notify", "10", ""},
                 {"no number", "/bin/true", "ten", ""},
                 {"too long", "/bin/true", "3601", ""},
                 {"none", "/bin/true", "0", ""},
                 {"unreadable sound", "/bin/true", "10", dir.file("missing.oga")}};
    // Ticked once before the loop, because a second click would untick it; the accepted OK below
    // relies on it too.
    click(dlg, ALR_SOUND);
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.name);
        retype(dlg, ALR_COMMAND, c.command);
        retype(dlg, ALR_TIMEOUT, c.timeout);
        retype(dlg, ALR_SOUND_FILE, c.file);
        click(dlg, BTN_OK);
        // Without this, the dialog could still be open merely because its closing was queued.
        settle();
        EXPECT_TRUE(isOpen(dlg));
        EXPECT_NE(itemText(dlg, ALR_PROBLEM), "");
    }
    EXPECT_FALSE(AlertSettings::read(&host->settings).sound != AlertSettings::Alerts::SOUND_OFF)
        << "nothing written yet";

    click(dlg, ALR_PAUSE_MEDIA);
    // The field receives the quotes and backslashes literally, and the command is stored unsplit.
    retype(dlg, ALR_COMMAND, "\"/opt/my hooks/call\" --say \"a \\\"b\\\"\"");
    retype(dlg, ALR_TIMEOUT, "30");
    retype(dlg, ALR_SOUND_FILE, bell);
    click(dlg, BTN_OK);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    const AlertSettings::Alerts alerts = AlertSettings::read(&host->settings);
    EXPECT_FALSE(alerts.pauseMedia);
    EXPECT_EQ(alerts.sound, AlertSettings::Alerts::SOUND_FILE);
    EXPECT_EQ(alerts.soundFile, bell);
    EXPECT_EQ(alerts.command, "\"/opt/my hooks/call\" --say \"a \\\"b\\\"\"");
    EXPECT_EQ(alerts.commandTimeout, 30);
    EXPECT_TRUE(alerts.notifications) << "the notifications' switch is Options' own";

    // Shown again as stored; a sound without a file is the theme's.
    dlg = track((new AlertsDlg(host.get()))->hwnd);
    EXPECT_FALSE(checked(dlg, ALR_PAUSE_MEDIA));
    EXPECT_EQ(itemText(dlg, ALR_SOUND_FILE), bell);
    retype(dlg, ALR_SOUND_FILE, "");
    click(dlg, BTN_OK);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(AlertSettings::read(&host->settings).sound, AlertSettings::Alerts::SOUND_THEME);
}
