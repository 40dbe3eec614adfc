// A top-level window shown without SWP_ACTIVATE leaves the keyboard with the
// window that has it, here a window of another program (a widget the layer
// does not know); with SWP_ACTIVATE it takes it. Either way the user can
// activate it afterwards.

#include "PmTestFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

using namespace pmtest;

namespace {

struct ShowCase {
    const char* name;
    ULONG flags;
    bool takesKeyboard;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class Activation : public ::testing::TestWithParam<ShowCase> {};

TEST_P(Activation, ShowingTakesTheKeyboardOnlyWhenAsked) {
    gui();
    QWidget otherProgram;
    auto* typing = new QLineEdit(&otherProgram);
    typing->setFocus();
    otherProgram.show();
    otherProgram.activateWindow();
    ASSERT_TRUE(pump([&] { return QApplication::activeWindow() == &otherProgram; }));

    WinRegisterClass(gui(), "PmTestRecorder", recordingProc, 0, sizeof(void*));
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Caller", 0, 10, 10, 120, 40, 0, HWND_TOP,
                                 1, nullptr, nullptr);
    HWND client = WinCreateWindow(frame, "PmTestRecorder", "", WS_VISIBLE, 0, 0, 120, 40, frame,
                                  HWND_TOP, FID_CLIENT, nullptr, nullptr);
    ASSERT_NE(client, 0u);
    QWidget* shown = PmSeamWidget(frame);
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, GetParam().flags));
    EXPECT_EQ(shown->testAttribute(Qt::WA_ShowWithoutActivating), !GetParam().takesKeyboard);

    QWidget* expected = GetParam().takesKeyboard ? shown : &otherProgram;
    // Exposed once the showing has been handled, activation included.
    EXPECT_TRUE(pump([&] {
        return shown->windowHandle()->isExposed() && QApplication::activeWindow() == expected;
    }));
    int rounds = 0;
    pump([&] { return ++rounds > 5; });
    EXPECT_EQ(QApplication::activeWindow(), expected);
    EXPECT_EQ(QApplication::focusWidget() == typing, !GetParam().takesKeyboard);

    // As a click through the window manager does.
    shown->activateWindow();
    EXPECT_TRUE(pump([&] { return QApplication::activeWindow() == shown; }));
    rounds = 0;
    pump([&] { return ++rounds > 5; });
    EXPECT_EQ(QApplication::activeWindow(), shown);
    WinDestroyWindow(frame);
}

INSTANTIATE_TEST_SUITE_P(Flags, Activation,
                         ::testing::Values(ShowCase{"Show", SWP_SHOW, false},
                                           ShowCase{"ShowOnTop", SWP_SHOW | SWP_ZORDER, false},
                                           ShowCase{"ShowAndActivate", SWP_SHOW | SWP_ACTIVATE,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
