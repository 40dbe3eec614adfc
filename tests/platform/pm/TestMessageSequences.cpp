// What a window receives, and how (sent or posted), for creation, closing,
// destruction, timers and presentation parameters.

#include "PmTestFixture.h"

#include <QWidget>

using namespace pmtest;

namespace {

struct Sequences : ::testing::Test {
    // Each test starts with an empty record: take({}) removes whatever earlier tests left. Tests
    // call it again once their windows are built, so that building them does not show up in what
    // is compared.
    void SetUp() override {
        gui();
        Recorder::get().take({});
    }
    // Builds an expected list of sent messages. It sets mp1 to 0, so the recorded list has to pass
    // through withoutParams before the two can be equal.
    static std::vector<Seen> sent(std::vector<std::pair<HWND, ULONG>> list) {
        std::vector<Seen> out;
        for (auto [h, m] : list)
            out.push_back({h, m, 0, false});
        return out;
    }
};

// Only hwnd, msg and the sent/posted mark are compared here.
std::vector<Seen> withoutParams(std::vector<Seen> v) {
    for (auto& s : v)
        s.mp1 = 0;
    return v;
}

} // namespace

TEST_F(Sequences, CreationOfAVisibleSizedWindow) {
    FrameWithClient window;
    Recorder::get().take({});
    HWND child = WinCreateWindow(window.client, "PmTestRecorder", "", WS_VISIBLE, 5, 5, 30, 20,
                                 window.client, HWND_TOP, 7, nullptr, nullptr);
    // WM_MOVE is asked for but not expected: the child is created at (5, 5), and a move reported
    // for that would make the lists differ.
    EXPECT_EQ(withoutParams(Recorder::get().take({WM_CREATE, WM_SIZE, WM_SHOW, WM_MOVE})),
              sent({{child, WM_CREATE}, {child, WM_SIZE}, {child, WM_SHOW}}));
}

TEST_F(Sequences, WindowManagersCloseIsPostedAndEndsTheLoop) {
    FrameWithClient window;
    Recorder::get().take({});
    // The count outlives a single test, so a quit left from an earlier one would end the pump
    // below at once.
    quitsSeen() = 0;
    PmSeamWidget(window.frame)->close();
    ASSERT_TRUE(pump([] { return quitsSeen() > 0; }));
    // WM_DESTROY is in the filter to show that it does not come. The close goes to the frame's
    // widget, yet the one message recorded is the client's.
    EXPECT_EQ(withoutParams(Recorder::get().take({WM_CLOSE, WM_DESTROY})),
              (std::vector<Seen>{{window.client, WM_CLOSE, 0, true}}));
    EXPECT_TRUE(WinIsWindow(gui(), window.frame)) << "closing leaves destroying to the program";
}

TEST_F(Sequences, DestroyReachesParentsBeforeChildren) {
    // Allocated with new so that the test chooses the moment of destruction and can go on using
    // the handles afterwards.
    auto* window = new FrameWithClient;
    HWND child = WinCreateWindow(window->client, "PmTestRecorder", "", 0, 0, 0, 10, 10,
                                 window->client, HWND_TOP, 7, nullptr, nullptr);
    Recorder::get().take({});
    HWND client = window->client;
    delete window;
    EXPECT_EQ(withoutParams(Recorder::get().take({WM_DESTROY})),
              sent({{client, WM_DESTROY}, {child, WM_DESTROY}}));
    EXPECT_FALSE(WinIsWindow(gui(), client));
    // This query on the dead child returns 0 and leaves the error that the next line reads.
    // Another failing call between them could replace it.
    EXPECT_EQ(WinQueryWindowULong(child, QWL_USER), 0u);
    EXPECT_EQ(WinGetLastError(gui()), PMERRORID(SEVERITY_ERROR, PMERR_INVALID_HWND));
    EXPECT_EQ(WinGetLastError(gui()), 0u) << "the error is handed out once";
}

TEST_F(Sequences, TimerMessagesArePostedUntilStopped) {
    FrameWithClient window;
    Recorder::get().take({});
    ASSERT_EQ(WinStartTimer(gui(), window.client, 7, 5), 7u);
    std::vector<Seen> timers;
    // take removes what it returns, so the ticks are gathered over several rounds of the pump.
    // Waiting for three shows that the timer repeats.
    ASSERT_TRUE(pump([&] {
        for (auto& s : Recorder::get().take({WM_TIMER}))
            timers.push_back(s);
        return timers.size() >= 3;
    }));
    for (auto& s : timers)
        EXPECT_EQ(s, (Seen{window.client, WM_TIMER, 7, true}));
    EXPECT_TRUE(WinStopTimer(gui(), window.client, 7));
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(gui(), &qmsg, window.client, WM_TIMER, WM_TIMER, PM_NOREMOVE))
        << "a stopped timer's queued message is withdrawn";
    // A second stop finds no timer 7 any more and reports failure.
    EXPECT_FALSE(WinStopTimer(gui(), window.client, 7));
}

TEST_F(Sequences, PresentationParametersNotifyAndInherit) {
    FrameWithClient window;
    HWND child = WinCreateWindow(window.client, "PmTestRecorder", "", 0, 0, 0, 10, 10,
                                 window.client, HWND_TOP, 7, nullptr, nullptr);
    Recorder::get().take({});
    struct Case {
        ULONG attr;
        std::vector<BYTE> value;
    } cases[] = {
        {PP_FOREGROUNDCOLOR, {0x11, 0x22, 0x33, 0x00}},
        {PP_BACKGROUNDCOLOR, {0xD8, 0xFF, 0xFF, 0xFF}}, // SYSCLR_BUTTONMIDDLE, kept as given
        {PP_FONTNAMESIZE, {'1', '0', '.', 'H', 'e', 'l', 'v', 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.attr);
        ASSERT_TRUE(WinSetPresParam(window.client, c.attr, static_cast<ULONG>(c.value.size()),
                                    c.value.data()));
        // Compared without withoutParams, since mp1 has to carry the changed attribute. The child
        // also records, so a notice sent to it as well would make the list too long.
        EXPECT_EQ(Recorder::get().take({WM_PRESPARAMCHANGED}),
                  (std::vector<Seen>{{window.client, WM_PRESPARAMCHANGED, c.attr, false}}));
        // The 0xEE filling makes bytes that the query did not write show up in the comparison.
        std::vector<BYTE> back(80, 0xEE);
        ULONG found = 0;
        // The child has no parameters of its own, so the answer comes from its parent. The result
        // is the length of the value: 4 for the colours, 8 for "10.Helv" with its zero byte.
        EXPECT_EQ(WinQueryPresParam(child, c.attr, 0, &found, 80, back.data(), 0), c.value.size());
        EXPECT_EQ(found, c.attr);
        back.resize(c.value.size());
        EXPECT_EQ(back, c.value);
        // With inheritance switched off the same query finds nothing, which proves that the value
        // above was not copied into the child.
        EXPECT_EQ(WinQueryPresParam(child, c.attr, 0, &found, 80, back.data(), QPF_NOINHERIT), 0u);
    }
}
