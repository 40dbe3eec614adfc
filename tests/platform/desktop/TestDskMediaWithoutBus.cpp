// Media players and sounds on a machine without a session bus nor a sound
// device: every call answers at once with what is missing.

#include "platform/desktop/DskMedia.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

TEST(MediaWithoutDesktop, EveryCallAnswersWithWhatIsMissing) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    HDSKPAUSED paused = reinterpret_cast<HDSKPAUSED>(1);
    EXPECT_EQ(DskPausePlayers(&paused, nullptr), DSK_NO_BUS);
    EXPECT_EQ(paused, nullptr);
    EXPECT_EQ(DskResumePlayers(nullptr, nullptr), NO_ERROR);
    EXPECT_EQ(DskNotifierPlaysSound(), FALSE);
    // No sound device here, and surely no such file anywhere.
    EXPECT_EQ(DskPlaySound(nullptr, "/nonexistent/ring.wav"), DSK_NO_SOUND);
}
