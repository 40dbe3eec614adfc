// The identification dialog as a user meets it: type a description, press
// Enter, and the caller is in the phone book and its file.

#include "DialogFixture.h"

#include "dialogs/IdentifyDlg.h"
#include "numbers/NumberPlan.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <ostream>
#include <set>
#include <utility>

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
    // What the main window does for an unknown call; 0 when no dialog is offered.
    HWND offer(const char* number) {
        IdentifyDlg* dlg = IdentifyDlg::offer(host.get(), &host->book, number);
        return dlg ? track(dlg->hwnd) : 0;
    }
    // The identification dialogs on the screen.
    static size_t dialogsShown() {
        size_t n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && PmSeamWindowFromWidget(w) &&
                 w->windowTitle() == "Add Identification to Phonebook";
        return n;
    }
    static std::pair<LONG, LONG> placeOf(HWND dlg) {
        SWP swp{};
        WinQueryWindowPos(dlg, &swp);
        return {swp.x, swp.y};
    }
    static bool onScreen(HWND dlg) {
        SWP swp{};
        WinQueryWindowPos(dlg, &swp);
        return swp.x >= 0 && swp.y >= 0 &&
               swp.x + swp.cx <= WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) &&
               swp.y + swp.cy <= WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    }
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
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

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

// A number named meanwhile, in the same writing (a second dialog for it) or
// in another (the Phone book dialog), is not added again: the caller would
// have two names. The user is told which entry has it.
TEST_F(IdentifyDlgTest, ANumberNamedMeanwhileInAnyWritingIsRefused) {
    host->book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    struct {
        const char* number;
        const char* e164;
        const char* entryNumber;
        const char* told;
    } cases[] = {
        {"0815", nullptr, "0815",
         "0815 is in the phone book already, as \"First\". Change it in the Phone book dialog."},
        {"301234567", "+49301234567", "+49 30 1234567",
         "301234567 is in the phone book already, as \"First\" (+49 30 1234567). Change it in "
         "the Phone book dialog."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        host->book.deleteAll();
        PmSeamClearMessageBoxes();
        HWND dlg = track((new IdentifyDlg(host.get(), &host->book, c.number, c.e164))->hwnd);
        ASSERT_TRUE(host->book.add(c.entryNumber, "First"));
        PmSeamAnswerMessageBoxes({MBID_OK});
        QTest::keyClicks(description(dlg), "Second");
        QTest::keyClick(description(dlg), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
        EXPECT_EQ(host->book.count(), 1u);
        const auto boxes = PmSeamMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.told);
    }
    PmSeamClearMessageBoxes();
}

// A storm of calls from one number keeps one dialog, with what was typed
// in it, and each call gives it its full minute again.
TEST_F(IdentifyDlgTest, ACallFromANumberWithADialogBringsThatDialogBack) {
    HWND first = offer("0815");
    HWND other = offer("4711");
    ASSERT_NE(first, 0u);
    ASSERT_NE(other, 0u);
    QTest::keyClicks(description(first), "Pizza");

    const long long due = PmSeamTimerDue(first, IdentifyDlg::TIMER_ID);
    ASSERT_GT(due, 0);
    // The clock moves on past the start, so that a new start shows.
    using namespace std::chrono;
    ASSERT_TRUE(runUntil([&] {
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() >
               due - IdentifyDlg::TIMEOUT_MS;
    }));
    int raised = 0;
    struct RaiseCounter : QObject {
        int& count;
        explicit RaiseCounter(int& count) : count(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::ZOrderChange;
            return false;
        }
    } counter(raised);
    PmSeamWidget(first)->installEventFilter(&counter);

    EXPECT_EQ(offer("0815"), first);
    settle();
    EXPECT_EQ(dialogsShown(), 2u);
    EXPECT_GT(raised, 0) << "the dialog is not brought to the front";
    EXPECT_GT(PmSeamTimerDue(first, IdentifyDlg::TIMER_ID), due) << "its minute goes on";
    EXPECT_EQ(description(first)->text(), "Pizza");
    PmSeamWidget(first)->removeEventFilter(&counter);
}

// The name the network gave a caller is offered, all of it chosen so that
// typing replaces it, in the number's own dialog only; one that the user
// began stays theirs; Enter takes the offer.
TEST_F(IdentifyDlgTest, TheNetworksNameIsOfferedUntilTheUserTypes) {
    HWND first = offer("0815");
    HWND other = offer("4711");
    ASSERT_NE(first, 0u);
    ASSERT_NE(other, 0u);
    IdentifyDlg::suggest("0815", "Erika Muster");
    EXPECT_EQ(description(first)->text(), "Erika Muster");
    EXPECT_EQ(description(first)->selectedText(), "Erika Muster");
    EXPECT_EQ(description(other)->text(), "");
    // A later name replaces the earlier offer.
    IdentifyDlg::suggest("0815", "E. Muster");
    EXPECT_EQ(description(first)->text(), "E. Muster");

    QTest::keyClicks(description(other), "Pizza");
    IdentifyDlg::suggest("4711", "Pizza Napoli GmbH");
    EXPECT_EQ(description(other)->text(), "Pizza");

    // Offered with the dialog; Enter stores it.
    HWND third = track(IdentifyDlg::offer(host.get(), &host->book, "0300", nullptr, "Max")->hwnd);
    EXPECT_EQ(description(third)->text(), "Max");
    QTest::keyClick(description(third), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !isOpen(third); }));
    OString found;
    EXPECT_TRUE(host->book.lookUp("0300", found));
    EXPECT_STREQ(found.getText(), "Max");
}

TEST_F(IdentifyDlgTest, NoMoreThanTheBoundAreOpenAndAFreedPlaceIsTakenAgain) {
    std::vector<HWND> dialogs;
    for (size_t i = 0; i < IdentifyDlg::MAX_OPEN; ++i) {
        dialogs.push_back(offer(std::to_string(1000 + i).c_str()));
        ASSERT_NE(dialogs.back(), 0u) << "dialog " << i;
    }
    EXPECT_EQ(offer("5550000"), 0u);
    EXPECT_EQ(offer("1003"), dialogs[3]) << "an open dialog is still brought back";
    settle();
    EXPECT_EQ(dialogsShown(), IdentifyDlg::MAX_OPEN);

    QTest::mouseClick(widgetOf(dialogs[0], BTN_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dialogs[0]); }));
    HWND later = offer("5550000");
    ASSERT_NE(later, 0u);
    EXPECT_EQ(itemText(later, IDENTIFY_NUMBER), "5550000");
}

TEST_F(IdentifyDlgTest, EachFurtherDialogOpensOffsetFromTheOneBefore) {
    std::vector<HWND> dialogs;
    std::set<std::pair<LONG, LONG>> places;
    for (size_t i = 0; i < IdentifyDlg::MAX_OPEN; ++i) {
        dialogs.push_back(offer(std::to_string(2000 + i).c_str()));
        ASSERT_NE(dialogs.back(), 0u);
        EXPECT_TRUE(onScreen(dialogs.back())) << "dialog " << i;
        places.insert(placeOf(dialogs.back()));
        if (i > 0) {
            // Lower and to the right: the one before keeps its title in sight.
            EXPECT_GT(placeOf(dialogs[i]).first, placeOf(dialogs[i - 1]).first);
            EXPECT_LT(placeOf(dialogs[i]).second, placeOf(dialogs[i - 1]).second);
        }
    }
    EXPECT_EQ(places.size(), dialogs.size()) << "dialogs lie on top of each other";
}

// Wherever the user moved the one before, the next one is on the screen and
// not on top of it.
struct EdgeCase {
    const char* name;
    // The place of the one before, from the screen's and the dialog's sizes.
    std::function<std::pair<LONG, LONG>(LONG w, LONG h, LONG cx, LONG cy)> before;
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentifyDlgEdgeTest : public IdentifyDlgTest,
                            public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(IdentifyDlgEdgeTest, TheNextOneStaysOnTheScreen) {
    HWND before = offer("0815");
    SWP swp{};
    WinQueryWindowPos(before, &swp);
    auto [x, y] = GetParam().before(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                                    WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), swp.cx, swp.cy);
    WinSetWindowPos(before, HWND_TOP, x, y, 0, 0, SWP_MOVE);
    HWND next = offer("4711");
    EXPECT_TRUE(onScreen(next));
    EXPECT_NE(placeOf(next), placeOf(before));
}

INSTANTIATE_TEST_SUITE_P(Places, IdentifyDlgEdgeTest,
                         ::testing::Values(EdgeCase{"LowerRightCorner",
                                                    [](LONG w, LONG, LONG cx, LONG) {
                                                        return std::pair{w - cx, 0L};
                                                    }},
                                           EdgeCase{"RightEdge",
                                                    [](LONG w, LONG h, LONG cx, LONG) {
                                                        return std::pair{w - cx, h / 2};
                                                    }},
                                           EdgeCase{"LowerEdge",
                                                    [](LONG w, LONG, LONG, LONG) {
                                                        return std::pair{w / 4, 0L};
                                                    }},
                                           EdgeCase{"PartlyOffTheScreen",
                                                    [](LONG, LONG h, LONG cx, LONG cy) {
                                                        return std::pair{-cx / 2, h - cy / 2};
                                                    }}),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             return info.param.name;
                         });

// Whoever has the keyboard when a call comes keeps it, unless it is the main
// window: the dialog comes up on top, and the user clicks it to type.
struct KeyboardCase {
    const char* name;
    enum Holder { OtherProgram, OtherDialog, MainWindow } holder;
    bool dialogTakesIt;
};
void PrintTo(const KeyboardCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentifyDlgKeyboardTest : public IdentifyDlgTest,
                                public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(IdentifyDlgKeyboardTest, TheDialogTakesTheKeyboardOnlyFromTheMainWindow) {
    // Another program's window is a widget the windowing layer does not know.
    QWidget otherProgram;
    otherProgram.setWindowTitle("Editor");
    QWidget* holder = &otherProgram;
    switch (GetParam().holder) {
    case KeyboardCase::OtherProgram:
        (new QLineEdit(&otherProgram))->setFocus();
        otherProgram.show();
        otherProgram.activateWindow();
        break;
    case KeyboardCase::OtherDialog:
        holder = PmSeamWidget(offer("4711"));
        holder->activateWindow();
        break;
    case KeyboardCase::MainWindow:
        WinSetWindowPos(host->frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
        holder = PmSeamWidget(host->frame);
        break;
    }
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == holder; }));
    QWidget* typing = QApplication::focusWidget();

    QWidget* dlg = PmSeamWidget(offer("0815"));
    ASSERT_NE(dlg, nullptr);
    QWidget* expected = GetParam().dialogTakesIt ? dlg : holder;
    // Exposed once the showing has been handled, activation included.
    EXPECT_TRUE(runUntil([&] {
        return dlg->windowHandle()->isExposed() && QApplication::activeWindow() == expected;
    }));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), expected);
    if (!GetParam().dialogTakesIt) {
        EXPECT_EQ(QApplication::focusWidget(), typing);
        // The user clicks the dialog, and it is theirs to type in.
        dlg->activateWindow();
        EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == dlg; }));
        settle();
        EXPECT_EQ(QApplication::activeWindow(), dlg);
        EXPECT_EQ(QApplication::focusWidget(),
                  widgetOf(PmSeamWindowFromWidget(dlg), IDENTIFY_DESCRIPTION));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, IdentifyDlgKeyboardTest,
    ::testing::Values(KeyboardCase{"AnotherProgram", KeyboardCase::OtherProgram, false},
                      KeyboardCase{"AnotherIdentificationDialog", KeyboardCase::OtherDialog, false},
                      KeyboardCase{"TheMainWindow", KeyboardCase::MainWindow, true}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return info.param.name; });

} // namespace
