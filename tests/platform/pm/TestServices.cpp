// Menus, message boxes, strings, help, errors, tracking and signals.

#include "PmTestFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace pmtest;

namespace {

// Drives the windowing layer through its Win calls and checks the outcome through PmSeam calls,
// which stand in for a person: they queue answers, pick menu items, move a tracked rectangle or
// advance the clock. Such an answer is mostly queued before the call that would otherwise wait for
// somebody. Messages that reach a client window are read from the shared Recorder, so a test that
// counts them empties it first. Where a modal loop has to run for real, a repeating QTimer started
// beforehand finds the visible widget and acts on it from inside the loop. The menu and help tests
// share one set of registered resources, so the ids in these tables and in the tests must agree.
const MenuItemDef kHelpItems[] = {
    {1002, "~General Help"}, {1003, "~Using Help"}, {0, nullptr, MIS_SEPARATOR}, {1005, "~About"}};
// The 4 behind kHelpItems is the length of that array, kept by hand because the pointer carries no
// length. Change both together. Item 1005 exists only in the submenu, which the menu test relies
// on.
const MenuItemDef kMenuItems[] = {{1007, "~Options"},
                                  {0, nullptr, MIS_SEPARATOR},
                                  {1001, "~Help", MIS_SUBMENU, kHelpItems, 4},
                                  {1006, "~Close"}};
const MenuTemplate kMenu{PM_MENUTEMPLATE_MAGIC, kMenuItems, 4};

// The row of zeros ends the table. The first row ties subtable 11001 to extended help panel 10000,
// the panel expected when no subtable entry fits.
const HELPTABLE kHelpTable[] = {{1, 11001, 10000}, {0, 0, 0}};
// Pairs of item and panel: help asked for item 7 shows panel 10001. The pair of zeros ends the
// list.
const HELPSUBTABLE kHelpSubTable[] = {{1002, 10000}, {7, 10001}, {0, 0}};

// Called by the menu test and by the set-up of each Help test, so within one process the same ids
// are registered repeatedly and that has to succeed too. The assertion returns only from this
// helper: a failure is reported, but the calling test goes on.
void registerResources() {
    // Static, so the array outlives the call and the registration may refer to it later.
    static const ResourceEntry entries[] = {menuResource(1000, kMenu),
                                            helpTableResource(11000, kHelpTable),
                                            helpSubTableResource(11001, kHelpSubTable)};
    ASSERT_EQ(PmRegisterResources(0, entries, 3), NO_ERROR);
}

// Pumps messages until at least one WM_COMMAND for the given client has been recorded, or 3000 ms
// have gone by. On a timeout the result is empty, so callers assert its size before they index it.
std::vector<Seen> commandsFor(HWND client) {
    std::vector<Seen> got;
    pump(
        [&] {
            // Taking removes the records, so commands meant for other windows are dropped here,
            // and a second call sees only what came after the first.
            for (auto& s : Recorder::get().take({WM_COMMAND}))
                if (s.hwnd == client)
                    got.push_back(s);
            return !got.empty();
        },
        3000);
    return got;
}

} // namespace

TEST(Menu, PopupChoiceArrivesAsCommandToTheOwner) {
    registerResources();
    FrameWithClient window;
    HWND menu = WinLoadMenu(window.frame, 0, 1000);
    // Later steps need a valid handle, so a failed load ends the test here.
    ASSERT_NE(menu, 0u);
    // Under HWND_OBJECT the menu is no longer part of the frame and can be popped up on its own.
    ASSERT_TRUE(WinSetParent(menu, HWND_OBJECT, FALSE));
    char text[32];
    // Item 1005 sits in the Help submenu, so the query on the top menu has to search downwards.
    // The result 6 is the length of "~About" without its zero byte.
    EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(1005, sizeof text), MPFROMP(text)),
              6u);
    EXPECT_STREQ(text, "~About");
    // Drops what was recorded while the window and menu were set up, so that only commands from
    // the picks are counted.
    Recorder::get().take({});

    // An open menu, picked as a click would; then one picked before it opens.
    ASSERT_TRUE(WinPopupMenu(window.frame, window.frame, menu, 10, 10, 1005, 0x0246));
    // WinPopupMenu has returned while the menu is still open; the pick therefore comes after it,
    // from this same thread.
    EXPECT_EQ(PmSeamOpenMenu(), menu);
    ASSERT_TRUE(PmSeamPickMenuItem(1005));
    std::vector<Seen> got = commandsFor(window.client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mp1, 1005u);
    EXPECT_FALSE(got[0].posted) << "the frame passes its command on to the client";

    // No menu is open now, so the pick waits for the next popup. It names 1006 while the popup is
    // given 1005, which shows that the pick decides and not the item passed to WinPopupMenu.
    ASSERT_TRUE(PmSeamPickMenuItem(1006));
    ASSERT_TRUE(WinPopupMenu(window.frame, window.frame, menu, 10, 10, 1005, 0x0246));
    got = commandsFor(window.client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mp1, 1006u);
    EXPECT_EQ(WinLoadMenu(window.frame, 0, 4242), 0u);
}

TEST(MessageBox, SeamAnswersAndRecordsBoxesFromAnyThread) {
    gui();
    PmSeamClearMessageBoxes();
    // Answers are used up in order, one for each box: MBID_YES for the first and MBID_OK for the
    // one from the worker thread.
    PmSeamAnswerMessageBoxes({MBID_YES, MBID_OK});
    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Delete?", "Ooops!", 0, MB_YESNO | MB_QUERY),
        MBID_YES);
    ULONG fromWorker = 0;
    // The GUI thread sits in join() and pumps nothing meanwhile, so a queued answer must be given
    // without its help, or both threads would wait for ever.
    std::thread([&] {
        fromWorker = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Missing help file.", "Note!", 0,
                                   MB_OK | MB_WARNING | MB_MOVEABLE);
    }).join();
    EXPECT_EQ(fromWorker, MBID_OK);
    auto boxes = PmSeamMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Ooops!");
    EXPECT_EQ(boxes[0].text, "Delete?");
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_QUERY);
    EXPECT_EQ(boxes[1].style, MB_OK | MB_WARNING | MB_MOVEABLE);
    // Pins the numeric value of the combined flags, which a comparison of the constants with
    // themselves would not notice changing.
    EXPECT_EQ(MB_OK | MB_WARNING | MB_MOVEABLE, 0x4020u);
}

// String n lies in bundle n / 16 + 1 at position n % 16. So 16 and 17 are entries 0 and 1 of
// bundle 2, and 40 is entry 8 of bundle 3. Id 18 is a gap in a bundle that exists, 99 belongs to a
// bundle that does not; both load as an empty string of length 0.
TEST(Strings, TablesComeInBundlesOfSixteen) {
    gui();
    const StringEntry strings[] = {{16, "sixteen"}, {17, "seventeen"}, {40, "forty"}};
    ASSERT_EQ(PmRegisterStringTable(0, strings, 3), NO_ERROR);
    char buf[8];
    struct Case {
        ULONG id;
        LONG room;
        const char* text;
    } cases[] = {{17, 64, "seventeen"}, {17, 6, "seven"}, {16, 64, "sixteen"},
                 {40, 64, "forty"},     {18, 64, ""},     {99, 64, ""}};
    for (auto& c : cases) {
        char big[64];
        // Room 6 goes to the 8-byte buffer and room 64 to the 64-byte one, so the room stated
        // never exceeds the real one. With room 6, "seventeen" is cut to "seven" plus the zero
        // byte, and 5 is returned.
        char* out = c.room <= static_cast<LONG>(sizeof buf) ? buf : big;
        EXPECT_EQ(WinLoadString(gui(), 0, c.id, c.room, out), static_cast<LONG>(strlen(c.text)));
        EXPECT_STREQ(out, c.text) << c.id;
    }
    PVOID bundle;
    ASSERT_EQ(DosGetResource(0, RT_STRING, 2, &bundle), NO_ERROR);
    auto* b = static_cast<const BYTE*>(bundle);
    // Two bytes precede the first length byte. String 16 is 7 characters plus a zero, so 8; its
    // text fills b[3] to b[10], which puts the next length byte at b[11]. That one is 10, for the
    // 9 characters of "seventeen" and their zero.
    EXPECT_EQ(b[2], 8) << "length byte of string 16 counts its zero byte";
    EXPECT_EQ(b[3 + 8], 10) << "string 17 is the second entry of bundle 2";
    DosFreeResource(bundle);
}

TEST(Errors, FailedCallsLeaveErrorInformationOnce) {
    gui();
    // Earlier tests on this thread may have left error information. Draining it first makes the
    // later check for null mean that this test's one error was handed out once.
    while (PERRINFO old = WinGetErrorInfo(gui()))
        WinFreeErrorInfo(old);
    EXPECT_FALSE(WinShowWindow(0x7FFFFFF0, TRUE));
    EXPECT_EQ(WinGetLastError(gui()), PMERRORID(SEVERITY_ERROR, PMERR_INVALID_HWND));
    // Reading the last error clears it, yet the error information fetched next is still there: the
    // two are consumed separately.
    EXPECT_EQ(WinGetLastError(gui()), 0u);
    PERRINFO info = WinGetErrorInfo(gui());
    ASSERT_NE(info, nullptr);
    auto* base = reinterpret_cast<const char*>(info);
    ULONG offset;
    // offaoffszMsg leads to an array of offsets, and its first entry leads to the message text;
    // both count from the start of the block. Copying the bytes avoids assuming that the entry is
    // aligned.
    memcpy(&offset, base + info->offaoffszMsg, sizeof offset);
    EXPECT_STRNE(base + offset, "");
    EXPECT_TRUE(WinFreeErrorInfo(info));
    EXPECT_EQ(WinGetErrorInfo(gui()), nullptr);
}

TEST(Track, SeamMovesTheRectangleWithinItsBounds) {
    gui();
    TRACKINFO ti{};
    ti.rclTrack = RECTL{100, 100, 200, 130};
    ti.rclBoundary = RECTL{0, 0, 300, 300};
    ti.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY;
    EXPECT_EQ(ti.fs, 0xCFu);
    // Queues the move and the outcome for the next WinTrackRect. The left edge goes from 100 to
    // 150 and the bottom from 100 to 80.
    PmSeamTrackRect(50, -20, TRUE);
    EXPECT_TRUE(WinTrackRect(HWND_DESKTOP, 0, &ti));
    EXPECT_EQ(ti.rclTrack.xLeft, 150);
    EXPECT_EQ(ti.rclTrack.yBottom, 80);
    // The rectangle still holds the first result, 150 to 250 across. Moving it by 500 would put
    // its right edge at 750, so it stops at the boundary's 300.
    PmSeamTrackRect(500, 0, TRUE);
    EXPECT_TRUE(WinTrackRect(HWND_DESKTOP, 0, &ti));
    EXPECT_EQ(ti.rclTrack.xRight, 300) << "kept inside the boundary";
    // An outcome of FALSE plays a cancelled drag, which WinTrackRect reports as FALSE.
    PmSeamTrackRect(1, 1, FALSE);
    EXPECT_FALSE(WinTrackRect(HWND_DESKTOP, 0, &ti));
}

namespace {
// Answers the help instance when it asks which panel describes the keys; other messages are
// recorded as usual. Without this answer HM_KEYS_HELP would have no panel 10002 to show.
MRESULT keysHelpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == HM_QUERY_KEYS_HELP)
        return 10002;
    return recordingProc(hwnd, msg, mp1, mp2);
}
} // namespace

// Gives each test its own help library in a temporary folder, so a test may overwrite the file
// without touching another's. The folder is declared before the path built from it, because
// members are initialised in that order. The last two entries, an id that is no number and a
// repeated id, must not keep the library from loading.
struct Help : ::testing::Test {
    TempDir dir;
    std::string file = dir.file("ringtrak.HLP");
    void SetUp() override {
        registerResources();
        std::ofstream(file) << "# help for the tests\n"
                               ".panel 10000 General help\n"
                               "RingTrak shows who calls. See [[10001|Options]].\n"
                               ".panel 10001 Options\nThe options.\n"
                               ".panel 10002 Keys\nThe keys.\n"
                               ".panel nonsense\n"
                               ".panel 10001 A second 10001 is skipped\n";
    }
    // Only the pointer to the library name is stored, so the caller's string must live until the
    // help instance has been created.
    HELPINIT init(const char* library) {
        HELPINIT hi{};
        hi.cb = sizeof hi;
        // The pointer field carries a resource id instead of an address, so the help table comes
        // from the registered resources.
        hi.phtHelpTable = PMHELPTABLEFROMID(11000);
        hi.pszHelpWindowTitle = "RingTrak Help";
        hi.pszHelpLibraryName = library;
        return hi;
    }
};

TEST_F(Help, MissingOrEmptyLibraryFailsWithAReturnCode) {
    gui();
    std::string empty = dir.file("empty.HLP");
    std::ofstream(empty) << "no panels here\n";
    // A file that cannot be opened, a file without a panel and an empty name each have their own
    // code. The handle is 0 in all three cases, so only ulReturnCode tells them apart.
    struct Case {
        std::string path;
        ULONG rc;
    } cases[] = {{dir.file("missing.HLP"), HMERR_OPEN_LIB_FILE},
                 {empty, HMERR_INVALID_LIB_FILE},
                 {"", HMERR_NO_LIB_NAME}};
    for (auto& c : cases) {
        HELPINIT hi = init(c.path.c_str());
        EXPECT_EQ(WinCreateHelpInstance(gui(), &hi), 0u) << c.path;
        EXPECT_EQ(hi.ulReturnCode, c.rc) << c.path;
    }
}

TEST_F(Help, CommandsShowTheirPanels) {
    FrameWithClient window("PmTestKeysHelp", keysHelpProc);
    HELPINIT hi = init(file.c_str());
    HWND help = WinCreateHelpInstance(gui(), &hi);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, window.frame));
    // The instance was associated with the frame, yet a query on its client finds it as well.
    EXPECT_EQ(WinQueryHelpInstance(window.client), help);
    EXPECT_EQ(PmSeamHelpPanel(help), 0u);
    // The rows run in order on one instance. The last asks for unknown panel 4711 and expects
    // 10002, the panel left by the row before it: a failed request does not change what is shown.
    struct Case {
        ULONG msg;
        MPARAM mp1, mp2;
        MRESULT rc;
        ULONG panel;
    } cases[] = {
        {HM_DISPLAY_HELP, 10001, HM_RESOURCEID, 0, 10001},
        {HM_DISPLAY_HELP, 0, 0, 0, PM_HELP_PANEL_USING},
        {HM_EXT_HELP, 0, 0, 0, 10000},
        {HM_HELP_CONTENTS, 0, 0, 0, PM_HELP_PANEL_CONTENTS},
        {HM_HELP_INDEX, 0, 0, 0, PM_HELP_PANEL_INDEX},
        {HM_KEYS_HELP, 0, 0, 0, 10002},
        {HM_DISPLAY_HELP, 4711, HM_RESOURCEID, HMERR_PANEL_NOT_FOUND, 10002},
    };
    for (auto& c : cases) {
        EXPECT_EQ(WinSendMsg(help, c.msg, c.mp1, c.mp2), c.rc) << c.msg;
        EXPECT_EQ(PmSeamHelpPanel(help), c.panel) << c.msg;
    }
    EXPECT_EQ(PmSeamHelpWindowTitle(help), "RingTrak Help");

    // F1 in the window: its procedure leaves WM_HELP to the default, which
    // shows the panel the subtable names for the item, else extended help.
    WinSendMsg(help, HM_DISMISS_WINDOW, 0, 0);
    // Item 7 is in the subtable with panel 10001, so that panel is shown.
    WinSendMsg(window.client, WM_HELP, MPFROMSHORT(7), 0);
    EXPECT_EQ(PmSeamHelpPanel(help), 10001u);
    QTest::keyClick(PmSeamWidget(window.client), Qt::Key_F1);
    // The key press names no item of the subtable, so extended help panel 10000 appears. It may
    // arrive through the message queue, hence the pumping.
    EXPECT_TRUE(pump([&] { return PmSeamHelpPanel(help) == 10000; }));
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    EXPECT_EQ(WinQueryHelpInstance(window.client), 0u);
}

namespace {
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // For a line of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased and then skipped as empty.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}
} // namespace

// A library of many panels, with repeated ids among them: the first panel of
// an id wins, the contents list every kept panel once in library order, and
// the index lists them sorted by heading.
TEST_F(Help, LargeLibraryKeepsTheFirstPanelOfEachIdAndListsEveryPanelOnce) {
    gui();
    constexpr ULONG panels = 20000;
    std::vector<std::string> headings;
    {
        // The inner scope closes the stream, so the whole library is on disk before the help
        // instance reads it.
        std::ofstream out(file);
        for (ULONG id = 1; id <= panels; ++id) {
            // 100003 is prime and larger than any id here, so the headings are distinct but not in
            // id order: id 1 gives 007919 and id 13 gives 002944. Padding to six digits makes
            // sorting by text agree with sorting by number.
            char heading[32];
            std::snprintf(heading, sizeof heading, "Topic %06lu",
                          static_cast<unsigned long>(id * 7919 % 100003));
            headings.push_back(heading);
            out << ".panel " << id << " " << heading << "\nText of panel " << id << ".\n";
            // Each tenth id is written a second time, 2000 in all. A heading starting with
            // "Repeated" in a list would mean that a later panel had won.
            if (id % 10 == 0)
                out << ".panel " << id << " Repeated " << id << "\nText of the repeat.\n";
        }
    }
    HELPINIT hi = init(file.c_str());
    HWND help = WinCreateHelpInstance(gui(), &hi);
    ASSERT_NE(help, 0u);

    auto listed = [&](ULONG msg) {
        EXPECT_EQ(WinSendMsg(help, msg, 0, 0), 0u);
        std::vector<std::string> lines = linesOf(PmSeamHelpText(help));
        std::vector<std::string> entries;
        const std::string bullet = "\u2022 ";
        for (size_t i = 1; i < lines.size(); ++i)
            entries.push_back(lines[i].starts_with(bullet) ? lines[i].substr(bullet.size())
                                                           : lines[i]);
        return entries;
    };
    EXPECT_EQ(listed(HM_HELP_CONTENTS), headings);
    std::vector<std::string> sorted = headings;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed(HM_HELP_INDEX), sorted);

    struct Case {
        ULONG id;
        std::string heading, text;
    } cases[] = {
        {1, headings[0], "Text of panel 1."},
        {5000, headings[4999], "Text of panel 5000."},
        {panels, headings[panels - 1], "Text of panel 20000."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinSendMsg(help, HM_DISPLAY_HELP, c.id, HM_RESOURCEID), 0u);
        EXPECT_EQ(linesOf(PmSeamHelpText(help)), (std::vector<std::string>{c.heading, c.text}))
            << c.id;
    }
    EXPECT_EQ(WinSendMsg(help, HM_DISPLAY_HELP, panels + 1, HM_RESOURCEID), HMERR_PANEL_NOT_FOUND);
    EXPECT_TRUE(WinDestroyHelpInstance(help));
}

// A timer of a minute posts at once when the layer's clock is moved on a
// minute, and not before; the steady clock is not waited for.
TEST(Timers, RunOnTheLayersClockWhichATestMovesOn) {
    gui();
    FrameWithClient window;
    Recorder::get().take({});
    ASSERT_NE(WinStartTimer(gui(), window.client, 7, 60000), 0u);
    const auto start = std::chrono::steady_clock::now();
    // Half of the 60000 ms passes on the layer's clock; pumping for 300 ms must then find no timer
    // message.
    PmSeamAdvanceClock(30000);
    EXPECT_FALSE(pump([] { return !Recorder::get().take({WM_TIMER}).empty(); }, 300))
        << "half the minute has not passed";
    PmSeamAdvanceClock(30000);
    std::vector<Seen> timers;
    // Taking the messages removes them from the recorder, so they are kept in timers for the
    // checks below.
    EXPECT_TRUE(pump([&] { return !(timers = Recorder::get().take({WM_TIMER})).empty(); }));
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers[0].mp1, MPFROMSHORT(7));
    // Far less than a minute may have passed in real time, which shows that the moved clock set
    // off the timer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    WinStopTimer(gui(), window.client, 7);
}

class Signals : public ::testing::TestWithParam<int> {};

// Raises the signal in the test process itself. A signal the layer did not catch would end the
// process by its default action, not just fail this test.
TEST_P(Signals, PostQuitToTheGuiThread) {
    gui();
    FrameWithClient window;
    // If no WM_QUIT came, WinGetMsg would wait without end; after 20 seconds this timer's message
    // ends the test with a failure instead.
    WinStartTimer(gui(), window.client, 99, 20000); // the watchdog
    raise(GetParam());
    QMSG qmsg;
    // WinGetMsg returns false on WM_QUIT but still fills in qmsg, which is why the message can be
    // examined after the loop.
    while (WinGetMsg(gui(), &qmsg, 0, 0, 0)) {
        ASSERT_NE(qmsg.msg, WM_TIMER) << "no WM_QUIT within the watchdog's time";
        WinDispatchMsg(gui(), &qmsg);
    }
    EXPECT_EQ(qmsg.msg, WM_QUIT);
    EXPECT_EQ(qmsg.hwnd, 0u);
}

INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// Without a queued answer the box is shown, modal, until the user answers.
TEST(MessageBox, ShownBoxReturnsTheButtonTheUserPressed) {
    gui();
    PmSeamClearMessageBoxes();
    bool clicked = false;
    QTimer poke;
    // WinMessageBox does not return until the box is answered, so the click has to come from a
    // timer that fires inside its loop. The timer repeats because the box may not be visible at
    // the first tick.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Question"));
                EXPECT_EQ(box->icon(), QMessageBox::Question);
                box->button(QMessageBox::No)->click();
                clicked = true;
            }
    });
    poke.start(10);
    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Really?", "Question", 0, MB_YESNO | MB_QUERY),
        MBID_NO);
    EXPECT_TRUE(clicked);
    // A box answered by the user is recorded just like one answered from the queue.
    ASSERT_EQ(PmSeamMessageBoxes().size(), 1u);
    EXPECT_EQ(PmSeamMessageBoxes()[0].answer, MBID_NO);
}

// Whatever a caller does with a handle that is gone, it fails cleanly.
TEST(StaleHandles, EveryCallFailsWithoutHarm) {
    gui();
    FrameWithClient* window = new FrameWithClient;
    // The handle is copied out while the object still exists; after the delete it names a window
    // that is gone.
    HWND stale = window->client;
    delete window;
    // Starts out non-empty, so the later check for "" shows that the failed text query still wrote
    // an empty string.
    char buf[8] = "x";
    SWP swp;
    RECTL rect;
    EXPECT_EQ(WinSendMsg(stale, WM_USER, 0, 0), 0u);
    EXPECT_FALSE(WinPostMsg(stale, WM_USER, 0, 0));
    EXPECT_FALSE(WinSetWindowPos(stale, HWND_TOP, 0, 0, 1, 1, SWP_SIZE | SWP_ZORDER));
    EXPECT_FALSE(WinQueryWindowPos(stale, &swp));
    EXPECT_FALSE(WinQueryWindowRect(stale, &rect));
    EXPECT_FALSE(WinSetWindowText(stale, "t"));
    EXPECT_EQ(WinQueryWindowText(stale, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(WinInvalidateRect(stale, nullptr, TRUE));
    EXPECT_FALSE(WinSetWindowPtr(stale, QWL_USER, buf));
    EXPECT_EQ(WinQueryWindowPtr(stale, QWL_USER), nullptr);
    // The length 7 counts the six characters of "8.Helv" and the zero byte.
    EXPECT_FALSE(WinSetPresParam(stale, PP_FONTNAMESIZE, 7, const_cast<char*>("8.Helv")));
    EXPECT_EQ(WinGetPS(stale), 0u);
    EXPECT_FALSE(WinDestroyWindow(stale));
    EXPECT_EQ(WinWindowFromID(stale, FID_CLIENT), 0u);
    EXPECT_EQ(WinStartTimer(gui(), stale, 1, 10), 0u);
    EXPECT_FALSE(WinEnableWindow(stale, TRUE));
    EXPECT_FALSE(WinShowWindow(stale, TRUE));
    EXPECT_EQ(WinQueryAnchorBlock(stale), 0u);
    EXPECT_FALSE(WinSetParent(stale, HWND_OBJECT, FALSE));
}

namespace {
// One way to end a drag. act plays the user on the outline widget; dx and dy are the expected
// shift in PM coordinates, where y grows upwards, and are not looked at when result is FALSE.
// PrintTo makes a failed case show its name.
struct DragCase {
    const char* name;
    std::function<void(QWidget*)> act;
    BOOL result;
    LONG dx, dy;
    friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

// Sends the event straight to the widget, so it is handled before this returns. A move changes no
// button, hence NoButton, but the left one is reported as still held, as in a real drag.
void moveTo(QWidget* w, QPoint global) {
    QMouseEvent e(QEvent::MouseMove, w->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// The button state is already empty in a release event. The spot (1, 1) does not count as a
// further move: the mouse case expects only the shift made by moveTo.
void release(QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)),
                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class Drag : public ::testing::TestWithParam<DragCase> {};

// The interactive drag, driven through the outline that follows the pointer.
TEST_P(Drag, FollowsThePointerUntilReleaseOrKey) {
    gui();
    // Fixes where the drag starts. The mouse case moves to (130, 90): 30 to the right and, as Qt's
    // y grows downwards, 10 up, which gives dx 30 and dy 10.
    QCursor::setPos(100, 100);
    TRACKINFO ti{};
    ti.rclTrack = RECTL{10, 10, 60, 30};
    ti.rclBoundary = RECTL{0, 0, 500, 500};
    // The step of an arrow key; one press of the right arrow gives the 8 that ArrowThenEnter
    // expects.
    ti.cxKeyboard = ti.cyKeyboard = 8;
    ti.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY;
    bool acted = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("PmTracker") && w->isVisible() && !acted) {
                acted = true;
                GetParam().act(w);
            }
    });
    poke.start(10);
    EXPECT_EQ(WinTrackRect(HWND_DESKTOP, 0, &ti), GetParam().result);
    EXPECT_TRUE(acted);
    if (GetParam().result) {
        EXPECT_EQ(ti.rclTrack.xLeft, 10 + GetParam().dx);
        EXPECT_EQ(ti.rclTrack.yBottom, 10 + GetParam().dy);
        // A move must keep the width, 60 - 10 = 50.
        EXPECT_EQ(ti.rclTrack.xRight - ti.rclTrack.xLeft, 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Drag,
                         ::testing::Values(DragCase{"MouseMovesThenReleases",
                                                    [](QWidget* w) {
                                                        moveTo(w, QPoint(130, 90));
                                                        release(w);
                                                    },
                                                    TRUE, 30, 10},
                                           DragCase{"ArrowThenEnter",
                                                    [](QWidget* w) {
                                                        QTest::keyClick(w, Qt::Key_Right);
                                                        QTest::keyClick(w, Qt::Key_Return);
                                                    },
                                                    TRUE, 8, 0},
                                           DragCase{"EscapeCancels",
                                                    [](QWidget* w) {
                                                        moveTo(w, QPoint(130, 90));
                                                        QTest::keyClick(w, Qt::Key_Escape);
                                                    },
                                                    FALSE, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// How a window that drags itself answers its first button; the result of
// the drag and whether an outline was ever drawn meanwhile.
int clickDrags = 0;
BOOL clickDragResult = TRUE;
// Starts a drag from inside the handling of the button press. The counter goes up only after
// WinTrackRect has returned, so a test that sees 1 can rely on the result being stored.
MRESULT dragOnPressProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_BUTTON1DOWN) {
        TRACKINFO ti{};
        ti.rclTrack = RECTL{0, 0, 200, 40};
        ti.rclBoundary = RECTL{0, 0, 2000, 2000};
        ti.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY;
        clickDragResult = WinTrackRect(hwnd, 0, &ti);
        ++clickDrags;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
} // namespace

// A click without a drag (released before its press is handled) ends the
// drag at once: no outline stays on the screen, nor holds the keyboard.
TEST(Drag, AClickWithoutADragDrawsNothing) {
    FrameWithClient window("PmTestDragOnPress", dragOnPressProc);
    clickDrags = 0;
    bool outlineShown = false;
    QTimer watch;
    // Should an outline appear after all, it is noted and Escape ends the drag, so the test fails
    // instead of hanging in the tracking loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("PmTracker") && w->isVisible()) {
                outlineShown = true;
                QTest::keyClick(w, Qt::Key_Escape);
            }
    });
    watch.start(10);
    QTest::mouseClick(PmSeamWidget(window.client), Qt::LeftButton, {}, QPoint(20, 10));
    // The press is handled through the message loop, so the test waits up to 10 seconds for the
    // drag to have come and gone.
    EXPECT_TRUE(PmSeamRunUntil([&] { return clickDrags == 1; }, 10000));
    EXPECT_FALSE(clickDragResult);
    EXPECT_FALSE(outlineShown);
}

TEST(Screens, TheDesktopsScreensInItsCoordinates) {
    gui();
    RECTL screens[4] = {};
    ASSERT_GE(WinQueryScreenRects(HWND_DESKTOP, screens, 4), 1u);
    // The first rectangle starts at the origin and has the size the system values report, so code
    // that knows only SV_CXSCREEN and SV_CYSCREEN agrees with it.
    EXPECT_EQ(screens[0].xLeft, 0);
    EXPECT_EQ(screens[0].yBottom, 0);
    EXPECT_EQ(screens[0].xRight, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
    EXPECT_EQ(screens[0].yTop, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    EXPECT_EQ(WinQueryScreenRects(HWND_DESKTOP, nullptr, 0),
              WinQueryScreenRects(HWND_DESKTOP, screens, 1))
        << "the number of screens, whatever room was given";
}

// Any LONG may be given as a place: far below the screen stays far below,
// instead of wrapping round to far above it.
TEST(Screens, APlaceBeyondAnyScreenDoesNotWrapRound) {
    FrameWithClient window;
    // PM's y grows upwards, so a large negative y lies far below the screen and must become a
    // large positive y in Qt. Converting it in 32 bits could overflow and flip the sign.
    ASSERT_TRUE(WinSetWindowPos(window.frame, HWND_TOP, INT_MAX - 10, -INT_MAX + 10, 200, 40,
                                SWP_MOVE | SWP_SIZE));
    QWidget* widget = PmSeamWidget(window.frame);
    ASSERT_NE(widget, nullptr);
    EXPECT_GT(widget->geometry().x(), 0);
    EXPECT_GT(widget->geometry().y(), 0) << "Qt's y grows downwards";
    EXPECT_EQ(widget->geometry().width(), 200);
}

// A place from a damaged settings file may be anything a LONG holds: it is
// kept within what a Qt widget can take, on the side it was asked for,
// instead of wrapping round when turned into Qt's coordinates.
TEST(WindowPos, FarPlacesAndSizesAreKeptWithinWhatAWidgetCanTake) {
    FrameWithClient frame;
    // Qt's own upper limit for the size of a widget; here positions are held to it as well, in
    // both directions.
    const LONG limit = QWIDGETSIZE_MAX;
    // In the second row -0x7FFFFFFF - 1 is the smallest 32-bit value. As x it is kept at -limit,
    // on the left where it was asked for; as a height it becomes 0, since a size cannot be
    // negative. The third row is an ordinary place and must come back unchanged.
    struct Case {
        LONG x, y, cx, cy;
        LONG keptX, keptY, keptCx, keptCy;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFF0, 0x7FFFFFFF, 22, limit, limit, limit, 22},
        {-0x7FFFFFFF - 1, -5, 330, -0x7FFFFFFF - 1, -limit, -5, 330, 0},
        {40, 700, 330, 22, 40, 700, 330, 22},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            WinSetWindowPos(frame.frame, HWND_TOP, c.x, c.y, c.cx, c.cy, SWP_SIZE | SWP_MOVE));
        SWP swp{};
        // Read back through the PM call, so the values have gone to Qt's coordinates and back, and
        // an error in either direction shows up.
        ASSERT_TRUE(WinQueryWindowPos(frame.frame, &swp));
        EXPECT_EQ(swp.x, c.keptX) << c.x;
        EXPECT_EQ(swp.y, c.keptY) << c.y;
        EXPECT_EQ(swp.cx, c.keptCx) << c.cx;
        EXPECT_EQ(swp.cy, c.keptCy) << c.cy;
    }
}
