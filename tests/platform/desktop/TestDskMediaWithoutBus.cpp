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
    // The player is found where the modules are; no such file anywhere.
    setenv("LIBPATH", RINGTRAK_TEST_PLAYER_DIR, 1);
    EXPECT_EQ(DskPlaySound(nullptr, "/nonexistent/ring.wav"), DSK_NO_SOUND);
    EXPECT_EQ(DskPlaySound(nullptr, nullptr), DSK_NO_SOUND) << "no sound named";
    // Without a player to run, no sound either, and nothing else happens.
    setenv("LIBPATH", "/nonexistent", 1);
    EXPECT_EQ(DskPlaySound("phone-incoming-call", nullptr), DSK_NO_SOUND);
}
