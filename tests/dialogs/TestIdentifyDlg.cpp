// The identification dialog as a user meets it: type a description, press
// Enter, and the caller is in the phone book and its file.

#include "DialogFixture.h"

#include "dialogs/IdentifyDlg.h"

#include <ostream>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

class IdentifyDlgTest : public DialogTest {
protected:
    HWND open(const char* number) {
        auto* dlg = new IdentifyDlg(host.get(), &host->book, number);
        return track(dlg->hwnd);
    }
    QLineEdit* description(HWND dlg) { return widgetOf<QLineEdit>(dlg, IDENTIFY_DESCRIPTION); }
};

TEST_F(IdentifyDlgTest, EnterAddsTheCallerAndSavesThePhoneBook) {
    HWND dlg = open("0815");
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    EXPECT_EQ(itemText(dlg, IDENTIFY_NUMBER), "0815");

    QTest::keyClicks(description(dlg), "Office");
    QTest::keyClick(description(dlg), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));

    OString found;
    EXPECT_TRUE(host->book.lookUp("0815", found));
    EXPECT_STREQ(found.getText(), "Office");
    EXPECT_EQ(readFile(host->book.fileName.getText()), "0815;Office\r\n");
}

// The main window hears of a failed save once for each failure: a save
// failing as the one before did has nothing new to tell. The names wait in
// memory for the next save that works.
TEST_F(IdentifyDlgTest, EachFailureToSaveIsToldOnce) {
    const std::string folder = dir.file("book");
    host->book.fileName = (folder + "/RINGTRAK.PBK").c_str();
    auto name = [&](const char* number, const char* text) {
        HWND dlg = open(number);
        QTest::keyClicks(description(dlg), text);
        QTest::keyClick(description(dlg), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    };
    // The book's folder is a file: modes cannot undo that, root or not.
    writeFile(folder, "not a folder");
    name("0815", "Pizza");
    EXPECT_EQ(host->notSavedTold, 1);
    name("4711", "Taxi");
    EXPECT_EQ(host->notSavedTold, 1) << "the same failure again";

    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    name("1234", "Cab");
    EXPECT_EQ(readFile(folder + "/RINGTRAK.PBK"), "0815;Pizza\r\n4711;Taxi\r\n1234;Cab\r\n");
    EXPECT_EQ(host->notSavedTold, 1);

    std::filesystem::remove_all(folder);
    writeFile(folder, "not a folder");
    name("5555", "Late");
    EXPECT_EQ(host->notSavedTold, 2) << "a new failure after a save that worked";
}

TEST_F(IdentifyDlgTest, LongDescriptionWithSemicolonsIsStoredWhole) {
    std::string text;
    while (text.size() < IdentifyDlg::DESCRIPTION_LIMIT)
        text += "Name;Firm ";
    text.resize(IdentifyDlg::DESCRIPTION_LIMIT);
    HWND dlg = open("0301234567");
    // One character beyond the limit is not taken.
    QTest::keyClicks(description(dlg), QString::fromStdString(text + "X"));
    QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));

    EXPECT_EQ(readFile(host->book.fileName.getText()), "0301234567;" + text + "\r\n");
    Phonebook reread(host->book.fileName.getText());
    reread.load();
    ASSERT_EQ(reread.count(), 1u);
    EXPECT_EQ(std::string(reread.first()->description.getText()), text);
}

// Every way out but Add with a description leaves the book and its file
// alone, whatever was typed.
struct CloseCase {
    const char* name;
    const char* typed;
    std::function<void(HWND)> act;
};

// Reports name a case, not its bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class IdentifyDlgCloseTest : public IdentifyDlgTest,
                             public ::testing::WithParamInterface<CloseCase> {};

TEST_P(IdentifyDlgCloseTest, ClosesWithoutTouchingThePhoneBook) {
    host->book.add("1", "Existing");
    HWND dlg = open("0815");
    QTest::keyClicks(description(dlg), GetParam().typed);
    GetParam().act(dlg);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(host->book.count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(host->book.fileName.getText()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, IdentifyDlgCloseTest,
    ::testing::Values(
        CloseCase{"AddWithEmptyDescription", "",
                  [](HWND dlg) { QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton); }},
        CloseCase{"CancelButton", "Somebody",
                  [](HWND dlg) { QTest::mouseClick(widgetOf(dlg, BTN_CANCEL), Qt::LeftButton); }},
        CloseCase{
            "Escape", "Somebody",
            [](HWND dlg) { QTest::keyClick(widgetOf(dlg, IDENTIFY_DESCRIPTION), Qt::Key_Escape); }},
        // The one-minute timer's message, sent rather than waited for.
        CloseCase{
            "Timer", "Somebody",
            [](HWND dlg) { WinSendMsg(dlg, WM_TIMER, MPFROMSHORT(IdentifyDlg::TIMER_ID), 0); }},
        CloseCase{"CloseRequest", "Somebody", [](HWND dlg) { PmSeamWidget(dlg)->close(); }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(IdentifyDlgTest, TwoDialogsForOneNumberAddTwoEntriesTheFirstCounts) {
    HWND first = open("0815");
    HWND second = open("0815");
    QTest::keyClicks(description(first), "First");
    QTest::keyClick(description(first), Qt::Key_Return);
    QTest::keyClicks(description(second), "Second");
    QTest::keyClick(description(second), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !isOpen(first) && !isOpen(second); }));
    EXPECT_EQ(host->book.count(), 2u);
    OString found;
    host->book.lookUp("0815", found);
    EXPECT_STREQ(found.getText(), "First");
}

} // namespace
