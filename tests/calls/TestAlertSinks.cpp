// The players' and the sound's sinks over fakes of the desktop: when the
// players are paused and played again as calls overlap, and which sound is
// played where; a blocked call and a switched-off setting do nothing.

#include "calls/MediaSink.h"
#include "calls/SoundSink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The report is made through shared_ptr because endOf() and CallChange::call hand on this very
// object, not a copy. The default call is one that may ring aloud: not blocked, with a PLCI.
std::shared_ptr<CallReport> call(int plci, bool blocked = false) {
    auto report = std::make_shared<CallReport>();
    report->number = "0301234567";
    report->plci = plci;
    report->blocked = blocked;
    return report;
}

// The end carries the report as well as its PLCI. A report without a PLCI would give 0 here.
CallEnd endOf(const std::shared_ptr<CallReport>& report) {
    CallEnd end;
    end.plci = report->plci.value_or(0);
    end.call = report;
    return end;
}

// What the fake desktop was told, in order.
struct Told {
    // The fakes write from a thread that is not the test's, so add() locks. The tests read said
    // and on without the lock, only after settle().
    std::mutex lock;
    std::vector<std::string> said;
    std::thread::id on;
    void add(const std::string& what) {
        std::lock_guard guard(lock);
        said.push_back(what);
        // Just the thread of the latest entry is kept; the tests compare it with their own to see
        // that the desktop is not called from the caller's thread.
        on = std::this_thread::get_id();
    }
};

TEST(MediaSink, PlayersStayPausedUntilTheLastCallThatPausedThemEnds) {
    Told told;
    int sets = 0;
    MediaSink::Players players;
    // Each pause hands out the next number as its handle, 1 and then 2, so that a resume shows
    // which pause it undoes.
    players.pause = [&](HDSKPAUSED* paused) {
        told.add("pause");
        *paused = reinterpret_cast<HDSKPAUSED>(static_cast<intptr_t>(++sets));
        return APIRET(NO_ERROR);
    };
    players.resume = [&](HDSKPAUSED paused) {
        told.add("resume " + std::to_string(reinterpret_cast<intptr_t>(paused)));
    };
    AlertSettings::Alerts alerts;
    Problems problems;
    // The settings are read through this function when the sink asks for them, so the change to
    // pauseMedia further down reaches the same sink.
    MediaSink sink([&] { return alerts; }, problems, players);

    // The four rings cover two ordinary calls that overlap, a blocked one, and one whose PLCI is
    // removed on the next line, so that no end could ever be matched to it.
    auto first = call(1), second = call(2), blocked = call(3, true), noId = call(0);
    noId->plci.reset();
    sink.callRang(*first);
    sink.callRang(*second);
    sink.callRang(*blocked);
    sink.callRang(*noId);
    CallChange answered;
    answered.call = first;
    sink.callChanged(answered);
    sink.callEnded(endOf(blocked));
    sink.callEnded(endOf(first));
    sink.settle();
    EXPECT_EQ(told.said, (std::vector<std::string>{"pause", "pause"}))
        << "a blocked call and one the line cannot end pause nothing; one call still rings";
    EXPECT_NE(told.on, std::this_thread::get_id());

    sink.callEnded(endOf(second));
    sink.settle();
    // Both handles are given back, in the order they were taken, and not before the last ringing
    // call has ended. With one handle lost, the players behind it would stay paused.
    EXPECT_EQ(told.said, (std::vector<std::string>{"pause", "pause", "resume 1", "resume 2"}));

    // Switched off, a ring pauses nothing, and its end resumes nothing.
    alerts.pauseMedia = false;
    auto quiet = call(4);
    sink.callRang(*quiet);
    sink.callEnded(endOf(quiet));
    sink.settle();
    EXPECT_EQ(told.said.size(), 4u);
}

TEST(MediaSink, NoSessionBusIsSaidOnce) {
    std::vector<std::string> heard;
    std::mutex lock;
    Problems problems([&](const std::string& line) {
        std::lock_guard guard(lock);
        heard.push_back(line);
    });
    MediaSink::Players players;
    // Each of the three calls finds the pause failing in the same way, yet one line is expected in
    // heard.
    players.pause = [](HDSKPAUSED* paused) {
        *paused = nullptr;
        return APIRET(DSK_NO_BUS);
    };
    MediaSink sink([] { return AlertSettings::Alerts{}; }, problems, players);
    for (int plci = 1; plci <= 3; ++plci) {
        auto ring = call(plci);
        sink.callRang(*ring);
        sink.callEnded(endOf(ring));
    }
    sink.settle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("no session bus"), std::string::npos) << heard[0];
}

TEST(SoundSink, TheSoundIsTheNotificationsWhereTheServerPlaysItElseItIsPlayed) {
    using Alerts = AlertSettings::Alerts;
    // The rows differ in who has to make the sound. With notifications on and serverPlays true the
    // sink stays silent; with notifications off the same server has nothing to carry the sound, so
    // "/s.oga" is played by the sink itself.
    struct Case {
        const char* name;
        Alerts::Sound sound;
        const char* file;
        bool notifications;
        bool serverPlays;
        bool blocked;
        const char* played; // "" for nothing
    } cases[] = {
        {"off by default", Alerts::SOUND_OFF, "", true, false, false, ""},
        {"the theme's", Alerts::SOUND_THEME, "", true, false, false, "phone-incoming-call"},
        {"a file", Alerts::SOUND_FILE, "/sounds/bell.oga", true, false, false, "/sounds/bell.oga"},
        {"the server plays it", Alerts::SOUND_THEME, "", true, true, false, ""},
        {"no notification to carry it", Alerts::SOUND_FILE, "/s.oga", false, true, false, "/s.oga"},
        {"blocked", Alerts::SOUND_THEME, "", true, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Told told;
        SoundSink::Speaker speaker;
        speaker.notifierPlays = [&] { return c.serverPlays; };
        speaker.play = [&](const char* event, const char* file) {
            // A null file means a sound of the theme, known by its event name; otherwise the file
            // wins. One string in told is thus enough to tell the two apart.
            told.add(file ? file : event);
            return APIRET(NO_ERROR);
        };
        Alerts alerts;
        alerts.sound = c.sound;
        alerts.soundFile = c.file;
        alerts.notifications = c.notifications;
        Problems problems;
        SoundSink sink([&] { return alerts; }, problems, speaker);
        // The report lives just to the end of this statement unless the sink shares it, while the
        // sound is played on another thread.
        sink.callRang(*call(1, c.blocked));
        sink.settle();
        if (*c.played) {
            ASSERT_EQ(told.said.size(), 1u);
            EXPECT_EQ(told.said[0], c.played);
            EXPECT_NE(told.on, std::this_thread::get_id()) << "never on the caller's thread";
        } else {
            EXPECT_TRUE(told.said.empty());
        }
    }
}

} // namespace
