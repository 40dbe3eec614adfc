// The last-calls dialog: calls arrive from another thread without waiting
// for this one, the list keeps the latest calls with their details, a double
// click tells who called from where, and the dialog survives Hide, Escape
// and close requests with its list intact.

#include "DialogFixture.h"

#include "dialogs/LogLastDlg.h"
#include "numbers/NumberPlan.h"
#include "platform/desktop/Desktop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

class LogLastDlgTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dlg = std::make_unique<LogLastDlg>(host.get());
        hwnd = dlg->hwnd;
    }
    void TearDown() override {
        dlg.reset();
        DialogTest::TearDown();
    }

    // The calls of the monitor thread, added from a thread of their own while
    // this (the GUI) thread serves its queue, and then taken by it: line,
    // caller, dial-back number and, where it differs, the number as the call
    // line showed it; its E.164 form where it has one.
    void addFromAnotherThread(const std::vector<std::array<const char*, 5>>& calls) {
        std::atomic<bool> done = false;
        std::thread monitor([&] {
            for (const auto& c : calls)
                dlg->addCall(c[0], c[1], c[2], c[3], c[4]);
            done = true;
        });
        bool served = runUntil([&] { return done.load(); });
        monitor.join();
        ASSERT_TRUE(served);
        settle();
    }
    void addSample() {
        addFromAnotherThread(
            {{"Mon Jan  5 10:00:00 2026  Office calling EAZ/MSN 1", "Office", "0123456", "123456"},
             {"Mon Jan  5 10:01:00 2026  Anonymous calling EAZ/MSN 2", "Anonymous", ""},
             {"Mon Jan  5 10:02:00 2026  301234567 calling EAZ/MSN 3", "301234567", "030 1234567",
              "301234567", "+49301234567"}});
    }

    QListWidget* list() { return widgetOf<QListWidget>(hwnd, LAST_LIST); }
    std::string details() { return itemText(hwnd, LAST_DETAILS); }
    void doubleClick(int row) {
        QListWidget* l = list();
        QRect r = l->visualItemRect(l->item(row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    }

    std::unique_ptr<LogLastDlg> dlg;
    HWND hwnd = 0;
};

TEST_F(LogLastDlgTest, IsBuiltHiddenWithTheHint) {
    EXPECT_FALSE(WinIsWindowVisible(hwnd));
    EXPECT_EQ(details(), LogLastDlg::HINT);
}

TEST_F(LogLastDlgTest, CallsFromAnotherThreadAppearInOrder) {
    addSample();
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), "Mon Jan  5 10:00:00 2026  Office calling EAZ/MSN 1");
    EXPECT_EQ(list()->item(2)->text(), "Mon Jan  5 10:02:00 2026  301234567 calling EAZ/MSN 3");
}

// The monitor hands its calls over while the main thread is busy elsewhere
// (a long handler, a slow paint): it goes on at once, and the calls appear
// in order once the main thread is back.
TEST_F(LogLastDlgTest, AddingCallsNeverWaitsForTheMainThread) {
    std::promise<void> added;
    std::thread monitor([&] {
        for (int i = 0; i < 3; ++i)
            dlg->addCall(("call " + std::to_string(i)).c_str(), "Office", "123456");
        added.set_value();
    });
    // This thread serves nothing meanwhile.
    bool returned =
        added.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Served only now, so that a monitor that did wait can end.
    runUntil([&] { return list()->count() == 3; });
    monitor.join();
    EXPECT_TRUE(returned) << "addCall waited for the main thread";
    ASSERT_EQ(list()->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list()->item(i)->text().toStdString(), "call " + std::to_string(i));
}

// Past the bound the oldest calls go, each line with its entry: the n-th line
// left still tells the details of the n-th call left.
TEST_F(LogLastDlgTest, KeepsTheLatestCallsWithTheirDetailsPastTheBound) {
    dlg->show();
    const int extra = 3;
    const int total = int(LogLastDlg::MAX_CALLS) + extra;
    std::vector<std::string> texts;
    for (int i = 0; i < total; ++i)
        texts.push_back(std::to_string(i));
    std::vector<std::array<const char*, 5>> calls;
    for (const std::string& t : texts)
        calls.push_back({t.c_str(), t.c_str(), t.c_str(), nullptr});
    addFromAnotherThread(calls);
    ASSERT_TRUE(runUntil(
        [&] { return list()->item(list()->count() - 1)->text() == QString::number(total - 1); }));

    EXPECT_EQ(list()->count(), int(LogLastDlg::MAX_CALLS));
    for (int row : {0, int(LogLastDlg::MAX_CALLS) / 2, int(LogLastDlg::MAX_CALLS) - 1}) {
        const std::string call = std::to_string(row + extra);
        EXPECT_EQ(list()->item(row)->text().toStdString(), call) << "row " << row;
        list()->setCurrentRow(row);
        QTest::keyClick(list(), Qt::Key_Return);
        EXPECT_TRUE(runUntil([&] { return details() == call + " called from " + call; }))
            << "row " << row << " shows " << details();
    }
}

TEST_F(LogLastDlgTest, DoubleClickTellsWhoCalledFromWhere) {
    dlg->show();
    addSample();
    struct {
        int row;
        const char* shown;
    } cases[] = {
        {1, "Anonymous called from Unknown"},
        {0, "Office called from 0123456"},
        // The dial-back number as given, nothing put before it.
        {2, "301234567 called from 030 1234567"},
    };
    for (const auto& c : cases) {
        doubleClick(c.row);
        EXPECT_EQ(details(), c.shown) << "row " << c.row;
    }
}

TEST_F(LogLastDlgTest, EnterOnASelectedLineShowsItsDetails) {
    dlg->show();
    addSample();
    list()->setCurrentRow(0);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return details() == "Office called from 0123456"; }));
}

// "Name this caller..." opens the identification dialog for the number the
// call line showed, never the dial-back form, and only for a plain number
// that the phone book does not know yet.
TEST_F(LogLastDlgTest, NameThisCallerOffersOnlyPlainUnknownNumbers) {
    ASSERT_TRUE(host->book.add("123456", "Office"));
    dlg->show();
    addSample();
    addFromAnotherThread(
        {{"Mon Jan  5 10:03:00 2026  08?5 calling EAZ/MSN 3", "08?5", "08?5"},
         {"Mon Jan  5 10:04:00 2026  0815... calling EAZ/MSN 3", "0815...", "0815..."}});
    auto identifyDialogs = [] {
        std::vector<HWND> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Add Identification to Phonebook")
                found.push_back(PmSeamWindowFromWidget(w));
        return found;
    };
    struct {
        int row;
        const char* told;
    } refused[] = {
        {0, "123456 is in the phone book already, as \"Office\"."},
        {1, "A caller without a number cannot be named."},
        {3, "This number came damaged and cannot be named."},
        {4, "This number came damaged and cannot be named."},
    };
    auto* name = widgetOf<QPushButton>(hwnd, LAST_NAME_CALLER);
    for (const auto& c : refused) {
        list()->setCurrentRow(c.row);
        QTest::mouseClick(name, Qt::LeftButton);
        settle();
        EXPECT_EQ(details(), c.told) << "row " << c.row;
        EXPECT_TRUE(identifyDialogs().empty()) << "row " << c.row;
    }

    list()->setCurrentRow(2);
    QTest::mouseClick(name, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return identifyDialogs().size() == 1; }));
    HWND identify = track(identifyDialogs()[0]);
    EXPECT_EQ(itemText(identify, IDENTIFY_NUMBER), "301234567");
    // Asked again, the same dialog comes forward instead of a second one.
    QTest::mouseClick(name, Qt::LeftButton);
    settle();
    EXPECT_EQ(identifyDialogs().size(), 1u);

    auto* description = widgetOf<QLineEdit>(identify, IDENTIFY_DESCRIPTION);
    QTest::keyClicks(description, "Pizza");
    QTest::keyClick(description, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !isOpen(identify); }));
    OString found;
    ASSERT_TRUE(host->book.lookUp("301234567", found));
    EXPECT_STREQ(found.getText(), "Pizza");
}

// A caller the book knows in another writing than the line's is named
// already: the number is not offered, and the entry that has it is told.
TEST_F(LogLastDlgTest, NameThisCallerRefusesANumberTheBookKnowsInAnotherWriting) {
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    ASSERT_TRUE(host->book.add("+49 30 1234567", "Office Berlin"));
    dlg->show();
    addSample();
    list()->setCurrentRow(2);
    QTest::mouseClick(widgetOf<QPushButton>(hwnd, LAST_NAME_CALLER), Qt::LeftButton);
    settle();
    EXPECT_EQ(details(),
              "301234567 is in the phone book already, as \"Office Berlin\" (+49 30 1234567).");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Add Identification to Phonebook");
    EXPECT_EQ(host->book.count(), 1u);
}

TEST_F(LogLastDlgTest, CopyNumberPutsTheShownNumberOnTheClipboard) {
    dlg->show();
    addSample();
    ASSERT_EQ(DskSetClipboardText("before"), NO_ERROR);
    auto* copy = widgetOf<QPushButton>(hwnd, LAST_COPY_NUMBER);
    char clip[64] = {};

    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    EXPECT_EQ(details(), "Choose a call in the list first.");
    list()->setCurrentRow(1);
    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    EXPECT_EQ(details(), "This call came without a number.");
    ASSERT_EQ(DskQueryClipboardText(sizeof clip, clip), NO_ERROR);
    EXPECT_STREQ(clip, "before");

    list()->setCurrentRow(0);
    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    ASSERT_EQ(DskQueryClipboardText(sizeof clip, clip), NO_ERROR);
    EXPECT_STREQ(clip, "0123456");
    EXPECT_EQ(details(), "0123456 is on the clipboard.");
}

TEST_F(LogLastDlgTest, ClearEmptiesTheListAndADoubleClickThenChangesNothing) {
    dlg->show();
    addSample();
    doubleClick(0);
    QTest::mouseClick(widgetOf(hwnd, LAST_CLEAR), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return list()->count() == 0; }));
    EXPECT_EQ(details(), LogLastDlg::HINT);
    // Nothing is selected: an Enter in the list finds no call.
    QTest::keyClick(list(), Qt::Key_Return);
    settle();
    EXPECT_EQ(details(), LogLastDlg::HINT);
    // Lines and calls start again together.
    addFromAnotherThread({{"a later call", "Later", "0421 42"}});
    doubleClick(0);
    EXPECT_EQ(details(), "Later called from 0421 42");
}

TEST_F(LogLastDlgTest, HideKeepsTheLinesForTheNextShow) {
    dlg->show();
    addSample();
    doubleClick(0);
    QTest::mouseClick(widgetOf(hwnd, LAST_HIDE), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !WinIsWindowVisible(hwnd); }));
    EXPECT_EQ(details(), LogLastDlg::HINT);
    dlg->show();
    EXPECT_TRUE(WinIsWindowVisible(hwnd));
    EXPECT_EQ(list()->count(), 3);
}

// Alt+I hides, Alt+H is Help's: each letter belongs to one button.
TEST_F(LogLastDlgTest, AltIHidesTheDialogAndAltHShowsHelp) {
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(PmSeamWidget(hwnd)));
    QTest::keyClick(list(), Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return helpPanel() == PANEL_LAST_CALLS; }));
    EXPECT_TRUE(WinIsWindowVisible(hwnd));
    QTest::keyClick(list(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return !WinIsWindowVisible(hwnd); }));
}

// Escape and the window manager's close button hide the dialog, which stays
// bound to its object: shown again, its buttons and list still work.
TEST_F(LogLastDlgTest, KeepsWorkingAfterEscapeAndCloseRequests) {
    dlg->show();
    addSample();
    QTest::keyClick(list(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !WinIsWindowVisible(hwnd); }));
    dlg->show();
    PmSeamWidget(hwnd)->close();
    ASSERT_TRUE(runUntil([&] { return !WinIsWindowVisible(hwnd); }));
    dlg->show();
    PmSeamWidget(hwnd)->close();
    settle();
    dlg->show();
    EXPECT_TRUE(WinIsWindowVisible(hwnd));
    EXPECT_EQ(list()->count(), 3);

    doubleClick(1);
    EXPECT_EQ(details(), "Anonymous called from Unknown");
    addFromAnotherThread({{"one more", "Office", "123456"}});
    EXPECT_EQ(list()->count(), 4);
    QTest::mouseClick(widgetOf(hwnd, LAST_CLEAR), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return list()->count() == 0; }));
}

TEST_F(LogLastDlgTest, CallsAfterTheWindowIsGoneAreDropped) {
    dlg->destroyWindow();
    // The send fails at once; the call is freed, not left waiting.
    addFromAnotherThread({{"too late", "Office", "123456"}});
}

} // namespace

namespace {

// The list as a sink of the desk: each call's details follow it from its
// ring to its end, say where its name came from, and a call's news reach
// only its own line (by its PLCI and the moment it rang).
TEST_F(LogLastDlgTest, EachCallsDetailsTellWhatBecameOfIt) {
    dlg->show();
    auto report = [](int plci, std::int64_t rang, const char* caller, CallReport::Kind kind) {
        auto r = std::make_shared<CallReport>();
        r->plci = plci;
        r->time = {rang, 0};
        r->kind = kind;
        r->callerText = caller;
        r->number = "0309876543";
        r->dialBack = "030 9876543";
        r->text = std::string("line of ") + caller;
        return r;
    };
    auto missed = report(1, 1000, "Missed one", CallReport::UNKNOWN);
    auto taken = report(2, 1000, "Office", CallReport::KNOWN);
    taken->caller = "Office";
    taken->callerSource = "Work (CardDAV)";
    auto ringing = report(3, 1000, "Ringing one", CallReport::UNKNOWN);
    auto unsaid = report(4, 1000, "Unsaid one", CallReport::UNKNOWN);
    // The same PLCI as the missed one, later: its news are not the other's.
    auto again = report(1, 2000, "Again", CallReport::UNKNOWN);
    auto taking = report(5, 1000, "Taking one", CallReport::UNKNOWN);
    auto named = std::make_shared<CallReport>(*ringing);
    named->networkName = "Erika Muster";

    std::atomic<bool> done = false;
    std::thread monitor([&] {
        for (const auto& r : {missed, taken, ringing, unsaid, again, taking})
            dlg->callRang(*r);
        dlg->callEnded({1, {1012, 0}, CallOutcome::MISSED, 12.4, std::nullopt, "", missed});
        dlg->callChanged({CallChange::ANSWERED, {1004, 0}, taken, "21"});
        dlg->callEnded({2, {1130, 0}, CallOutcome::ANSWERED, 4, 126L, "21", taken});
        dlg->callChanged({CallChange::NAMED, {1001, 0}, named, ""});
        dlg->callEnded({4, {1600, 0}, CallOutcome::UNKNOWN, 600, std::nullopt, "", unsaid});
        dlg->callChanged({CallChange::ANSWERED, {1007, 0}, taking, ""});
        // A PLCI never listed changes nothing.
        dlg->callEnded({9,
                        {1600, 0},
                        CallOutcome::MISSED,
                        1,
                        std::nullopt,
                        "",
                        report(9, 1000, "Stranger", CallReport::UNKNOWN)});
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    monitor.join();
    settle();
    ASSERT_EQ(list()->count(), 6);
    const std::string from = " called from 030 9876543: ";
    struct {
        int row;
        std::string shown;
    } cases[] = {
        {0, "Missed one" + from + "missed, rang 12 s"},
        {1, "Office" + from +
                "answered on extension 21 after 4 s of ringing, talked 2 min 6 s; named by the "
                "address book Work "
                "(CardDAV)"},
        {2, "Ringing one" + from + "ringing; Name given by the network: Erika Muster"},
        {3,
         "Unsaid one" + from + "ended after 10 min; the line did not say whether anyone answered"},
        {4, "Again" + from + "ringing"},
        {5, "Taking one" + from + "answered after 7 s of ringing"},
    };
    for (const auto& c : cases) {
        doubleClick(c.row);
        EXPECT_EQ(details(), c.shown) << "row " << c.row;
    }

    // The name the network gave is offered when the caller is named.
    list()->setCurrentRow(2);
    QTest::mouseClick(widgetOf<QPushButton>(hwnd, LAST_NAME_CALLER), Qt::LeftButton);
    HWND identify = 0;
    ASSERT_TRUE(runUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Add Identification to Phonebook")
                identify = PmSeamWindowFromWidget(w);
        return identify != 0;
    }));
    track(identify);
    EXPECT_EQ(widgetOf<QLineEdit>(identify, IDENTIFY_DESCRIPTION)->text(), "Erika Muster");
}

// The list runs for months at its bound: what each of its calls holds, its
// line and its entry together, is paid MAX_CALLS times over for good.
TEST_F(LogLastDlgTest, AFullListHoldsLittleForEachCall) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps accounts of its own";
#endif
    auto inUse = [] { return static_cast<long>(mallinfo2().uordblks); };
    const int calls = int(LogLastDlg::MAX_CALLS);
    const long before = inUse();
    constexpr int STEP = 500;
    for (int first = 0; first < calls; first += STEP) {
        for (int i = first; i < first + STEP; ++i) {
            auto r = std::make_shared<CallReport>();
            r->plci = i;
            r->time = {1000 + i, 0};
            r->kind = CallReport::KNOWN;
            r->callerText = "Caller " + std::to_string(i);
            r->number = "030" + std::to_string(1000000 + i);
            r->dialBack = "030 " + std::to_string(1000000 + i);
            r->e164 = "+4930" + std::to_string(1000000 + i);
            r->text = "Mon Jan  5 10:00:00 2026  " + r->callerText + " calling EAZ/MSN 1";
            dlg->callRang(*r);
            dlg->callEnded({i, {1010 + i, 0}, CallOutcome::MISSED, 10, std::nullopt, "", r});
        }
        ASSERT_TRUE(runUntil([&] { return list()->count() == first + STEP; }));
        settle();
    }
    const long each = (inUse() - before) / calls;
    std::printf("held for each call: %ld bytes\n", each);
    EXPECT_LE(each, 600) << "bytes held for each listed call";
    // Still the calls they were.
    doubleClick(calls - 1);
    EXPECT_EQ(details(), "Caller " + std::to_string(calls - 1) + " called from 030 " +
                             std::to_string(1000000 + calls - 1) + ": missed, rang 10 s");
}

} // namespace
