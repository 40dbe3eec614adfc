// Each dialog, filled as a user would see it, rendered to a PNG file through
// the windowing layer's picture function. The pictures go to a temporary
// directory, or to RINGTRAK_SHOT_DIR when it is set, for a person to look at.

#include "DialogFixture.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/CfgDlg.h"
#include "dialogs/ContactsDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "dialogs/LogDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/PhonebookDlg.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <memory>
#include <set>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Renders dialogs one after another into outDir. The single test builds up the host's state as it
// goes, first the line's numbers, then a log, calls, phone book entries and contact sources, and
// each dialog is opened after the data it is to show has been set. A step moved further down can
// leave an earlier picture without its content.
class DialogPictureTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        const char* shots = std::getenv("RINGTRAK_SHOT_DIR");
        // A variable that is set but empty counts as unset. With /tmp/shots, the picture named log
        // becomes /tmp/shots/log.png; the directory is not created here.
        outDir = shots && *shots ? std::string(shots) : dir.file("");
    }

    // Renders the dialog and checks that the picture has its size and shows
    // more than a blank area.
    void picture(HWND dlg, const std::string& name) {
        settle();
        const std::string path = (std::filesystem::path(outDir) / (name + ".png")).string();
        // A failed ASSERT leaves only this function, so the test goes on to the pictures that
        // follow.
        ASSERT_TRUE(WinShotToPng(dlg, path.c_str())) << path;
        QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << path;
        SWP pos{};
        WinQueryWindowPos(dlg, &pos);
        // The picture may be larger than the window but not smaller.
        EXPECT_GE(image.width(), pos.cx);
        EXPECT_GE(image.height(), pos.cy);
        // Samples every second pixel both ways, a quarter of them: 400 by 300 gives 200 by 150
        // samples. A blank area has very few colours, so at least 11 are asked for.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 10u) << path;
    }

    std::string outDir;
};

TEST_F(DialogPictureTest, EveryDialogRenders) {
    HWND identify = track((new IdentifyDlg(host.get(), &host->book, "0301234567"))->hwnd);
    QTest::keyClicks(widgetOf<QLineEdit>(identify, IDENTIFY_DESCRIPTION), "Cousin Anna; mobile");
    picture(identify, "identify");

    host->bind();
    // Flags and names go by position: numbers 3 and 4 are switched off and have empty names, so
    // the picture shows unused numbers as well.
    ULONG flags[OCapi11::ALIAS_COUNT] = {1, 1, 1, 0, 0, 1, 1, 1, 1, 1};
    host->binding->setActivationFlags(flags);
    char aliases[OCapi11::ALIAS_COUNT][OCapi11::ALIAS_SIZE] = {
        "Home", "Office", "Fax", "", "", "Anna", "EAZ/MSN 6", "EAZ/MSN 7", "EAZ/MSN 8", "Modem"};
    host->binding->setAliases(aliases);
    HWND options = track((new CfgDlg(host.get()))->hwnd);
    picture(options, "options");

    writeFile(dir.file("RINGTRAK.LOG"),
              "Mon Jan  5 09:59:58 2026  ISDN-Interface started for NCP_ACTIVE!\r\n"
              "Mon Jan  5 10:00:00 2026  Office calling EAZ/MSN 1\r\n"
              "Mon Jan  5 10:01:00 2026  Anonymous calling EAZ/MSN 2\r\n"
              "Mon Jan  5 10:02:00 2026  0815 calling EAZ/MSN 3\r\n");
    HWND log = track((new LogDlg(host.get(), dir.file("RINGTRAK.LOG").c_str()))->hwnd);
    picture(log, "log");

    // A local object and not a tracked handle: it ends with the test.
    LogLastDlg lastCalls(host.get());
    // The first call as the desk tells it: rung, answered, ended.
    auto office = std::make_shared<CallReport>();
    office->plci = 1;
    office->time = {1000, 0};
    office->kind = CallReport::KNOWN;
    office->caller = "Office";
    office->callerSource = "Work (CardDAV)";
    office->callerText = "Office";
    office->number = "123456";
    office->dialBack = "123456";
    office->text = "Mon Jan  5 10:00:00 2026  Office calling EAZ/MSN 1";
    lastCalls.callRang(*office);
    lastCalls.callChanged({CallChange::ANSWERED, {1004, 0}, office, "21"});
    // The numbers agree with the times before them: rung at 1000 and answered at 1004 makes 4
    // seconds of ringing, and ended at 1130 makes 126 of talk.
    lastCalls.callEnded({1, {1130, 0}, CallOutcome::ANSWERED, 4, 126L, "21", office});
    // An anonymous caller has no number, so the last argument is empty; the call from 0815 passes
    // it.
    lastCalls.addCall("Mon Jan  5 10:01:00 2026  Anonymous calling EAZ/MSN 2", "Anonymous", "");
    lastCalls.addCall("Mon Jan  5 10:02:00 2026  0815 calling EAZ/MSN 3", "0815", "0815");
    lastCalls.show();
    settle();
    auto* list = widgetOf<QListWidget>(lastCalls.hwnd, LAST_LIST);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    picture(lastCalls.hwnd, "lastcalls");

    ASSERT_TRUE(host->book.add("0301234567", "Office Berlin"));
    ASSERT_TRUE(host->book.add("0815", "Pizza Roma"));
    ASSERT_TRUE(host->book.add("0221987654", "Cousin Anna; mobile"));
    std::filesystem::create_directories(dir.file("cards"));
    writeFile(dir.file("cards/ada.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\n"
                                         "TEL:0401112223\r\nEND:VCARD\r\n");
    ContactSource folder;
    folder.location = dir.file("cards");
    folder.label = "Family";
    ContactSource server;
    server.kind = ContactSource::CARDDAV;
    // Nothing listens there, so the Contacts picture gets a source that fails beside one that
    // works.
    server.location = "http://127.0.0.1:1/dav/anna/work/";
    server.label = "Work";
    ASSERT_TRUE(ContactSettings::add(host->profile(), {folder, server}).ok);
    // Made after both sources are in the settings. The wait then ends with the one contact of the
    // folder, since the server can add none, and the phone book opens with Ada listed.
    Contacts& contacts = host->makeContacts();
    ASSERT_TRUE(runUntil([&] { return contacts.listed().size() == 1; }));
    HWND book = track(PhonebookDlg::open(host.get())->hwnd);
    auto* entries = widgetOf<QListWidget>(book, BOOK_LIST);
    entries->setCurrentRow(1);
    settle();
    picture(book, "phonebook");

    HWND sources = track(ContactsDlg::open(host.get())->hwnd);
    // Only typed to fill the fields; Add is not pressed, so this address is not contacted.
    QTest::keyClicks(widgetOf<QLineEdit>(sources, CON_LOCATION), "https://dav.example.org/");
    QTest::keyClicks(widgetOf<QLineEdit>(sources, CON_USER), "anna");
    QTest::keyClicks(widgetOf<QLineEdit>(sources, CON_PASSWORD), "secret");
    // The server was added second, so it is states()[1]; the size is checked before the index is
    // used. The result is not asserted, as the wait only decides which state the picture catches.
    runUntil([&] {
        return contacts.states().size() == 2 &&
               contacts.states()[1].kind != SourceState::NEVER_SYNCED;
    });
    settle();
    picture(sources, "contacts");

    HWND about = track((new AboutDlg)->hwnd);
    picture(about, "about");
}

} // namespace
