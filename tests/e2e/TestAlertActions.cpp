// What a ring sets off, through the real program on the simulated line:
// real media players on a private bus paused for the call and played again
// after it, the user's own command run at the ring and the end with the
// call's fields, and without a session bus the calls as before.

#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"
#include "tests/support/MediaPlayers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;

// The fixture behind these tests. The session pointer stays null until withPlayers() fills it, and
// player() dereferences it, so a test that wants players calls withPlayers() first, then player(),
// then start(), which passes the bus on to the program.
class AlertActions : public ::testing::Test {
protected:
    // Runs after a skip or a failed assertion as well, so the program may never have started, or
    // the test may have closed it itself. Where it still runs, a clean exit is part of the test.
    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }

    // A private bus with players on it, or a skip.
    bool withPlayers() {
        // An empty reason means that players can be had. The reason is only stored here because
        // GTEST_SKIP leaves just the function it stands in, so the test body has to call it.
        if (const std::string why = MediaPlayer::missing(); !why.empty()) {
            skipped = why;
            return false;
        }
        // The second argument asks for no notification server, as the players need only the bus.
        session = std::make_unique<DesktopSession>(program.path("desktop"), false);
        if (!session->ok()) {
            skipped = "no private session bus: " + session->whyNot();
            return false;
        }
        return true;
    }

    void start(std::map<std::pair<std::string, std::string>, std::string> settings = {}) {
        if (session) {
            // Without a session nothing is added, and the program is then started with no bus
            // named by the test.
            program.options().env.push_back(session->busVariable());
        }
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        program.writeSettings(settings);
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
    }

    void sim(const std::vector<std::string>& args) {
        SimRun run = program.sim().sim(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // ASSERT macros need a void function, so a failure is only noted here and the tests check ok()
    // themselves before going on.
    std::unique_ptr<MediaPlayer> player(bool paused = false) {
        auto made = std::make_unique<MediaPlayer>(*session, program.path("desktop"), paused);
        EXPECT_TRUE(made->ok()) << "mpv did not come up on the private bus";
        return made;
    }

    E2eProgram program;
    // Declared after program and so destroyed before it, as its directory lies under the program's
    // path.
    std::unique_ptr<DesktopSession> session;
    std::string skipped;
};

TEST_F(AlertActions, PlayersPauseFromTheRingToTheHangUpAndOnlyThosePausedPlayAgain) {
    if (!withPlayers()) {
        GTEST_SKIP() << skipped;
    }
    auto music = player();
    // Paused before the call, so this is not a player that the program pauses at the ring.
    auto idle = player(true);
    ASSERT_TRUE(music->ok() && idle->ok());
    start();

    sim({"ring", "0301234567", "--eaz", "3"});
    ASSERT_TRUE(music->waitFor("Paused"));
    // The user plays and stops the other player during the call.
    idle->play();
    ASSERT_TRUE(idle->waitFor("Playing"));
    // At the hang-up both players are paused, but only the music was paused by the program. That
    // difference is what the last two checks test.
    idle->pause();
    ASSERT_TRUE(idle->waitFor("Paused"));
    // Answered elsewhere, the call is talked: the music stays paused.
    sim({"answer", "--extension", "21"});
    program.waitForLogLines(3);
    // The wait is meant to run out: for 500 ms the music must not leave "Paused".
    EXPECT_FALSE(E2eProgram::waitUntil([&] { return music->status() != "Paused"; }, 500));

    sim({"hangup", "--answered-elsewhere"});
    ASSERT_TRUE(music->waitFor("Playing"));
    // Read only after the music plays again, when the end of the call has already reached the
    // players.
    EXPECT_EQ(idle->status(), "Paused");
}

TEST_F(AlertActions, PlayersPausedForACallPlayAgainWhenTheProgramCloses) {
    if (!withPlayers()) {
        GTEST_SKIP() << skipped;
    }
    auto music = player();
    ASSERT_TRUE(music->ok());
    start();
    sim({"ring", "0301234567", "--eaz", "3"});
    ASSERT_TRUE(music->waitFor("Paused"));
    // No hang-up was sent, so the call is still there and only the closing can set the music
    // playing again.
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(music->waitFor("Playing"));
}

TEST_F(AlertActions, SwitchedOffThePlayersPlayOn) {
    if (!withPlayers()) {
        GTEST_SKIP() << skipped;
    }
    auto music = player();
    ASSERT_TRUE(music->ok());
    // The command shows that the ring has gone through every output.
    const std::string mark = program.path("rang");
    program.writeFile("mark.sh", "#!/bin/sh\ntouch \"$1\"\n");
    std::filesystem::permissions(program.path("mark.sh"), std::filesystem::perms::owner_all);
    start({{{"ALERTS", "PAUSE_MEDIA"}, "0"},
           {{"ALERTS", "COMMAND"}, program.path("mark.sh") + " " + mark}});
    sim({"ring", "0301234567", "--eaz", "3"});
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return std::filesystem::exists(mark); }));
    // The time starts once the command has run, and the music must keep playing for a full second.
    EXPECT_FALSE(E2eProgram::waitUntil([&] { return music->status() != "Playing"; }, 1000));
}

TEST_F(AlertActions, TheCommandGetsTheCallAtItsRingAndItsEndAndShellCharactersAreData) {
    // The script's own path plus the event names its files, so the ring and the end don't
    // overwrite each other. Entries are written with a NUL after each, the standard input goes to
    // the JSON file, and only the end's run complains and exits with 4.
    program.writeFile("record.sh", "#!/bin/sh\n"
                                   "env -0 > \"$0.$RINGTRAK_EVENT.env\"\n"
                                   "cat > \"$0.$RINGTRAK_EVENT.json\"\n"
                                   "[ \"$RINGTRAK_EVENT\" = end ] && echo 'lamp is off' >&2 && "
                                   "exit 4\n"
                                   "exit 0\n");
    std::filesystem::permissions(program.path("record.sh"), std::filesystem::perms::owner_all);
    start({{{"ALERTS", "COMMAND"}, "\"" + program.path("record.sh") + "\""}});

    // Were a shell to interpret this number, touch would create a file named pwned, which is
    // looked for further down.
    const std::string number = "0309$(touch pwned);`touch pwned`";
    sim({"ring", number, "--eaz", "2"});
    sim({"hangup"});
    // Waits for the file of the end, the later of the two events.
    const std::string ringFile = program.path("record.sh.end.env");
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return std::filesystem::exists(ringFile); }));
    auto variables = [&](const std::string& event) {
        std::map<std::string, std::string> out;
        std::stringstream all(program.readFile("record.sh." + event + ".env").value_or(""));
        std::string entry;
        while (std::getline(all, entry, '\0')) {
            if (entry.rfind("RINGTRAK_", 0) == 0) {
                const size_t equals = entry.find('=');
                // The prefix is 9 characters long: "RINGTRAK_SLOT=2" has its first equals sign at
                // 13, which gives the key "SLOT" (4 characters from 9) and the value "2". Later
                // equals signs stay in the value.
                out[entry.substr(9, equals - 9)] = entry.substr(equals + 1);
            }
        }
        return out;
    };
    // The number as the call line shows it, every byte that is none a '?'.
    const std::vector<std::string> log = program.waitForLogLines(3);
    ASSERT_GE(log.size(), 3u);
    std::map<std::string, std::string> ring = variables("ring");
    EXPECT_EQ(ring["EVENT"], "ring");
    // Indexing a map with a missing key yields an empty string, so without this check two absent
    // numbers would pass as equal below.
    ASSERT_FALSE(ring["NUMBER"].empty());
    EXPECT_EQ(e2eUnstamped(log[2]), ring["NUMBER"] + " calling EAZ/MSN 2");
    EXPECT_EQ(ring["SLOT"], "2");
    EXPECT_EQ(ring["ALIAS"], "EAZ/MSN 2");
    EXPECT_FALSE(ring["LINE"].empty());
    EXPECT_EQ(ring.count("TEST_CONTROL"), 0u) << "the program's own variables stay its own";
    EXPECT_NE(program.readFile("record.sh.ring.json").value_or("").find("\"event_type\":\"ring\""),
              std::string::npos);
    std::map<std::string, std::string> end = variables("end");
    // The caller hung up without any answer.
    EXPECT_EQ(end["OUTCOME"], "missed");
    EXPECT_EQ(end["NUMBER"], ring["NUMBER"]);
    EXPECT_FALSE(std::filesystem::exists(program.path("pwned")));

    // The end's run failed: its status and first line on the status line and in the log.
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        // The whole log is searched on each try, so the position of the failure's line doesn't
        // matter.
        for (const std::string& line : program.logLines()) {
            if (line.find("failed with exit status 4: lamp is off") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(AlertActions, WithoutASessionBusCallsGoOnAndTheLackIsSaidOnce) {
    start();
    sim({"ring", "0301234567", "--eaz", "3"});
    sim({"hangup"});
    sim({"ring", "0301234567", "--eaz", "3"});
    // The started line, the line's state and the two calls make four, so the last one shows that a
    // second call is still handled.
    const std::vector<std::string> log = program.waitForLogLines(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(e2eUnstamped(log[3]), "Office Berlin calling EAZ/MSN 3");
    const char* lack = "no session bus: media players are not paused";
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return program.readFile("stderr.txt").value_or("").find(lack) != std::string::npos;
    }));
    const std::string err = program.readFile("stderr.txt").value_or("");
    // The first and the last find agree only if the text occurs once. Both would also agree on no
    // find at all, which the wait above rules out.
    EXPECT_EQ(err.find(lack), err.rfind(lack)) << err;
}

} // namespace
