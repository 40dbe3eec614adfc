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

// The limit counts characters: letters of two bytes and signs beyond the
// basic plane (four bytes, two UTF-16 units) count one each.
TEST_F(IdentifyDlgTest, DescriptionOfTheLimitInAnyScriptIsStoredWhole) {
    QString text;
    while (text.toUcs4().size() < static_cast<qsizetype>(IdentifyDlg::DESCRIPTION_LIMIT))
        text += QString::fromUtf8("Zahn\xC3\xA4rztin M\xC3\xBCller \xF0\x9F\x93\x9E ");
    const QList<uint> characters = text.toUcs4();
    text = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             IdentifyDlg::DESCRIPTION_LIMIT);
    HWND dlg = open("0301234567");
    typeText(description(dlg), text + "X");
    QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(readFile(host->book.fileName.getText()), "0301234567;" + text.toStdString() + "\r\n");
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
