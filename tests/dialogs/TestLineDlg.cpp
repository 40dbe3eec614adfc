// The Line dialog and the choice it stores: what it shows, what OK and
// Cancel leave in the settings, what the driver is handed, and which module
// the choice loads.

#include "DialogFixture.h"

#include "dialogs/LineDlg.h"
#include "settings/LineChoice.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Works the Line dialog with simulated keys and mouse clicks, then checks both ends of the choice:
// the keys left in the LINE section of the settings, and the driver text and module name that
// LineChoice makes of them. A test opens a dialog, picks a kind of line, fills in fields and
// leaves by OK or Cancel. The host outlives each dialog of a test, so a dialog opened later starts
// from what an earlier one stored, and lineChanges adds up over the whole test. The last two tests
// need no dialog and set the members of LineChoice directly.
class LineDlgTest : public DialogTest {
protected:
    HWND open() { return track((new LineDlg(host.get(), dir.file("bin/ringtrak").c_str()))->hwnd); }
    QLineEdit* field(HWND dlg, ULONG id) { return widgetOf<QLineEdit>(dlg, id); }
    // Clears first because key clicks go in at the cursor: the port field already shows 1012, and
    // typing 5080 would otherwise mix with it. An empty text leaves the field empty, which is how
    // the tests empty a slot.
    void type(HWND dlg, ULONG id, const char* text) {
        field(dlg, id)->clear();
        QTest::keyClicks(field(dlg, id), text);
    }
    // For the buttons that end the dialog: it waits until the window is gone, so the settings can
    // be read right after the call. The fatal assertion leaves only this helper, and the test that
    // called it goes on.
    void click(HWND dlg, ULONG id) {
        QTest::mouseClick(widgetOf(dlg, id), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    }
    // A button that leaves the dialog open.
    void press(HWND dlg, ULONG id) {
        QTest::mouseClick(widgetOf(dlg, id), Qt::LeftButton);
        // Nothing closes here that could be waited for, so pending events are handled before the
        // caller looks at the fields.
        settle();
    }
    // The row is a LineChoice::Kind value used as an index, so the list must keep the order of
    // that enum. List items are not widgets: the click goes to the viewport, in whose coordinates
    // visualItemRect answers. A row outside the list gives a null item and stops here.
    void choose(HWND dlg, int row) {
        auto* list = widgetOf<QListWidget>(dlg, LINE_KIND);
        QListWidgetItem* item = list->item(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }
    // A missing key and a null text both read as "(none)", so a test can compare absence like any
    // other value.
    std::string stored(const char* key) {
        OString text;
        return host->settings.queryText("LINE", key, text) && text.getText() ? text.getText()
                                                                             : "(none)";
    }
    // The length is that of the characters alone; no closing zero is written.
    void store(const char* key, const std::string& value) {
        host->settings.writeData("LINE", key, value.data(), ULONG(value.size()));
    }
};

TEST_F(LineDlgTest, ShowsTheStoredLineAndOkStoresTheChangeAndRestartsTheLine) {
    store("DRIVER", "capi20");
    store("CONTROLLER", "2");
    store("MSN5", "4711");
    HWND dlg = open();
    // Row 1 is capi20. The port was never stored, yet 1012 is shown: the default fills the field,
    // and OK then writes it out as PORT.
    EXPECT_EQ(widgetOf<QListWidget>(dlg, LINE_KIND)->currentRow(), 1);
    EXPECT_EQ(field(dlg, LINE_CONTROLLER)->text(), "2");
    EXPECT_EQ(field(dlg, LINE_PORT)->text(), "1012");
    // The number fields have consecutive ids, so slot 5 is LINE_MSN_0 + 5 and its key is MSN5.
    EXPECT_EQ(field(dlg, LINE_MSN_0 + 5)->text(), "4711");

    choose(dlg, LineChoice::ROUTER);
    type(dlg, LINE_HOST, "fritz.box");
    type(dlg, LINE_MSN_0 + 3, "0301234567");
    type(dlg, LINE_MSN_0 + 5, "");
    click(dlg, BTN_OK);
    EXPECT_EQ(stored("DRIVER"), "router");
    EXPECT_EQ(stored("HOST"), "fritz.box");
    EXPECT_EQ(stored("PORT"), "1012");
    // Choosing the router does not drop the setting of another kind of line: the controller is
    // still there for a later change back.
    EXPECT_EQ(stored("CONTROLLER"), "2");
    EXPECT_EQ(stored("MSN3"), "0301234567");
    EXPECT_EQ(stored("MSN5"), "(none)") << "an emptied slot is removed";
    // Several keys changed, but one OK restarts the line once.
    EXPECT_EQ(host->lineChanges, 1);
}

TEST_F(LineDlgTest, ASipAccountIsStoredWithItsRegistrarUserAndAnUnreadablePassword) {
    HWND dlg = open();
    choose(dlg, LineChoice::SIP);
    type(dlg, LINE_HOST, "192.168.178.1");
    type(dlg, LINE_SIP_USER, "ringtrak");
    type(dlg, LINE_SIP_PASSWORD, "s3cret");
    // Any masking mode will do, as long as the characters are not shown as typed.
    EXPECT_NE(field(dlg, LINE_SIP_PASSWORD)->echoMode(), QLineEdit::Normal);
    click(dlg, BTN_OK);
    EXPECT_EQ(stored("DRIVER"), "sip");
    EXPECT_EQ(stored("HOST"), "192.168.178.1");
    EXPECT_EQ(stored("SIP_USER"), "ringtrak");
    EXPECT_EQ(stored("SIP_PASSWORD"), "s3cret");
    EXPECT_EQ(host->lineChanges, 1);
    // Read back from the settings, not from the dialog, so the stored keys alone must be enough to
    // build the driver's text.
    LineChoice choice = LineChoice::read(host->settings);
    EXPECT_EQ(choice.kind, LineChoice::SIP);
    const std::string settings = choice.driverSettings();
    // The newline belongs to the pattern: it proves that the value ends there and that no port
    // follows the registrar.
    EXPECT_NE(settings.find("RINGTRAK_SIP_REGISTRAR=192.168.178.1\n"), std::string::npos);
    EXPECT_NE(settings.find("RINGTRAK_SIP_USER=ringtrak\n"), std::string::npos);
    EXPECT_NE(settings.find("RINGTRAK_SIP_PASSWORD=s3cret\n"), std::string::npos);
    // A port other than the default of 1012 is joined to the registrar with a colon and gets no
    // line of its own.
    choice.port = "5080";
    EXPECT_NE(choice.driverSettings().find("RINGTRAK_SIP_REGISTRAR=192.168.178.1:5080\n"),
              std::string::npos);
}

TEST_F(LineDlgTest, EverySipFieldIsStoredShownAgainAndHandedToTheDriver) {
    HWND dlg = open();
    EXPECT_TRUE(widgetOf<QRadioButton>(dlg, LINE_SIP_UDP)->isChecked()) << "the default";
    choose(dlg, LineChoice::SIP);
    type(dlg, LINE_HOST, "pbx.example");
    type(dlg, LINE_SIP_USER, "2001");
    type(dlg, LINE_SIP_PASSWORD, "s3cret");
    type(dlg, LINE_SIP_AUTH_USER, "ext2001");
    type(dlg, LINE_SIP_DOMAIN, "example.org");
    type(dlg, LINE_SIP_LOCAL_PORT, "5072");
    type(dlg, LINE_SIP_SLOT, "4");
    type(dlg, LINE_SIP_PEERS, "10.0.0.5, gw.example");
    type(dlg, LINE_SIP_CAFILE, "/etc/ringtrak/pbx-ca.pem");
    QTest::mouseClick(widgetOf(dlg, LINE_SIP_TLS), Qt::LeftButton);
    click(dlg, BTN_OK);
    // The list of peers is kept as one text, with its comma and space, both in the settings and in
    // the driver's line.
    const std::pair<const char*, const char*> keys[] = {{"SIP_TRANSPORT", "tls"},
                                                        {"SIP_AUTH_USER", "ext2001"},
                                                        {"SIP_DOMAIN", "example.org"},
                                                        {"SIP_LOCAL_PORT", "5072"},
                                                        {"SIP_SLOT", "4"},
                                                        {"SIP_PEERS", "10.0.0.5, gw.example"},
                                                        {"SIP_CAFILE", "/etc/ringtrak/pbx-ca.pem"}};
    for (const auto& [key, value] : keys) {
        EXPECT_EQ(stored(key), value) << key;
    }
    const std::string settings = LineChoice::read(host->settings).driverSettings();
    for (const char* line : {"RINGTRAK_SIP_TRANSPORT=tls\n", "RINGTRAK_SIP_AUTH_USER=ext2001\n",
                             "RINGTRAK_SIP_DOMAIN=example.org\n", "RINGTRAK_SIP_LOCAL_PORT=5072\n",
                             "RINGTRAK_SIP_SLOT=4\n", "RINGTRAK_SIP_PEERS=10.0.0.5, gw.example\n",
                             "RINGTRAK_SIP_CAFILE=/etc/ringtrak/pbx-ca.pem\n"}) {
        EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;
    }

    // Shown as stored; emptied, the slot goes by the called number again and
    // UDP, the default, is not stored at all.
    dlg = open();
    EXPECT_TRUE(widgetOf<QRadioButton>(dlg, LINE_SIP_TLS)->isChecked());
    EXPECT_FALSE(widgetOf<QRadioButton>(dlg, LINE_SIP_UDP)->isChecked());
    EXPECT_EQ(field(dlg, LINE_SIP_AUTH_USER)->text(), "ext2001");
    EXPECT_EQ(field(dlg, LINE_SIP_CAFILE)->text(), "/etc/ringtrak/pbx-ca.pem");
    EXPECT_EQ(field(dlg, LINE_SIP_PASSWORD)->text(), "s3cret");
    EXPECT_NE(field(dlg, LINE_SIP_PASSWORD)->echoMode(), QLineEdit::Normal);
    type(dlg, LINE_SIP_SLOT, "");
    QTest::mouseClick(widgetOf(dlg, LINE_SIP_UDP), Qt::LeftButton);
    click(dlg, BTN_OK);
    EXPECT_EQ(stored("SIP_SLOT"), "(none)");
    EXPECT_EQ(stored("SIP_TRANSPORT"), "(none)");
    // Searched without a value, so that even a line with an empty slot would be found and fail the
    // test.
    EXPECT_EQ(LineChoice::read(host->settings).driverSettings().find("RINGTRAK_SIP_SLOT"),
              std::string::npos);
}

// The fields accept these texts while typing; it is OK that refuses them. A port of 70000 is above
// 65535, the highest there is, and 50a is not a number.
TEST_F(LineDlgTest, ASipFieldThatCannotWorkIsNamedAndNothingIsStored) {
    struct Case {
        ULONG id;
        const char* text;
        const char* said;
    } cases[] = {{LINE_SIP_SLOT, "x", "slot"},
                 {LINE_SIP_LOCAL_PORT, "70000", "local port"},
                 {LINE_SIP_LOCAL_PORT, "50a", "local port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HWND dlg = open();
        choose(dlg, LineChoice::SIP);
        type(dlg, LINE_HOST, "pbx.example");
        type(dlg, c.id, c.text);
        // The click helper would wait for the dialog to close, and here it has to stay open with
        // its message.
        QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] {
            return widgetOf<QLabel>(dlg, LINE_FOUND)->text().contains(c.said);
        })) << widgetOf<QLabel>(dlg, LINE_FOUND)->text().toStdString();
        EXPECT_TRUE(isOpen(dlg));
        EXPECT_EQ(stored("DRIVER"), "(none)");
        EXPECT_EQ(host->lineChanges, 0);
        // Closes the refused dialog, so the next case begins with a new one and with settings
        // still empty.
        click(dlg, BTN_CANCEL);
    }
}

// The first account uses the plain keys, such as HOST and SIP_USER; account n from the second on
// uses SIPn_ before each key. The walk goes from account 1 to 4 and back before OK, so what was
// typed for each must survive the fields being refilled for another.
TEST_F(LineDlgTest, FurtherSipAccountsAreStoredShownAgainHandedToTheDriverAndRemoved) {
    auto label = [&](HWND dlg) { return widgetOf<QLabel>(dlg, LINE_SIP_ACCOUNT)->text(); };
    HWND dlg = open();
    choose(dlg, LineChoice::SIP);
    type(dlg, LINE_HOST, "pbx.example");
    type(dlg, LINE_SIP_USER, "2001");
    type(dlg, LINE_SIP_PASSWORD, "pw1");
    press(dlg, LINE_SIP_NEXT);
    EXPECT_EQ(label(dlg), "SIP account 2");
    EXPECT_EQ(field(dlg, LINE_HOST)->text(), "") << "each account has its own registrar";
    EXPECT_EQ(field(dlg, LINE_SIP_USER)->text(), "");
    EXPECT_TRUE(widgetOf<QRadioButton>(dlg, LINE_SIP_UDP)->isChecked());
    type(dlg, LINE_HOST, "pbx2.example");
    type(dlg, LINE_PORT, "5080");
    type(dlg, LINE_SIP_USER, "2002");
    type(dlg, LINE_SIP_PASSWORD, "pw2");
    type(dlg, LINE_SIP_SLOT, "2");
    QTest::mouseClick(widgetOf(dlg, LINE_SIP_TCP), Qt::LeftButton);
    press(dlg, LINE_SIP_NEXT);
    type(dlg, LINE_HOST, "10.0.0.9");
    type(dlg, LINE_SIP_USER, "2003");
    EXPECT_TRUE(widgetOf<QRadioButton>(dlg, LINE_SIP_UDP)->isChecked()) << "not the second's TCP";
    // A password alone is no account.
    press(dlg, LINE_SIP_NEXT);
    type(dlg, LINE_SIP_PASSWORD, "stray");
    // Three steps lead from account 4 back to 1, past the stray password, which stays behind in an
    // account that OK then leaves out.
    press(dlg, LINE_SIP_PREVIOUS);
    press(dlg, LINE_SIP_PREVIOUS);
    press(dlg, LINE_SIP_PREVIOUS);
    EXPECT_EQ(label(dlg), "SIP account 1");
    EXPECT_EQ(field(dlg, LINE_HOST)->text(), "pbx.example");
    // Only the first account shows the default port. The third, whose port was left alone, gets no
    // SIP3_PORT key at all.
    EXPECT_EQ(field(dlg, LINE_PORT)->text(), "1012");
    click(dlg, BTN_OK);

    const std::pair<const char*, const char*> keys[] = {
        {"HOST", "pbx.example"},       {"SIP_USER", "2001"},  {"SIP_PASSWORD", "pw1"},
        {"SIP2_HOST", "pbx2.example"}, {"SIP2_PORT", "5080"}, {"SIP2_USER", "2002"},
        {"SIP2_PASSWORD", "pw2"},      {"SIP2_SLOT", "2"},    {"SIP2_TRANSPORT", "tcp"},
        {"SIP3_HOST", "10.0.0.9"},     {"SIP3_USER", "2003"}, {"SIP3_PORT", "(none)"},
        {"SIP4_PASSWORD", "(none)"}};
    for (const auto& [key, value] : keys) {
        EXPECT_EQ(stored(key), value) << key;
    }
    namespace fs = std::filesystem;
    // The mask leaves only the permission bits for owner, group and others, which must be exactly
    // read and write for the owner.
    EXPECT_EQ(fs::status(dir.file("ringtrak.INI")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the file holds passwords";
    const std::string settings = LineChoice::read(host->settings).driverSettings();
    for (const char* line :
         {"RINGTRAK_SIP_REGISTRAR=pbx.example\n", "RINGTRAK_SIP_PASSWORD=pw1\n",
          "RINGTRAK_SIP2_REGISTRAR=pbx2.example:5080\n", "RINGTRAK_SIP2_USER=2002\n",
          "RINGTRAK_SIP2_PASSWORD=pw2\n", "RINGTRAK_SIP2_SLOT=2\n", "RINGTRAK_SIP2_TRANSPORT=tcp\n",
          "RINGTRAK_SIP3_REGISTRAR=10.0.0.9\n", "RINGTRAK_SIP3_USER=2003\n"}) {
        EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;
    }
    // The bare name matches any line of the fourth account, whatever its key.
    EXPECT_EQ(settings.find("SIP4"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("RINGTRAK_SIP3_PORT"), std::string::npos) << "within the registrar";

    // Shown again; the second removed, the third keeps its number.
    dlg = open();
    press(dlg, LINE_SIP_NEXT);
    EXPECT_EQ(field(dlg, LINE_HOST)->text(), "pbx2.example");
    EXPECT_EQ(field(dlg, LINE_PORT)->text(), "5080");
    EXPECT_EQ(field(dlg, LINE_SIP_PASSWORD)->text(), "pw2");
    EXPECT_NE(field(dlg, LINE_SIP_PASSWORD)->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(widgetOf<QRadioButton>(dlg, LINE_SIP_TCP)->isChecked());
    // The fields are emptied at once; the stored keys are checked after OK.
    press(dlg, LINE_SIP_REMOVE);
    EXPECT_EQ(field(dlg, LINE_HOST)->text(), "");
    EXPECT_EQ(field(dlg, LINE_SIP_PASSWORD)->text(), "");
    click(dlg, BTN_OK);
    for (const char* key :
         {"SIP2_HOST", "SIP2_PORT", "SIP2_USER", "SIP2_PASSWORD", "SIP2_SLOT", "SIP2_TRANSPORT"}) {
        EXPECT_EQ(stored(key), "(none)") << key;
    }
    EXPECT_EQ(stored("SIP3_HOST"), "10.0.0.9");
    EXPECT_EQ(stored("HOST"), "pbx.example");
    const std::string after = LineChoice::read(host->settings).driverSettings();
    EXPECT_EQ(after.find("RINGTRAK_SIP2_"), std::string::npos) << after;
    EXPECT_NE(after.find("RINGTRAK_SIP3_REGISTRAR=10.0.0.9\n"), std::string::npos) << after;
}

// A fault in an account that is out of view must bring that account back. In the case of account 3
// the second stays empty, and the message still names the third: an empty account in between is no
// fault.
TEST_F(LineDlgTest, AFurtherAccountsFieldThatCannotWorkIsNamedWithTheAccountShown) {
    struct Case {
        int account;
        ULONG id;
        const char* text;
        const char* said;
    } cases[] = {{2, LINE_PORT, "99999", "SIP account 2: the port"},
                 {3, LINE_SIP_SLOT, "x", "SIP account 3: the slot"},
                 {2, LINE_SIP_LOCAL_PORT, "0", "SIP account 2: the local port"},
                 {9, LINE_HOST, "", "SIP account 9: the registrar"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        HWND dlg = open();
        choose(dlg, LineChoice::SIP);
        type(dlg, LINE_HOST, "pbx.example");
        for (int n = 1; n < c.account; ++n) {
            press(dlg, LINE_SIP_NEXT);
        }
        // Valid values go in first and the case's own text last, so each account has just one
        // fault; in the last case it empties the registrar again.
        type(dlg, LINE_HOST, "pbx.example");
        type(dlg, LINE_SIP_USER, "2002");
        type(dlg, c.id, c.text);
        // Back to the first account, so that the one at fault is out of view when OK is pressed.
        for (int n = 1; n < c.account; ++n) {
            press(dlg, LINE_SIP_PREVIOUS);
        }
        QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] {
            // Either outcome ends the wait, so a dialog that wrongly closes fails at once below
            // instead of running into the time limit. The order matters too: the label is looked
            // up only while the dialog is open.
            return !isOpen(dlg) || widgetOf<QLabel>(dlg, LINE_FOUND)->text().startsWith(c.said);
        }));
        ASSERT_TRUE(isOpen(dlg)) << "stored: SIP2_PORT=" << stored("SIP2_PORT");
        EXPECT_TRUE(widgetOf<QLabel>(dlg, LINE_FOUND)->text().startsWith(c.said))
            << widgetOf<QLabel>(dlg, LINE_FOUND)->text().toStdString();
        EXPECT_EQ(widgetOf<QLabel>(dlg, LINE_SIP_ACCOUNT)->text().toStdString(),
                  "SIP account " + std::to_string(c.account));
        EXPECT_EQ(field(dlg, c.id)->text(), c.text) << "the field at fault is in view";
        EXPECT_TRUE(isOpen(dlg));
        EXPECT_EQ(stored("DRIVER"), "(none)");
        click(dlg, BTN_CANCEL);
    }
}

TEST_F(LineDlgTest, CancelChangesNothing) {
    HWND dlg = open();
    EXPECT_EQ(widgetOf<QListWidget>(dlg, LINE_KIND)->currentRow(), 0) << "the simulated line";
    // The kind and the path are both changed first, so that Cancel has something to discard.
    choose(dlg, LineChoice::MODULE);
    type(dlg, LINE_MODULE, "/opt/isdn/CAPI.so");
    click(dlg, BTN_CANCEL);
    EXPECT_EQ(stored("DRIVER"), "(none)");
    EXPECT_EQ(host->lineChanges, 0);
}

// Lines appear for whatever is set, without regard to the kind of line: the second text holds both
// the call monitor's port and the CAPI controller. The map joins slot=number pairs with commas;
// empty slots are skipped, and a number containing a comma or an equals sign is left out whole.
TEST(LineChoice, HandsTheDriverWhatIsSetAndNothingThatWouldBreakALine) {
    LineChoice choice;
    choice.host = "192.168.178.1";
    choice.msn[0] = "4711";
    choice.msn[3] = "0301234567";
    choice.msn[4] = "1,2"; // would read as two entries
    choice.msn[6] = "5=";  // would read as another slot
    EXPECT_EQ(choice.driverSettings(), "RINGTRAK_CALLMONITOR_HOST=192.168.178.1\n"
                                       "RINGTRAK_CALLMONITOR_PORT=1012\n"
                                       "RINGTRAK_MSN_MAP=0=4711,3=0301234567\n");
    // Written as it stands, this host would end its own line and start a second map that gives
    // slot 9 the number 1. The host is dropped entirely, not cut at the line break, and the port's
    // line remains.
    choice.host = "evil\nRINGTRAK_MSN_MAP=9=1";
    choice.controller = "1";
    EXPECT_EQ(choice.driverSettings(), "RINGTRAK_CALLMONITOR_PORT=1012\n"
                                       "RINGTRAK_CAPI20_CONTROLLER=1\n"
                                       "RINGTRAK_MSN_MAP=0=4711,3=0301234567\n");
}

// Module names are worked out from the program's path and LIBPATH against a small tree of files.
TEST(LineChoice, NamesTheModuleToLoad) {
    TempDir dir;
    namespace fs = std::filesystem;
    for (const char* folder :
         {"bin/drivers/callmonitor", "bin/drivers/sip", "lib/ringtrak/drivers/capi20", "hand"})
        fs::create_directories(dir.file(folder));
    for (const char* module : {"bin/drivers/callmonitor/CAPI.so", "bin/drivers/sip/CAPI.so",
                               "lib/ringtrak/drivers/capi20/CAPI.so", "hand/CAPI.so"})
        std::ofstream(dir.file(module)) << "module";
    const std::string program = dir.file("bin/ringtrak");
    // Both folders hold modules only further down, so neither counts as having a CAPI.so of its
    // own; the folder named hand does.
    const std::string noModule = dir.file("bin") + ":" + dir.file("lib");
    struct Case {
        LineChoice::Kind kind;
        std::string libPath;
        std::string expected;
    } cases[] = {
        {LineChoice::SIMULATED, "", "CAPI"},
        {LineChoice::ROUTER, noModule, dir.file("bin/drivers/callmonitor/CAPI.so")},
        // Not beside the program: the installed program's lib/ringtrak.
        {LineChoice::CAPI20, "", dir.file("bin/../lib/ringtrak/drivers/capi20/CAPI.so")},
        {LineChoice::MODULE, "", "/opt/isdn/CAPI.so"},
        {LineChoice::SIP, noModule, dir.file("bin/drivers/sip/CAPI.so")},
        // A CAPI.so on LIBPATH wins over any choice.
        {LineChoice::ROUTER, noModule + ":" + dir.file("hand"), "CAPI"},
        {LineChoice::MODULE, dir.file("hand"), "CAPI"},
    };
    for (const Case& c : cases) {
        LineChoice choice;
        choice.kind = c.kind;
        // Set in every case, to show that the path matters only for the kind MODULE. The test
        // makes no file there: the path is handed on as given.
        choice.modulePath = "/opt/isdn/CAPI.so";
        // Both sides are normalized as text, so bin/../lib and lib compare equal however the name
        // was put together.
        EXPECT_EQ(fs::path(choice.moduleName(program, c.libPath.c_str())).lexically_normal(),
                  fs::path(c.expected).lexically_normal())
            << LineChoice::keyword(c.kind) << " on " << c.libPath;
    }
}

} // namespace
