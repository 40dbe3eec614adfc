// The log dialog: it shows the log file as it is, and Clear empties the view
// and deletes the file.

#include "DialogFixture.h"

#include "dialogs/LogDlg.h"

#include <QPlainTextEdit>
#include <QTest>
#include <ostream>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

class LogDlgTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        log = dir.file("RINGTRAK.LOG");
    }
    HWND open() { return track((new LogDlg(host.get(), log.c_str()))->hwnd); }
    QPlainTextEdit* view(HWND dlg) { return widgetOf<QPlainTextEdit>(dlg, LOG_VIEW); }

    std::string log;
};

struct ContentCase {
    const char* name;
    std::string file;
    std::string shown;
};

// Reports name a case, not its bytes.
void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

class LogDlgContentTest : public LogDlgTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(LogDlgContentTest, ShowsTheFileWithTheCursorAtItsEnd) {
    writeFile(log, GetParam().file);
    HWND dlg = open();
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    EXPECT_EQ(view(dlg)->toPlainText().toStdString(), GetParam().shown);
    EXPECT_EQ(view(dlg)->textCursor().position(), view(dlg)->document()->characterCount() - 1);
}

const std::string longLine(100000, 'L');

// What a file's bytes are as text, read in one piece.
std::string asWhole(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogDlgContentTest,
    ::testing::Values(ContentCase{"Lines",
                                  "Wed Jul  2 09:05:03 1997  Office calling EAZ/MSN 1\r\n"
                                  "Wed Jul  2 09:06:10 1997  Anonymous calling EAZ/MSN 3\r\n",
                                  "Wed Jul  2 09:05:03 1997  Office calling EAZ/MSN 1\n"
                                  "Wed Jul  2 09:06:10 1997  Anonymous calling EAZ/MSN 3\n"},
                      // A damaged log: NUL bytes show as blanks and hide nothing after them.
                      ContentCase{"NulBytes", std::string("one\0two\r\n\0\0three", 16),
                                  "one two\n  three"},
                      // A zero byte that ends the file or a block is no terminator.
                      ContentCase{"NulAtTheEnd", std::string("one\0", 4), "one "},
                      ContentCase{"NulAtABlockEnd", std::string(8191, 'a') + '\0' + "b",
                                  std::string(8191, 'a') + " b"},
                      ContentCase{"VeryLongLine", "start\r\n" + longLine + "\r\nend",
                                  "start\n" + longLine + "\nend"},
                      // Several import blocks, the last line without a line end.
                      ContentCase{"ManyBlocks", std::string(30000, 'a'), std::string(30000, 'a')},
                      // Bytes that are no UTF-8 show as the file would whole, wherever
                      // the blocks cut them, and a character cut off by the end shows too.
                      ContentCase{"CharacterAcrossABlockEdge",
                                  std::string(8190, 'a') + "\xF0\x9F\x98\x80" "b",
                                  std::string(8190, 'a') + "\xF0\x9F\x98\x80" "b"},
                      ContentCase{"BrokenCharacterAtABlockEdge",
                                  std::string(8190, 'a') + "\xE2\x82x\xC3",
                                  asWhole(std::string(8190, 'a') + "\xE2\x82x\xC3")},
                      ContentCase{"CharacterCutByTheEnd", "ab\xD4", "ab\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// A log too big to go in at once, and what the view shows of it: the first
// line ends in a CR LF across the first part's edge, a later one holds a NUL.
struct BigLog {
    std::string file;
    std::string shown;
    BigLog() {
        file = std::string(LogView::PART - 1, 'x') + "\r\n";
        shown = std::string(LogView::PART - 1, 'x') + "\n";
        for (int i = 0; file.size() <= LogView::WHOLE_AT_ONCE + LogView::TAIL; ++i) {
            // Characters of three bytes, so that parts end inside some.
            const std::string line = "Wed Jul  2 09:05:03 1997  Caller \xE2\x82\xAC" +
                                     std::to_string(i) +
                                     (i == 1000 ? std::string(" \0 ", 3) : std::string(" calling"));
            file += line + "\r\n";
            shown += line + "\n";
        }
        shown[shown.find('\0')] = ' ';
        characters = static_cast<int>(QString::fromUtf8(shown.data(), qsizetype(shown.size())).size());
    }
    int characters = 0; // what the view holds of shown
};

TEST_F(LogDlgTest, ABigLogShowsItsEndAtOnceAndThenAllOfIt) {
    const BigLog big;
    writeFile(log, big.file);
    HWND dlg = open();
    QPlainTextEdit* edit = view(dlg);
    auto held = [&] { return edit->document()->characterCount() - 1; };
    const std::string first = edit->toPlainText().toStdString();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(big.shown.substr(big.shown.size() - first.size()), first) << "the end of the log";
    EXPECT_EQ(edit->textCursor().position(), held());

    ASSERT_TRUE(runUntil([&] { return held() >= big.characters; }));
    settle();
    EXPECT_EQ(edit->toPlainText().toStdString(), big.shown);
    EXPECT_EQ(edit->textCursor().position(), held());
    EXPECT_TRUE(edit->viewport()->rect().contains(edit->cursorRect())) << "the end is in view";
}

TEST_F(LogDlgTest, ClearAndCloseEndTheLoadingOfABigLog) {
    const BigLog big;
    writeFile(log, big.file);
    HWND witness = open();
    HWND cleared = open();
    HWND closed = open();
    QTest::mouseClick(widgetOf(cleared, LOG_CLEAR), Qt::LeftButton);
    QTest::mouseClick(widgetOf(closed, LOG_CLOSE), Qt::LeftButton);
    // The witness loads at the pace the others would have kept.
    ASSERT_TRUE(runUntil([&] {
        return view(witness)->document()->characterCount() - 1 >=
               big.characters;
    }));
    settle();
    EXPECT_TRUE(view(cleared)->toPlainText().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_FALSE(isOpen(closed));
    EXPECT_TRUE(isOpen(cleared));
}

TEST_F(LogDlgTest, MissingFileIsCreatedEmpty) {
    HWND dlg = open();
    EXPECT_TRUE(view(dlg)->toPlainText().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

TEST_F(LogDlgTest, ClearEmptiesTheViewAndDeletesTheFileWhileOthersKeepTheirText) {
    writeFile(log, "a call\r\n");
    HWND first = open();
    HWND second = open();
    QTest::mouseClick(widgetOf(first, LOG_CLEAR), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(log); }));
    EXPECT_TRUE(view(first)->toPlainText().isEmpty());
    EXPECT_TRUE(isOpen(first));
    EXPECT_EQ(view(second)->toPlainText(), "a call\n");
    // Clear again, with no file left: nothing to delete, nothing goes wrong.
    QTest::mouseClick(widgetOf(first, LOG_CLEAR), Qt::LeftButton);
    settle();
    EXPECT_TRUE(isOpen(first));
}

TEST_F(LogDlgTest, CloseButtonAndCloseRequestEndIt) {
    HWND byButton = open();
    HWND byRequest = open();
    QTest::mouseClick(widgetOf(byButton, LOG_CLOSE), Qt::LeftButton);
    PmSeamWidget(byRequest)->close();
    EXPECT_TRUE(runUntil([&] { return !isOpen(byButton) && !isOpen(byRequest); }));
}

} // namespace
