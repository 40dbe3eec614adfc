// Dialogs from templates: controls found by id answer their messages, and the
// keys and the window manager reach the dialog procedure as the program expects.

#include "PmTestFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <cstring>
#include <string>

using namespace pmtest;

namespace {

// The header string gives 4 columns, 4 rows, 2 colours and 1 character per pixel; the two colour
// lines and four pixel rows after it have to agree with those numbers.
const char* const kIconXpm[] = {"4 4 2 1", ". c #000000", "# c #FFFFFF", ".##.",
                                "#..#",    "#..#",        ".##."};
const IconResource kIcon{PM_ICON_MAGIC, PM_ICON_XPM, kIconXpm, 6};

// The ids are what the tests look controls up by, so a changed id has to be changed there too.
// Positions and sizes are in dialog units from the lower left corner. Id 1 is on both the icon and
// the default button, so looking it up finds a window but does not tell which of the two.
const DlgItem kItems[] = {
    {WC_STATIC, 103, "Number", 6, 60, 50, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_ENTRYFIELD, 102, "", 65, 60, 104, 8, ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE},
    {WC_BUTTON, 211, "0", 6, 48, 21, 10, BS_AUTOCHECKBOX | WS_VISIBLE},
    {WC_LISTBOX, 401, "", 6, 22, 100, 24, WS_VISIBLE},
    {WC_MLE, 301, "", 110, 22, 60, 24, MLS_BORDER | MLS_VSCROLL | WS_VISIBLE},
    {WC_STATIC, 1, "#1", 175, 40, 18, 16, SS_ICON | WS_VISIBLE},
    {WC_STATIC, 513, "Group", 2, 2, 196, 70, SS_GROUPBOX | WS_VISIBLE},
    {WC_BUTTON, 1, "~Add", 4, 5, 51, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
    {WC_BUTTON, 2, "~Cancel", 62, 5, 51, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 105, "~Help", 120, 5, 51, 14, BS_PUSHBUTTON | BS_HELP | WS_VISIBLE},
};
// The 200 by 74 units are repeated as literals in the size test. The item count comes from sizeof,
// which works because kItems is an array and not a pointer.
const DlgTemplate kDialog{.pszTitle = "Add Identification",
                          .x = 22,
                          .y = 130,
                          .cx = 200,
                          .cy = 74,
                          .flCreateFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                          .items = kItems,
                          .cItems = sizeof kItems / sizeof kItems[0]};

// Runs before each test of the fixture, so registering the same ids again in one process has to
// succeed. A failed ASSERT leaves only this function: the caller carries on and fails at its own
// check of the loaded dialog.
void registerResources() {
    static const ResourceEntry entries[] = {dialogResource(900, kDialog), iconResource(1, kIcon)};
    ASSERT_EQ(PmRegisterResources(0, entries, 2), NO_ERROR);
}

// Its address is what counts: the pointer travels through WinLoadDlg and is compared with
// initSeen. The value 42 is not looked at.
int initParam = 42;
// Written by dlgProc on WM_INITDLG, so it holds the parameter of the dialog most recently loaded
// with that procedure.
MPARAM initSeen = 0;

// Records first and handles afterwards, so the recorder can compare the message with the one
// pump() is dispatching and mark it as posted or sent.
MRESULT dlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Recorder::get().add(hwnd, msg, mp1);
    if (msg == WM_INITDLG)
        initSeen = mp2;
    // Commands are only recorded: the dialog stays for the next case.
    if (msg == WM_COMMAND || msg == WM_CLOSE || msg == WM_HELP)
        return 0;
    // WM_INITDLG also comes here after its parameter has been noted, so the default set-up still
    // takes place.
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Gives each test a freshly loaded, shown dialog. The order in SetUp matters: the thread needs its
// message queue before any window exists, and the template has to be registered before it can be
// loaded by id.
struct Dialog : ::testing::Test {
    HWND dlg = 0;
    void SetUp() override {
        gui();
        registerResources();
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dlgProc, 0, 900, &initParam);
        ASSERT_NE(dlg, 0u);
        WinShowWindow(dlg, TRUE);
        // An empty list matches nothing, but take() still clears the record. What loading and
        // showing the dialog caused is thus not counted by the test.
        Recorder::get().take({});
    }
    void TearDown() override { WinDestroyWindow(dlg); }
    HWND item(ULONG id) { return WinWindowFromID(dlg, id); }
    // The cast gives null when the control's widget is not a W. The tests use the result
    // unchecked, so the type has to fit the control's class.
    template <typename W> W* widget(ULONG id) { return qobject_cast<W*>(PmSeamWidget(item(id))); }
    // Meant for posted messages. Each evaluation of the condition empties the record and
    // overwrites got, and pump() evaluates it both at the head of its loop and while waiting. A
    // dispatched message is recorded just before the loop head asks, so it survives; one sent
    // during the wait could be taken there and then overwritten. Other messages recorded so far
    // are dropped, and the result is empty after the time limit.
    std::vector<Seen> waitFor(ULONG msg) {
        std::vector<Seen> got;
        pump([&] {
            got = Recorder::get().take({msg});
            return !got.empty();
        });
        return got;
    }
};

} // namespace

TEST_F(Dialog, ATableWithTwoResourcesOfOneIdIsRefusedWhole) {
    // The third entry clashes with the first, while the icon between them is valid. Loading 901
    // afterwards shows whether the first entry was kept although the table was refused.
    const ResourceEntry entries[] = {dialogResource(901, kDialog), iconResource(2, kIcon),
                                     dialogResource(901, kDialog)};
    EXPECT_EQ(PmRegisterResources(0, entries, 3), ERROR_INVALID_PARAMETER);
    // Nothing of it was registered.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 901, nullptr);
    EXPECT_EQ(dlg, NULLHANDLE);
    // One id for a dialog and an icon is no clash.
    const ResourceEntry apart[] = {dialogResource(902, kDialog), iconResource(902, kIcon)};
    EXPECT_EQ(PmRegisterResources(0, apart, 2), NO_ERROR);
}

TEST_F(Dialog, LoadsHiddenWithItsControlsAndInitData) {
    // The pointer given to WinLoadDlg has to arrive unchanged as the second parameter of
    // WM_INITDLG.
    EXPECT_EQ(initSeen, MPFROMP(&initParam));
    for (ULONG id : {103u, 102u, 211u, 401u, 301u, 1u, 2u, 105u, 513u})
        EXPECT_NE(item(id), 0u) << id;
    char title[64];
    WinQueryWindowText(dlg, sizeof title, title);
    EXPECT_STREQ(title, "Add Identification");
    // Dialog units follow the dialog font: 4 x units per average character.
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    HPS hps = WinGetPS(dlg);
    FONTMETRICS fm;
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    WinReleasePS(hps);
    // With an average width of 6 pixels, for example, 200 units make 200 * 6 / 4 = 300 pixels. The
    // tolerance leaves room for rounding.
    EXPECT_NEAR(swp.cx, 200 * fm.lAveCharWidth / 4, 2);
    // Vertical units are eighths of the line height: at 16 pixels, 74 units make 148.
    EXPECT_NEAR(swp.cy, 74 * fm.lMaxBaselineExt / 8, 2);
    WinQueryWindowPos(item(2), &swp);
    // The Cancel button sits 5 units up in the template, so at a line height of 16 its y is 10.
    // Measured from the top it would be far larger.
    EXPECT_NEAR(swp.y, 5 * fm.lMaxBaselineExt / 8, 1) << "origin at the lower left";
}

// Texts are UTF-8 here. A buffer too small for a character leaves it out
// whole, and an entry field's limit counts characters, however many bytes or
// UTF-16 units each one takes.
TEST_F(Dialog, TextsAreCountedAndCutByCharacters) {
    // Two bytes, three bytes, and four bytes beyond the basic plane.
    const std::string u = "\xC3\xBC", euro = "\xE2\x82\xAC", phone = "\xF0\x9F\x93\x9E";
    HWND entry = item(102);
    // The phone sign takes two UTF-16 units, so the first four characters are five units long. A
    // limit counted in units would already cut off the "a".
    WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(4), 0);
    WinSetWindowText(entry, (u + euro + phone + "ab").c_str());
    char buf[32];
    // The four characters kept take 2 + 3 + 4 + 1 = 10 bytes; the "b" is the fifth character and
    // is dropped.
    EXPECT_EQ(WinQueryWindowText(entry, sizeof buf, buf), 10);
    EXPECT_EQ(std::string(buf), u + euro + phone + "a");
    QTest::keyClicks(widget<QLineEdit>(102), "x");
    EXPECT_EQ(widget<QLineEdit>(102)->text().toStdString(), u + euro + phone + "a")
        << "a fifth character is refused";

    // One byte of the room goes to the terminator. Room 5 leaves 4 bytes, one too few for the 2 +
    // 3 of the first two characters, so just the first is copied; room 6 holds both. Room 9 leaves
    // 8 of the 9 bytes that three characters need, and room 10 is enough for them.
    struct Cut {
        LONG room; // terminator included
        std::string expected;
    } cuts[] = {{2, ""}, {3, u}, {5, u}, {6, u + euro}, {9, u + euro}, {10, u + euro + phone}};
    for (const Cut& c : cuts) {
        EXPECT_EQ(WinQueryWindowText(entry, c.room, buf), static_cast<LONG>(c.expected.size()))
            << c.room;
        EXPECT_EQ(std::string(buf), c.expected) << c.room;
    }

    HWND list = item(401);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
               MPFROMP(("M" + u + "ller").c_str()));
    // Room 3 leaves two bytes. "M" takes one and the next character needs two, so it is left out
    // whole and the length returned is 1.
    EXPECT_EQ(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, 3), MPFROMP(buf)), 1u);
    EXPECT_STREQ(buf, "M");
}

TEST_F(Dialog, ControlsAnswerTheirMessages) {
    HWND entry = item(102);
    WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    WinSetWindowText(entry, "0123456789");
    char buf[32];
    EXPECT_EQ(WinQueryWindowText(entry, sizeof buf, buf), 5);
    EXPECT_STREQ(buf, "01234");
    // Asking also resets the flag, which is why the same question gets the opposite answer the
    // second time.
    EXPECT_TRUE(WinSendMsg(entry, EM_QUERYCHANGED, 0, 0));
    EXPECT_FALSE(WinSendMsg(entry, EM_QUERYCHANGED, 0, 0));

    HWND check = item(211);
    EXPECT_EQ(WinSendMsg(check, BM_QUERYCHECK, 0, 0), 0u);
    // Setting the check returns the state before the call, here unchecked; the query after it
    // shows the new one.
    EXPECT_EQ(WinSendMsg(check, BM_SETCHECK, MPFROMSHORT(1), 0), 0u);
    EXPECT_EQ(WinSendMsg(check, BM_QUERYCHECK, 0, 0), 1u);

    HWND list = item(401);
    // The sorted insertions leave alpha, charlie, delta. "bravo" is then appended without sorting
    // and gets index 3, which the later checks by index rely on.
    for (const char* t : {"delta", "alpha", "charlie"})
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                   MPFROMP(t));
    EXPECT_EQ(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                         MPFROMP("bravo")),
              3u);
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof buf), MPFROMP(buf));
    EXPECT_STREQ(buf, "charlie");
    // Room for 4 bytes includes the terminator, so three characters are copied and counted.
    EXPECT_EQ(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(1, 4), MPFROMP(buf)), 3u)
        << "cut to the buffer";
    EXPECT_STREQ(buf, "cha");
    EXPECT_EQ(static_cast<LONG>(WinSendMsg(list, LM_QUERYSELECTION,
                                           MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), 0)),
              LIT_NONE);
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    EXPECT_EQ(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), 0),
              2u);
    // The prefix is given in capitals and still finds "bravo" at index 3: the search ignores case
    // unless told otherwise.
    EXPECT_EQ(WinSendMsg(list, LM_SEARCHSTRING,
                         MPFROM2SHORT(LSS_PREFIX, static_cast<USHORT>(LIT_FIRST)), MPFROMP("BR")),
              3u);
    // The deletion returns the number of items left, 3 of 4.
    EXPECT_EQ(WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(0), 0), 3u);
    EXPECT_EQ(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0), 3u);
}

// The log viewer imports a file in blocks; a block boundary may split a CR LF.
TEST_F(Dialog, MultiLineEditImportsAndExportsLineEnds) {
    HWND mle = item(301);
    const char data[] = "one\r\ntwo\r\n";
    IPT ipt = 0;
    // The first block is "one" with the CR, the second starts with the LF. The control has to
    // remember the CR across the two imports.
    ULONG first = 4, second = 6;
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(data), 4);
    EXPECT_EQ(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMP(&first)), 4u);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(data + 4), 6);
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMP(&second));
    // Positions count a line end as one character: 3 + 1 + 3 + 1 = 8. If the split CR LF had
    // become two line ends, this would be 9.
    EXPECT_EQ(ipt, 8);
    EXPECT_EQ(widget<QPlainTextEdit>(301)->toPlainText(), QStringLiteral("one\ntwo\n"));
    EXPECT_FALSE(widget<QPlainTextEdit>(301)->document()->isUndoAvailable())
        << "an import is no edit to undo";
    // A count of -1 means up to the end. Each of the two line ends takes two bytes here, so 8
    // characters give 10 bytes.
    EXPECT_EQ(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, 0, static_cast<MPARAM>(-1)), 10u);
    // Zeroed so that the exported bytes are followed by a terminator for the string comparison,
    // whether or not the export writes one.
    char out[32] = {};
    IPT from = 0;
    ULONG room = sizeof out;
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out), sizeof out);
    EXPECT_EQ(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&from), MPFROMP(&room)), 10u);
    EXPECT_STREQ(out, data);
    // A count beyond the end is cut to the text there is, and the number of characters really
    // deleted is returned.
    EXPECT_EQ(WinSendMsg(mle, MLM_DELETE, 0, 100), 8u);
    EXPECT_EQ(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, 0, 0), 0u);
}

// The bytes a part of the text takes in the export format, line ends as CR
// LF: a line separator counts as a line end, a no-break space as a blank.
TEST_F(Dialog, MultiLineEditCountsTheFormattedLengthOfAnyPart) {
    HWND mle = item(301);
    // The literal is split before "c" and "d" because both are hexadecimal digits and would
    // otherwise be read as part of the escape in front of them.
    const char data[] = "a\xE2\x82\xAC\r\nb\xC2\xA0"
                        "c\xE2\x80\xA8"
                        "d";
    IPT ipt = 0;
    ULONG length = sizeof data - 1;
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(data), length);
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMP(&length));
    ASSERT_EQ(ipt, 8) << "a, euro, line end, b, no-break space, c, line separator, d";
    // The whole text takes 1 + 3 + 2 + 1 + 1 + 1 + 2 + 1 = 12 bytes. From position 5, two
    // characters are "c" and the line separator, 1 + 2 = 3 bytes. A count past the end is cut, as
    // in {6, 10}, and a start at or past the end gives 0.
    struct Case {
        LONG start;
        LONG count;
        ULONG bytes;
    } cases[] = {{0, -1, 12}, {1, 1, 3}, {2, 1, 2},    {3, 3, 3}, {5, 2, 3},
                 {6, 10, 3},  {8, 5, 0}, {100, -1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(c.start),
                             MPFROMLONG(static_cast<ULONG>(c.count))),
                  c.bytes)
            << c.start << ", " << c.count;
    }
}

// A log shown end first gets its older part put in front of what the reader
// sees: the view keeps showing the same lines, the cursor stays at the end.
TEST_F(Dialog, MultiLineEditKeepsWhatItShowsWhenTextGoesInFrontOfIt) {
    HWND mle = item(301);
    auto* view = widget<QPlainTextEdit>(301);
    std::string later, earlier;
    for (int i = 0; i < 300; ++i) {
        later += "later " + std::to_string(i) + "\r\n";
        earlier += "earlier " + std::to_string(i) + "\r\n";
    }
    IPT end = 0;
    ULONG length = static_cast<ULONG>(later.size());
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(later.data()), length);
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&end), MPFROMP(&length));
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
    // The text of the line at the top edge of the viewport, which identifies the scroll position
    // independently of how many lines precede it.
    auto top = [&] { return view->cursorForPosition(QPoint(0, 0)).block().text(); };
    ASSERT_TRUE(pump([&] { return top() != "later 0"; })) << "the view is scrolled to the end";
    const QString shown = top();
    ASSERT_TRUE(shown.startsWith("later ")) << shown.toStdString();

    IPT front = 0;
    // Each import moves front past what it inserted, so the blocks follow one another in file
    // order, ahead of the later text. Blocks of 1000 bytes may end inside a line, or between CR
    // and LF.
    for (size_t at = 0; at < earlier.size(); at += 1000) {
        length = static_cast<ULONG>(std::min<size_t>(1000, earlier.size() - at));
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(earlier.data() + at), length);
        WinSendMsg(mle, MLM_IMPORT, MPFROMP(&front), MPFROMP(&length));
    }
    EXPECT_TRUE(view->toPlainText().startsWith("earlier 0\nearlier 1\n"));
    // Gives the view time to settle. The result is ignored because the comparison after it reports
    // the differing line if the time runs out.
    pump([&] { return top() == shown; });
    EXPECT_EQ(top(), shown);
    // The document's character count includes the final paragraph separator, so the last cursor
    // position is one less.
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
}

// One key and the message it should cause; mp1 is compared with the low half of the message's
// first parameter, which carries the id.
struct KeyCase {
    const char* name;
    ULONG focusItem; // the widget the key goes to
    Qt::Key key;
    ULONG msg;
    ULONG mp1;
    friend void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }
};

class DialogKeys : public Dialog, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, ReachTheDialogProcedure) {
    const KeyCase& c = GetParam();
    QTest::keyClick(PmSeamWidget(item(c.focusItem)), c.key);
    std::vector<Seen> got = waitFor(c.msg);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, dlg);
    EXPECT_EQ(SHORT1FROMMP(got[0].mp1), c.mp1);
    // The key's message has to come through the queue and be dispatched by pump(), not be a direct
    // call from inside the key handling.
    EXPECT_TRUE(got[0].posted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(KeyCase{"EnterPressesTheDefaultButton", 102, Qt::Key_Return, WM_COMMAND, 1},
                      KeyCase{"EscapeCancels", 102, Qt::Key_Escape, WM_COMMAND, DID_CANCEL},
                      KeyCase{"F1AsksForHelp", 102, Qt::Key_F1, WM_HELP, 102}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialog, ButtonsAndTheWindowManagerPostToTheDialog) {
    QTest::mouseClick(PmSeamWidget(item(2)), Qt::LeftButton);
    std::vector<Seen> got = waitFor(WM_COMMAND);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mp1, 2u);
    QTest::mouseClick(PmSeamWidget(item(105)), Qt::LeftButton);
    EXPECT_EQ(waitFor(WM_HELP).size(), 1u) << "a help button asks for help";
    PmSeamWidget(dlg)->close();
    EXPECT_EQ(waitFor(WM_CLOSE).size(), 1u);
    // dlgProc swallows WM_CLOSE, so closing the widget must remain a request and leave the window
    // in existence.
    EXPECT_TRUE(WinIsWindow(gui(), dlg));
}

TEST_F(Dialog, ListBoxEnterAndDoubleClickNotifyTheOwner) {
    HWND list = item(401);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP("call"));
    auto* view = widget<QListWidget>(401);
    QTest::keyClick(view, Qt::Key_Return);
    QRect r = view->visualItemRect(view->item(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
    std::vector<Seen> enters;
    // The key and the double click should give one LN_ENTER each. WM_COMMAND is collected too, so
    // that a press of the default button would show up in the result. The matches are added up
    // because the condition can be evaluated several times and each evaluation empties the record.
    pump(
        [&] {
            for (auto& s : Recorder::get().take({WM_CONTROL, WM_COMMAND}))
                if (s.msg == WM_COMMAND || SHORT2FROMMP(s.mp1) == LN_ENTER)
                    enters.push_back(s);
            return enters.size() >= 2;
        },
        2000);
    ASSERT_EQ(enters.size(), 2u);
    for (auto& s : enters) {
        EXPECT_EQ(s.msg, WM_CONTROL) << "Enter in the list is not the default button";
        EXPECT_EQ(SHORT1FROMMP(s.mp1), 401u);
        EXPECT_FALSE(s.posted);
    }
}

TEST_F(Dialog, ListBoxLinesAreAFontsLineHighOrWhatTheBoxWasTold) {
    HWND list = item(401);
    auto* view = widget<QListWidget>(401);
    for (const char* text : {"first", "second"})
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(text));
    const int line = QFontMetrics(view->font()).height();
    auto heights = [&] {
        std::vector<int> all;
        for (int row = 0; row < view->count(); ++row)
            all.push_back(view->visualItemRect(view->item(row)).height());
        return all;
    };
    EXPECT_EQ(heights(), (std::vector<int>{line, line}));
    // The new height has to apply to the two lines already present as well as to the one inserted
    // next.
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(list, LM_SETITEMHEIGHT, MPFROMLONG(line + 9), 0)));
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP("third"));
    EXPECT_EQ(heights(), (std::vector<int>{line + 9, line + 9, line + 9}));
}

TEST_F(Dialog, TypedTextReachesTheEntryField) {
    auto* edit = widget<QLineEdit>(102);
    QTest::keyClicks(edit, "0815");
    char buf[16];
    WinQueryDlgItemText(dlg, 102, sizeof buf, buf);
    EXPECT_STREQ(buf, "0815");
}

namespace {
// Makes a modal dialog end by itself: WM_CLOSE is posted during initialisation and so waits until
// the dialog's loop runs. Unlike dlgProc, this passes it on to the default procedure, whose answer
// is what the test checks.
MRESULT dismissingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG)
        WinPostMsg(hwnd, WM_CLOSE, 0, 0);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
} // namespace

TEST(ModalDialog, DefaultCloseDismissesWithCancel) {
    gui();
    registerResources();
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dismissingProc, 0, 900, nullptr), DID_CANCEL);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dismissingProc, 0, 12345, nullptr), DID_ERROR)
        << "a missing template";
}

namespace {

// Two push buttons share a mnemonic, and a check box shares one with a later
// push button.
const DlgItem kSharedItems[] = {
    {WC_LISTBOX, 401, "", 6, 40, 100, 30, WS_VISIBLE | WS_TABSTOP},
    {WC_BUTTON, 402, "~Loud", 110, 40, 60, 10, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP},
    {WC_BUTTON, 403, "~Hide", 6, 7, 50, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
    {WC_BUTTON, 404, "~Help", 60, 7, 50, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 405, "~List", 114, 7, 50, 14, BS_PUSHBUTTON | WS_VISIBLE},
};
const DlgTemplate kSharedDialog{.pszTitle = "Last calls",
                                .cx = 180,
                                .cy = 80,
                                .flCreateFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                                .items = kSharedItems,
                                .cItems = sizeof kSharedItems / sizeof kSharedItems[0]};

// Unlike the other fixture, this one activates its dialog and waits until it is active, because Qt
// matches mnemonics for the active window.
struct SharedMnemonics : ::testing::Test {
    HWND dlg = 0;
    void SetUp() override {
        gui();
        // Id 902 is also registered with another template by an earlier test. When both run in one
        // process, this registration has to take its place.
        static const ResourceEntry entries[] = {dialogResource(902, kSharedDialog)};
        ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dlgProc, 0, 902, nullptr);
        ASSERT_NE(dlg, 0u);
        WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
        ASSERT_TRUE(QTest::qWaitForWindowActive(PmSeamWidget(dlg)));
        Recorder::get().take({});
    }
    void TearDown() override { WinDestroyWindow(dlg); }
    QWidget* widget(ULONG id) { return PmSeamWidget(WinWindowFromID(dlg, id)); }
    // What reaches the dialog procedure for one key: the command or control
    // notification with the item's id.
    std::vector<std::pair<ULONG, ULONG>> press(ULONG focusItem, Qt::Key key) {
        widget(focusItem)->setFocus();
        QTest::keyClick(widget(focusItem), key, Qt::AltModifier);
        std::vector<std::pair<ULONG, ULONG>> got;
        // Collects until the first notification arrives. After two seconds without one the result
        // is empty, which shows in the caller's comparison.
        pump(
            [&] {
                for (auto& s : Recorder::get().take({WM_COMMAND, WM_CONTROL}))
                    if (s.hwnd == dlg)
                        got.emplace_back(s.msg, SHORT1FROMMP(s.mp1));
                return !got.empty();
            },
            2000);
        return got;
    }
};

} // namespace

// A mnemonic acts on the first control in the dialog's order that carries it,
// every time: a push button is pressed, a check box is clicked and focused.
TEST_F(SharedMnemonics, ActOnTheFirstControlThatCarriesThem) {
    using Got = std::vector<std::pair<ULONG, ULONG>>;
    // Qt by itself moves on to the next candidate when an ambiguous shortcut is repeated. Two
    // rounds, one press from the list and one from the second ~H button in each, show that neither
    // repetition nor focus changes the choice.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(press(401, Qt::Key_H), (Got{{WM_COMMAND, 403}})) << "round " << round;
        EXPECT_EQ(press(404, Qt::Key_H), (Got{{WM_COMMAND, 403}})) << "round " << round;
    }
    // The check box comes before the ~List button in the template. It reports with WM_CONTROL,
    // where a push button would give WM_COMMAND.
    EXPECT_EQ(press(401, Qt::Key_L), (Got{{WM_CONTROL, 402}}));
    EXPECT_EQ(WinSendDlgItemMsg(dlg, 402, BM_QUERYCHECK, 0, 0), 1u);
    EXPECT_EQ(QApplication::focusWidget(), widget(402));
    // A disabled control carries none.
    WinEnableWindow(WinWindowFromID(dlg, 403), FALSE);
    // With 403 disabled, the next control carrying the letter, 404, is the first that can act.
    EXPECT_EQ(press(401, Qt::Key_H), (Got{{WM_COMMAND, 404}}));
}
