// Notifications and the tray on a machine without a session bus or a tray
// (a bare X server, a headless run): every call answers at once with its
// code, and nothing is half started.
#include "platform/desktop/Desktop.h"

#include "../pm/PmTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace pmtest;

TEST(AlertsWithoutDesktop, EveryCallAnswersWithWhatIsMissing) {
    TempDir dir;
    // No bus of the user's, none to start, none in the runtime folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    FrameWithClient window;
    constexpr ULONG WM_ACTION = WM_USER + 50;
    constexpr ULONG WM_TRAY = WM_USER + 51;
    const DSKNOTIFICATION note{"0309876543", "calling EAZ/MSN 2", "call.incoming", "Name",
                               "0309876543"};

    EXPECT_EQ(DskNotify(&note), DSK_NOT_STARTED);
    EXPECT_EQ(DskSetTrayState("idle", 1), DSK_NOT_STARTED);
    APIRET fromWorker = NO_ERROR;
    std::thread([&] {
        fromWorker = DskStartNotifications("Test", window.client, WM_ACTION);
    }).join();
    EXPECT_EQ(fromWorker, DSK_WRONG_THREAD);

    EXPECT_EQ(DskStartNotifications("Test", window.client, WM_ACTION), DSK_NO_BUS);
    EXPECT_EQ(DskNotify(&note), DSK_NOT_STARTED);
    EXPECT_EQ(DskWithdrawNotification(1), DSK_NOT_STARTED);
    // A link is handed on from the GUI thread only, and only a link.
    APIRET openedFromWorker = NO_ERROR;
    std::thread([&] { openedFromWorker = DskOpenUri("tel:+49301234567"); }).join();
    EXPECT_EQ(openedFromWorker, DSK_WRONG_THREAD);
    EXPECT_EQ(DskOpenUri("no link at all"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DskOpenUri(nullptr), ERROR_INVALID_PARAMETER);
    const PCSZ missing[] = {"/nonexistent/dialer", "tel:+49301234567", nullptr};
    EXPECT_EQ(DskStartProgram(missing), DSK_NO_PROGRAM);

    // The offscreen platform has no tray: the icon waits for one, and the
    // state is kept for it.
    EXPECT_EQ(DskStartTray(0, 1, "Test", window.client, WM_TRAY), DSK_NO_TRAY);
    EXPECT_FALSE(DskTrayShown());
    EXPECT_EQ(DskSetTrayState("idle", 3), NO_ERROR);
    EXPECT_TRUE(pump([] { return true; }));
    Recorder::get().take({});
}
