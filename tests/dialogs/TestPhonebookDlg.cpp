// The phone book dialog as a user meets it: search the list, add, change and
// delete entries, each saved to the file at once; texts the file cannot hold
// are refused with a word; entries named elsewhere meanwhile show up.

#include "DialogFixture.h"

#include "dialogs/IdentifyDlg.h"
#include "dialogs/PhonebookDlg.h"
#include "numbers/NumberPlan.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

class PhonebookDlgTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        writeFile(host->book.fileName.getText(),
                  "0301234567;Office Berlin\r\n0815;Pizza Roma\r\n4711;Taxi\r\n");
        host->book.load();
    }

    HWND open() { return dlg = track(PhonebookDlg::open(host.get())->hwnd); }
    QListWidget* list() { return widgetOf<QListWidget>(dlg, BOOK_LIST); }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int i = 0; i < list()->count(); ++i)
            out.push_back(list()->item(i)->text().toStdString());
        return out;
    }
    void search(const char* text) {
        auto* field = widgetOf<QLineEdit>(dlg, BOOK_SEARCH);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        settle();
    }
    void fill(const char* number, const char* description) {
        for (auto [id, text] : {std::pair{BOOK_NUMBER, number}, {BOOK_DESCRIPTION, description}}) {
            auto* field = widgetOf<QLineEdit>(dlg, id);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, text);
        }
    }
    void choose(int row) {
        QListWidget* l = list();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          l->visualItemRect(l->item(row)).center());
        settle();
    }
    void press(ULONG button) {
        QTest::mouseClick(widgetOf<QPushButton>(dlg, button), Qt::LeftButton);
        settle();
    }
    std::string file() { return readFile(host->book.fileName.getText()); }
    std::string status() { return itemText(dlg, BOOK_STATUS); }

    HWND dlg = 0;
};

TEST_F(PhonebookDlgTest, SearchNarrowsTheListByNumberOrDescription) {
    open();
    EXPECT_EQ(lines(), (std::vector<std::string>{"0301234567  Office Berlin", "0815  Pizza Roma",
                                                 "4711  Taxi"}));
    struct {
        const char* search;
        std::vector<std::string> shown;
    } cases[] = {
        {"pizza", {"0815  Pizza Roma"}},
        {"O", {"0301234567  Office Berlin", "0815  Pizza Roma"}},
        {"081", {"0815  Pizza Roma"}},
        {"12345", {"0301234567  Office Berlin"}},
        {"nobody", {}},
        {"", {"0301234567  Office Berlin", "0815  Pizza Roma", "4711  Taxi"}},
    };
    for (const auto& c : cases) {
        search(c.search);
        EXPECT_EQ(lines(), c.shown) << "search \"" << c.search << "\"";
    }
    // One dialog at most: asked again, the open one comes forward.
    EXPECT_EQ(PhonebookDlg::open(host.get())->hwnd, dlg);
}

TEST_F(PhonebookDlgTest, AddChangeAndDeleteAreSavedAtOnce) {
    open();
    fill("0221987654", "Anna; mobile");
    press(BOOK_ADD);
    EXPECT_EQ(status(), "Added 0221987654.");
    EXPECT_EQ(file(), "0301234567;Office Berlin\r\n0815;Pizza Roma\r\n4711;Taxi\r\n"
                      "0221987654;Anna; mobile\r\n");
    EXPECT_EQ(list()->currentRow(), 3);

    // Choosing a line fills the fields; a change keeps the entry's place.
    search("pizza");
    choose(0);
    EXPECT_EQ(itemText(dlg, BOOK_NUMBER), "0815");
    EXPECT_EQ(itemText(dlg, BOOK_DESCRIPTION), "Pizza Roma");
    fill("0816", "Pizza Napoli");
    press(BOOK_CHANGE);
    EXPECT_EQ(status(), "Changed 0816.");
    EXPECT_EQ(file(), "0301234567;Office Berlin\r\n0816;Pizza Napoli\r\n4711;Taxi\r\n"
                      "0221987654;Anna; mobile\r\n");
    OString found;
    EXPECT_FALSE(host->book.lookUp("0815", found));
    ASSERT_TRUE(host->book.lookUp("0816", found));
    EXPECT_STREQ(found.getText(), "Pizza Napoli");
    EXPECT_EQ(lines(), (std::vector<std::string>{"0816  Pizza Napoli"}));

    search("");
    choose(0);
    press(BOOK_DELETE);
    EXPECT_EQ(status(), "Deleted 0301234567.");
    EXPECT_EQ(file(), "0816;Pizza Napoli\r\n4711;Taxi\r\n0221987654;Anna; mobile\r\n");
    EXPECT_FALSE(host->book.lookUp("0301234567", found));
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(host->notSavedTold, 0);
}

// What the file could not hold, or would make a second entry of a number
// that only the first would ever name, is refused with a word and changes
// nothing.
TEST_F(PhonebookDlgTest, RefusedTextsAreToldAndChangeNothing) {
    const std::string before = file();
    open();
    struct {
        const char* number;
        const char* description;
        ULONG button;
        int row;
        const char* told;
    } cases[] = {
        {"", "Nobody", BOOK_ADD, -1, "Type the number first."},
        {"08;15", "Pizza", BOOK_ADD, -1,
         "Not saved: a number may not hold ';', and no text a line break."},
        {"4711", "Taxi again", BOOK_ADD, -1, "4711 is in the phone book already, as \"Taxi\"."},
        {"4711", "Taxi", BOOK_CHANGE, 1, "4711 is in the phone book already, as \"Taxi\"."},
        {"0815", "Pizza", BOOK_CHANGE, -1, "Choose an entry in the list first."},
        {"0815", "Pizza", BOOK_DELETE, -1, "Choose an entry in the list first."},
    };
    for (const auto& c : cases) {
        list()->clearSelection();
        if (c.row >= 0)
            choose(c.row);
        fill(c.number, c.description);
        press(c.button);
        EXPECT_EQ(status(), c.told) << c.number;
        EXPECT_EQ(file(), before) << c.number;
    }
    EXPECT_EQ(host->book.count(), 3u);

    // A line break reaches a field by other means than typing.
    choose(2);
    WinSetDlgItemText(dlg, BOOK_DESCRIPTION, "two\nlines");
    press(BOOK_CHANGE);
    EXPECT_EQ(status(), "Not saved: a number may not hold ';', and no text a line break.");
    EXPECT_EQ(file(), before);
}

// The book knows a caller by the number's E.164 form too: a number written
// otherwise would be a second name for the same caller. An entry may take
// another writing of its own number.
TEST_F(PhonebookDlgTest, ANumberTheBookKnowsInAnotherWritingIsRefused) {
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    const std::string before = file();
    open();
    struct {
        const char* number;
        ULONG button;
        int row;
    } cases[] = {
        {"+49 30 1234567", BOOK_ADD, -1},
        {"030 1234567", BOOK_CHANGE, 2},
    };
    for (const auto& c : cases) {
        list()->clearSelection();
        if (c.row >= 0)
            choose(c.row);
        fill(c.number, "Office again");
        press(c.button);
        EXPECT_EQ(status(),
                  std::string(c.number) +
                      " is in the phone book already, as \"Office Berlin\" (0301234567).");
        EXPECT_EQ(file(), before) << c.number;
    }
    choose(0);
    fill("+49 30 1234567", "Office Berlin");
    press(BOOK_CHANGE);
    EXPECT_EQ(status(), "Changed +49 30 1234567.");
    EXPECT_EQ(file(), "+49 30 1234567;Office Berlin\r\n0815;Pizza Roma\r\n4711;Taxi\r\n");
}

// Undo puts the entry deleted last back, saved at once; it is there only
// while there is something to undo, and refuses a number named again
// meanwhile.
TEST_F(PhonebookDlgTest, UndoPutsTheDeletedEntryBack) {
    open();
    auto* undo = widgetOf<QPushButton>(dlg, BOOK_UNDO);
    EXPECT_FALSE(undo->isEnabled());
    choose(1);
    press(BOOK_DELETE);
    EXPECT_EQ(file(), "0301234567;Office Berlin\r\n4711;Taxi\r\n");
    ASSERT_TRUE(undo->isEnabled());
    press(BOOK_UNDO);
    EXPECT_EQ(status(), "Put back 0815.");
    EXPECT_EQ(file(), "0301234567;Office Berlin\r\n4711;Taxi\r\n0815;Pizza Roma\r\n");
    EXPECT_EQ(list()->currentRow(), 2);
    EXPECT_EQ(itemText(dlg, BOOK_NUMBER), "0815");
    EXPECT_EQ(itemText(dlg, BOOK_DESCRIPTION), "Pizza Roma");
    EXPECT_FALSE(undo->isEnabled());

    // Only the last delete comes back.
    choose(0);
    press(BOOK_DELETE);
    choose(0);
    press(BOOK_DELETE);
    EXPECT_EQ(file(), "0815;Pizza Roma\r\n");
    ASSERT_TRUE(host->book.add("4711", "Taxi Nord"));
    press(BOOK_UNDO);
    EXPECT_EQ(status(), "4711 is in the phone book already, as \"Taxi Nord\".");
    EXPECT_EQ(host->book.count(), 2u);
}

TEST_F(PhonebookDlgTest, AnEntryNamedMeanwhileAppears) {
    open();
    search("an");
    auto* identify = new IdentifyDlg(host.get(), &host->book, "0221987654");
    HWND identifyHwnd = track(identify->hwnd);
    auto* description = widgetOf<QLineEdit>(identifyHwnd, IDENTIFY_DESCRIPTION);
    QTest::keyClicks(description, "Anna");
    QTest::keyClick(description, Qt::Key_Return);
    // Narrowed by the search as every other line.
    EXPECT_TRUE(runUntil([&] { return lines() == std::vector<std::string>{"0221987654  Anna"}; }))
        << lines().size();
}

// The user chose an entry and is editing its fields when a caller is named
// elsewhere: the list is shown anew, and Change still changes the entry the
// user chose, with the texts the user typed.
TEST_F(PhonebookDlgTest, AChoiceOutlivesAnEntryAddedMeanwhile) {
    open();
    choose(1);
    fill("0815", "Pizza Napoli");
    ASSERT_TRUE(host->book.add("0221987654", "Anna"));
    ASSERT_TRUE(runUntil([&] { return lines().size() == 4; }));
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(itemText(dlg, BOOK_DESCRIPTION), "Pizza Napoli");
    press(BOOK_CHANGE);
    EXPECT_EQ(file(), "0301234567;Office Berlin\r\n0815;Pizza Napoli\r\n4711;Taxi\r\n"
                      "0221987654;Anna\r\n");
}

// An entry that went away while it was chosen is never reached: the dialog
// shows the book anew and asks for a choice again.
TEST_F(PhonebookDlgTest, AChoiceTheBookNoLongerHoldsIsAskedAgain) {
    open();
    choose(1);
    ASSERT_TRUE(host->book.erase(host->book.elementAt(2)));
    press(BOOK_DELETE);
    EXPECT_EQ(status(), "The phone book changed meanwhile: choose the entry again.");
    EXPECT_EQ(lines(), (std::vector<std::string>{"0301234567  Office Berlin", "4711  Taxi"}));
    EXPECT_EQ(host->book.count(), 2u);
}

TEST_F(PhonebookDlgTest, AFailedSaveIsToldOnceAndTheChangeWaits) {
    open();
    host->book.fileName = dir.file("missing/RINGTRAK.PBK").c_str();
    choose(0);
    press(BOOK_DELETE);
    EXPECT_EQ(status(), "Deleted 0301234567. The file could not be written: the change waits in "
                        "memory for the next save.");
    choose(0);
    press(BOOK_DELETE);
    EXPECT_EQ(host->notSavedTold, 1);
    EXPECT_EQ(host->book.unsaved(), 2u);

    std::filesystem::create_directory(dir.file("missing"));
    fill("4712", "Taxi two");
    press(BOOK_ADD);
    EXPECT_EQ(readFile(dir.file("missing/RINGTRAK.PBK")), "4711;Taxi\r\n4712;Taxi two\r\n");
    EXPECT_EQ(host->book.unsaved(), 0u);
}

TEST_F(PhonebookDlgTest, AnAddressBooksContactsAreListedReadOnlyAndAddNamesTheCallerInTheFile) {
    std::filesystem::create_directories(dir.file("cards"));
    writeFile(dir.file("cards/ada.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\nTEL:0401112223\r\nEND:VCARD\r\n");
    ContactSource folder;
    folder.location = dir.file("cards");
    ASSERT_TRUE(ContactSettings::add(host->profile(), {folder}).ok);
    ContactSettings::Record record = ContactSettings::read(host->profile());
    record.sources[0].label = "Family";
    ASSERT_TRUE(ContactSettings::store(host->profile(), record));
    Contacts& contacts = host->makeContacts();
    ASSERT_TRUE(runUntil([&] { return contacts.listed().size() == 1; }));

    open();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"0301234567  Office Berlin", "0815  Pizza Roma",
                                        "4711  Taxi", "0401112223  Ada Lovelace  [Family]"}));
    search("family");
    EXPECT_EQ(lines(), (std::vector<std::string>{"0401112223  Ada Lovelace  [Family]"}));
    choose(0);
    EXPECT_EQ(itemText(dlg, BOOK_NUMBER), "0401112223");
    EXPECT_EQ(itemText(dlg, BOOK_DESCRIPTION), "Ada Lovelace");
    press(BOOK_DELETE);
    EXPECT_EQ(status(), "That contact comes from Family: change it there.");
    press(BOOK_CHANGE);
    EXPECT_EQ(status(), "That contact comes from Family: change it there.");
    const std::string before = file();
    EXPECT_EQ(before.find("Ada"), std::string::npos);

    press(BOOK_ADD);
    EXPECT_EQ(status(), "Added 0401112223.");
    EXPECT_EQ(file(), before + "0401112223;Ada Lovelace\r\n");

    // A contact changed in its folder shows up while the dialog is open.
    search("");
    writeFile(dir.file("cards/bob.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nTEL:0402223334\r\nEND:VCARD\r\n");
    EXPECT_TRUE(runUntil([&] {
        const std::vector<std::string> now = lines();
        return std::find(now.begin(), now.end(), "0402223334  Bob  [Family]") != now.end();
    }));
}

TEST_F(PhonebookDlgTest, WithoutABookItSaysSo) {
    struct NoBook : FakeHost {
        using FakeHost::FakeHost;
        Phonebook* phonebook() override { return nullptr; }
    } noBook(dir);
    HWND empty = track(PhonebookDlg::open(&noBook)->hwnd);
    EXPECT_EQ(itemText(empty, BOOK_STATUS), "The phone book is not loaded yet.");
    WinSetDlgItemText(empty, BOOK_NUMBER, "0815");
    QTest::mouseClick(widgetOf<QPushButton>(empty, BOOK_ADD), Qt::LeftButton);
    settle();
    EXPECT_EQ(itemText(empty, BOOK_STATUS), "The phone book is not loaded yet.");
    WinSendMsg(empty, WM_CLOSE, 0, 0);
}

} // namespace
