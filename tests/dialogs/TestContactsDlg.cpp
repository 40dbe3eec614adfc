// The Contacts dialog as a user meets it: a folder added through its fields
// becomes a source that syncs and shows its count, a server that cannot be
// reached is named with its reason and adds nothing, Remove forgets the
// chosen source, and Sync now says which source failed.

#include "DialogFixture.h"

#include "dialogs/ContactsDlg.h"
#include "dialogs/PhonebookDlg.h"
#include "tests/support/RadicaleServer.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Nothing listens on port 1 of the loopback address.
constexpr const char* DEAD_SERVER = "http://127.0.0.1:1/dav/";

// Starts each test with one contact file, Ada at 0401112223, in a cards folder below the temporary
// directory, and with contacts made on the host but no source recorded. A source therefore appears
// only through the dialog or through ContactSettings::add. The helpers find their widgets through
// dlg, so open(), or a test that sets dlg itself, has to come before them.
class ContactsDlgTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::filesystem::create_directories(dir.file("cards"));
        writeFile(dir.file("cards/ada.vcf"),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nTEL:0401112223"
                  "\r\nEND:VCARD\r\n");
        host->makeContacts();
    }
    HWND open() { return dlg = track(ContactsDlg::open(host.get())->hwnd); }
    QListWidget* list() { return widgetOf<QListWidget>(dlg, CON_LIST); }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int i = 0; i < list()->count(); ++i)
            out.push_back(list()->item(i)->text().toStdString());
        return out;
    }
    // Clears the field first, since key clicks are inserted at the cursor and would otherwise join
    // the text left by an earlier try that was refused.
    void type(ULONG id, const std::string& text) {
        auto* field = widgetOf<QLineEdit>(dlg, id);
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    // Work that outlasts settle(), such as a sync or a server's answer, is awaited with runUntil
    // in the tests instead.
    void press(ULONG button) {
        QTest::mouseClick(widgetOf<QPushButton>(dlg, button), Qt::LeftButton);
        settle();
    }
    std::string status() { return itemText(dlg, CON_STATUS); }
    // Matches any part of any row, so a test can leave out what varies, such as the time after
    // "unreachable since ". An empty list gives false.
    bool shows(const std::string& text) {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    HWND dlg = 0;
};

TEST_F(ContactsDlgTest, AFolderAddedBecomesASourceThatSyncsAndRemoveForgetsIt) {
    open();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(widgetOf<QLineEdit>(dlg, CON_PASSWORD)->echoMode(), QLineEdit::Password);

    // Two refusals first, an empty location and a folder that does not exist. Neither may leave a
    // source in the settings.
    press(CON_ADD);
    EXPECT_EQ(status(), "Type a server's URL (https://...) or a folder of vCards first.");
    type(CON_LOCATION, dir.file("nowhere"));
    press(CON_ADD);
    EXPECT_NE(status().find("is neither a folder nor a server's URL"), std::string::npos)
        << status();
    EXPECT_TRUE(ContactSettings::read(host->profile()).sources.empty());

    // Typed with a trailing slash but expected in the settings without it. The stored form is thus
    // the same for both spellings, which is what lets the later try without the slash be
    // recognised as source 1.
    type(CON_LOCATION, dir.file("cards") + "/");
    type(CON_LABEL, "Family");
    press(CON_ADD);
    EXPECT_EQ(status(), "Added 1 (Family); it is synced now.");
    EXPECT_EQ(itemText(dlg, CON_LOCATION), "") << "the fields are emptied for the next one";
    // Read from the profile and not from the dialog, so this shows that the source was really
    // written.
    const ContactSettings::Record record = ContactSettings::read(host->profile());
    ASSERT_EQ(record.sources.size(), 1u);
    EXPECT_EQ(record.sources[0].location, dir.file("cards"));
    // The status line speaks before the sync has ended, so the row with its count of one contact
    // is waited for.
    EXPECT_TRUE(runUntil([&] { return shows("1  Family  synced just now  1 contact  "); }))
        << (lines().empty() ? "" : lines()[0]);
    EXPECT_EQ(host->contacts()->lookUp("0401112223", "")->name, "Ada");

    type(CON_LOCATION, dir.file("cards"));
    press(CON_ADD);
    EXPECT_NE(status().find("is source 1 (Family) already"), std::string::npos) << status();

    // The row of the new source is not chosen by adding it, so Remove has nothing to act on until
    // setCurrentRow picks it.
    press(CON_REMOVE);
    EXPECT_EQ(status(), "Choose a source in the list first.");
    list()->setCurrentRow(0);
    settle();
    press(CON_REMOVE);
    EXPECT_EQ(status(), "Removed 1 (Family).");
    EXPECT_TRUE(runUntil([&] { return lines().empty(); }));
    EXPECT_TRUE(ContactSettings::read(host->profile()).sources.empty());
    // Ada's file is still in the folder; with the source gone, her number must no longer be found.
    EXPECT_FALSE(host->contacts()->lookUp("0401112223", ""));
}

TEST_F(ContactsDlgTest, AServerThatCannotBeReachedAddsNothingAndSyncNowNamesTheFailure) {
    open();
    type(CON_LOCATION, DEAD_SERVER);
    type(CON_USER, "anna");
    type(CON_PASSWORD, "secret");
    press(CON_ADD);
    // The refusal comes only after the connection has been tried, so it is waited for. The status
    // must then not repeat the password.
    EXPECT_TRUE(runUntil([&] { return status().find("Nothing was added") != std::string::npos; }))
        << status();
    EXPECT_EQ(status().find("secret"), std::string::npos);
    EXPECT_TRUE(ContactSettings::read(host->profile()).sources.empty());

    // One that was reached once, now away, as the settings keep it.
    ContactSource away;
    away.kind = ContactSource::CARDDAV;
    away.location = DEAD_SERVER;
    away.label = "Work";
    away.user = "anna";
    away.password = "secret";
    ContactSource folder;
    folder.location = dir.file("cards");
    folder.label = "Cards";
    // Written straight to the settings, because the dialog adds no server it cannot reach. The
    // order gives Work the number 1 and Cards the number 2 in the rows checked below.
    ASSERT_TRUE(ContactSettings::add(host->profile(), {away, folder}).ok);
    // The settings changed without the dialog, so the contacts are made anew before Sync now.
    host->makeContacts();
    press(CON_SYNC);
    // A search from position 0 that must yield 0 is a test for how the text begins. Cards did
    // sync, so its name must not be in the message.
    EXPECT_TRUE(runUntil([&] { return status().rfind("Not synced: Work: unreachable", 0) == 0; }))
        << status();
    EXPECT_EQ(status().find("Cards"), std::string::npos) << status();
    EXPECT_TRUE(shows("1  Work  unreachable since "));
    EXPECT_TRUE(shows("2  Cards  synced "));
}

TEST_F(ContactsDlgTest, AServersAddressBooksAreFoundWithoutHoldingTheDialogAndEachBecomesASource) {
    RadicaleServer server({.tls = true});
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    // Two books on one server: the single URL typed below has to give two sources.
    ASSERT_TRUE(server.makeBook("family", "Family"));
    ASSERT_TRUE(server.makeBook("work", "Work"));
    ASSERT_TRUE(
        server.put("work", "bob.vcf", RadicaleServer::card("bob", "Bob Office", "0402223334")));
    open();
    type(CON_LOCATION, server.url());
    type(CON_USER, server.account().user);
    type(CON_PASSWORD, server.account().password);
    // The first try names a certificate authority file that does not vouch for this server and
    // must fail. The second changes only that file and the label, so it also needs the location,
    // user and password to have stayed in their fields.
    type(CON_CA, server.strangerCaFile());
    press(CON_ADD);
    EXPECT_TRUE(runUntil([&] {
        return status().find("certificate not trusted") != std::string::npos;
    })) << status();
    EXPECT_TRUE(ContactSettings::read(host->profile()).sources.empty());

    type(CON_CA, server.caFile());
    type(CON_LABEL, "Anna's");
    press(CON_ADD);
    EXPECT_TRUE(runUntil([&] { return status().rfind("Added ", 0) == 0; })) << status();
    const ContactSettings::Record record = ContactSettings::read(host->profile());
    ASSERT_EQ(record.sources.size(), 2u);
    // Each book found carries the login and the certificate file of the one entry they came from.
    for (const ContactSource& s : record.sources) {
        EXPECT_EQ(s.kind, ContactSource::CARDDAV);
        EXPECT_EQ(s.user, server.account().user);
        EXPECT_EQ(s.password, server.account().password);
        EXPECT_EQ(s.caFile, server.caFile());
    }
    // The typed label goes before the book's own name, as in "Anna's Work". Only the start is
    // compared, so the order of the two books does not matter.
    EXPECT_EQ(record.sources[0].label.rfind("Anna's ", 0), 0u) << record.sources[0].label;
    // Bob is found once the sync has brought his card; until then the result is empty, hence the
    // check before its name is read.
    EXPECT_TRUE(runUntil([&] {
        const auto found = host->contacts()->lookUp("0402223334", "");
        return found && found->name == "Bob Office";
    }));
    EXPECT_TRUE(runUntil([&] { return shows("Anna's Work  synced "); }));
}

TEST_F(ContactsDlgTest, ThePhoneBookDialogOpensIt) {
    HWND book = track(PhonebookDlg::open(host.get())->hwnd);
    // Were a Contacts dialog open already, the check after the click would prove nothing about the
    // button.
    ASSERT_EQ(ContactsDlg::current(), nullptr);
    QTest::mouseClick(widgetOf<QPushButton>(book, BOOK_CONTACTS), Qt::LeftButton);
    settle();
    ContactsDlg* opened = ContactsDlg::current();
    ASSERT_NE(opened, nullptr);
    dlg = track(opened->hwnd);
    EXPECT_TRUE(isOpen(dlg));
    QTest::mouseClick(widgetOf<QPushButton>(book, BOOK_CONTACTS), Qt::LeftButton);
    settle();
    // The second click must lead to the same object, not to a new one in its place.
    EXPECT_EQ(ContactsDlg::current(), opened) << "at most one";
}

} // namespace
