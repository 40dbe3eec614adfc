// "Block this number" from Last Calls, the Call history and the Phone book:
// the block dialog comes with the chosen call's number, writes the entry and
// its note to the file, takes it off again, and refuses what is no number.

#include "DialogFixture.h"

#include "dialogs/BlockDlg.h"
#include "dialogs/HistoryDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/PhonebookDlg.h"
#include "history/CallHistory.h"
#include "numbers/NumberPlan.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <vector>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

class BlockDlgTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        host->blocks.load();
    }

    static void click(HWND dlg, ULONG id) {
        widgetOf<QPushButton>(dlg, id)->click();
        settle();
    }
    static void type(HWND dlg, ULONG id, const char* text) {
        auto* field = widgetOf<QLineEdit>(dlg, id);
        field->clear();
        typeText(field, text);
    }
    // The block dialog that the last click opened.
    HWND blockDialog() {
        BlockDlg* dlg = BlockDlg::current();
        return dlg ? track(dlg->hwnd) : 0;
    }
    std::string blockFile() { return readFile(dir.file("RINGTRAK.BLK")); }
};

TEST_F(BlockDlgTest, LastCallsBlocksAndUnblocksTheChosenCallsNumber) {
    LogLastDlg last(host.get());
    last.addCall("Mon Jan  5 10:00:00 2026  0301234567 calling EAZ/MSN 1", "0301234567",
                 "0301234567");
    last.addCall("Mon Jan  5 10:01:00 2026  Anonymous calling EAZ/MSN 2", "Anonymous", "");
    last.addCall("Mon Jan  5 10:02:00 2026  03?1 calling EAZ/MSN 3", "03?1", "03?1");
    ASSERT_TRUE(
        runUntil([&] { return widgetOf<QListWidget>(last.hwnd, LAST_LIST)->count() == 3; }));
    auto* list = widgetOf<QListWidget>(last.hwnd, LAST_LIST);

    // What cannot be blocked is said where the details go.
    click(last.hwnd, LAST_BLOCK);
    EXPECT_EQ(itemText(last.hwnd, LAST_DETAILS), "Choose a call in the list first.");
    struct Refusal {
        int row;
        const char* said;
    } refusals[] = {{1, "A call without a number cannot be blocked."},
                    {2, "This number came damaged and cannot be blocked."}};
    for (const Refusal& r : refusals) {
        list->setCurrentRow(r.row);
        settle();
        click(last.hwnd, LAST_BLOCK);
        EXPECT_EQ(itemText(last.hwnd, LAST_DETAILS), r.said);
        EXPECT_EQ(BlockDlg::current(), nullptr);
    }

    list->setCurrentRow(0);
    settle();
    click(last.hwnd, LAST_BLOCK);
    HWND dlg = blockDialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(itemText(dlg, BLOCK_ENTRY), "0301234567");
    EXPECT_EQ(itemText(dlg, BLOCK_STATUS),
              "0301234567 is not blocked. A prefix ends in *, such as +4990*.");
    type(dlg, BLOCK_NOTE, "Sales; again");
    click(dlg, BLOCK_BLOCK);
    EXPECT_EQ(blockFile(), "0301234567;Sales; again\n");
    EXPECT_TRUE(host->blocks.blocked("0301234567", ""));
    EXPECT_EQ(itemText(dlg, BLOCK_STATUS),
              "Blocked 0301234567. 0301234567 is blocked by 0301234567 (Sales; again).");

    // Opened again, it shows the entry that blocks the number.
    click(dlg, BLOCK_CLOSE);
    EXPECT_FALSE(isOpen(dlg));
    click(last.hwnd, LAST_BLOCK);
    dlg = blockDialog();
    EXPECT_EQ(itemText(dlg, BLOCK_NOTE), "Sales; again");
    click(dlg, BLOCK_UNBLOCK);
    EXPECT_EQ(blockFile(), "");
    EXPECT_FALSE(host->blocks.blocked("0301234567", ""));
    EXPECT_EQ(itemText(dlg, BLOCK_STATUS),
              "0301234567 is off the list. 0301234567 is not blocked. A prefix ends in *, such "
              "as +4990*.");
}

// The history offers the call's E.164 form, which blocks the caller in any
// writing; the user may make a prefix of it. What is no entry is refused and
// the file left alone.
TEST_F(BlockDlgTest, TheHistoryOffersTheE164FormAndAPrefixMayBeTyped) {
    {
        CallHistory history(dir.file("ringtrak.db"));
        ASSERT_TRUE(history.open());
        CallRecord call;
        call.rangUtc = 1767600000;
        call.number = "0901234567";
        call.e164 = "+49901234567";
        call.caller = call.number;
        call.callerKind = CallRecord::UNKNOWN;
        call.slot = 1;
        call.alias = "Home";
        call.line = "sim";
        std::vector<CallRecord> calls{call};
        ASSERT_TRUE(history.store(calls));
    }
    HWND history = track((new HistoryDlg(host.get(), dir.file("ringtrak.db").c_str()))->hwnd);
    widgetOf<QListWidget>(history, HIST_LIST)->setCurrentRow(0);
    settle();
    click(history, HIST_BLOCK);
    HWND dlg = blockDialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(itemText(dlg, BLOCK_ENTRY), "+49901234567");

    type(dlg, BLOCK_ENTRY, "+49 90 12 x");
    click(dlg, BLOCK_BLOCK);
    EXPECT_EQ(itemText(dlg, BLOCK_STATUS),
              "+49 90 12 x is no number nor prefix: digits, a + first, a * last for a prefix.");
    EXPECT_EQ(blockFile(), "");

    type(dlg, BLOCK_ENTRY, "+49 90*");
    click(dlg, BLOCK_BLOCK);
    EXPECT_EQ(blockFile(), "+4990*\n");
    EXPECT_EQ(itemText(dlg, BLOCK_STATUS), "Blocked +49 90*. 0901234567 is blocked by +4990*.");
    // Unblocking the number itself leaves the prefix, which the dialog shows.
    type(dlg, BLOCK_ENTRY, "+49901234567");
    click(dlg, BLOCK_UNBLOCK);
    EXPECT_EQ(itemText(dlg, BLOCK_ENTRY), "+4990*");
    EXPECT_EQ(blockFile(), "+4990*\n");
}

TEST_F(BlockDlgTest, ThePhoneBookBlocksTheNumberInItsField) {
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    host->book.add("030 1234567", "Office");
    HWND book = track(PhonebookDlg::open(host.get())->hwnd);
    click(book, BOOK_BLOCK);
    EXPECT_EQ(itemText(book, BOOK_STATUS), "Type the number first.");
    type(book, BOOK_NUMBER, "0900*");
    click(book, BOOK_BLOCK);
    EXPECT_EQ(itemText(book, BOOK_STATUS), "0900* is no number to block.");

    widgetOf<QListWidget>(book, BOOK_LIST)->setCurrentRow(0);
    settle();
    click(book, BOOK_BLOCK);
    HWND dlg = blockDialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(itemText(dlg, BLOCK_ENTRY), "+49301234567");
    click(dlg, BLOCK_BLOCK);
    EXPECT_EQ(blockFile(), "+49301234567\n");
    EXPECT_TRUE(host->blocks.blocked("301234567", "+49301234567"));
}

} // namespace
