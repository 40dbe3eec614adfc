// Media players over MPRIS, against real players (mpv) on a private session
// bus: those that play are paused and played again, and only those; a
// player the user took in hand meanwhile, or that went away, is left be.

#include "platform/desktop/DskMedia.h"

#include "tests/support/DesktopSession.h"
#include "tests/support/MediaPlayers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class Players : public ::testing::Test {
protected:
    // One bus for the whole process: Qt keeps the process's session bus.
    static void SetUpTestSuite() {
        dir = std::filesystem::temp_directory_path() / ("dsk-media-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        session = new DesktopSession(dir.string(), false);
        if (session->ok()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", session->busAddress().c_str(), 1);
        }
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        delete session;
        std::filesystem::remove_all(dir);
    }
    void SetUp() override {
        if (!session->ok()) {
            GTEST_SKIP() << "no private session bus: " << session->whyNot();
        }
        if (const std::string why = MediaPlayer::missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    std::unique_ptr<MediaPlayer> player(bool paused = false) {
        auto made = std::make_unique<MediaPlayer>(*session, dir.string(), paused);
        EXPECT_TRUE(made->ok()) << "mpv did not come up on the private bus";
        return made;
    }

    static inline std::filesystem::path dir;
    static inline DesktopSession* session = nullptr;
    static inline QCoreApplication* app = nullptr;
};

TEST_F(Players, OnlyThosePlayingArePausedAndOnlyThoseStillPausedPlayAgain) {
    auto music = player();
    auto podcast = player();
    auto idle = player(true);
    ASSERT_TRUE(music->ok() && podcast->ok() && idle->ok());

    HDSKPAUSED paused = nullptr;
    ULONG count = 0;
    ASSERT_EQ(DskPausePlayers(&paused, &count), NO_ERROR);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(music->status(), "Paused");
    EXPECT_EQ(podcast->status(), "Paused");

    // Meanwhile the user plays the idle player and puts it away again, and
    // starts the podcast again by hand.
    idle->play();
    ASSERT_TRUE(idle->waitFor("Playing"));
    idle->pause();
    ASSERT_TRUE(idle->waitFor("Paused"));
    podcast->play();
    ASSERT_TRUE(podcast->waitFor("Playing"));

    ULONG resumed = 0;
    EXPECT_EQ(DskResumePlayers(paused, &resumed), NO_ERROR);
    EXPECT_EQ(resumed, 1u);
    EXPECT_EQ(music->status(), "Playing");
    EXPECT_EQ(podcast->status(), "Playing");
    EXPECT_EQ(idle->status(), "Paused") << "it was not ours to play";
}

TEST_F(Players, APlayerThatVanishedBetweenPauseAndResumeIsLeftOut) {
    auto gone = player();
    auto stays = player();
    ASSERT_TRUE(gone->ok() && stays->ok());
    HDSKPAUSED paused = nullptr;
    ULONG count = 0;
    ASSERT_EQ(DskPausePlayers(&paused, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    gone->vanish();
    // A new player under the name the old one had is not the one we paused.
    auto newcomer = player(true);
    ULONG resumed = 0;
    EXPECT_EQ(DskResumePlayers(paused, &resumed), NO_ERROR);
    EXPECT_EQ(resumed, 1u);
    EXPECT_EQ(stays->status(), "Playing");
    EXPECT_EQ(newcomer->status(), "Paused");
}

TEST_F(Players, NoPlayersIsAnEmptySet) {
    HDSKPAUSED paused = nullptr;
    ULONG count = 7;
    ASSERT_EQ(DskPausePlayers(&paused, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DskResumePlayers(paused, nullptr), NO_ERROR);
    EXPECT_EQ(DskResumePlayers(nullptr, nullptr), NO_ERROR);
}

} // namespace
