/*
 * Posts rings and ends to the errands thread, where open holds the ids of the calls that count and
 * held the handles their pauses gave. Handles gather over overlapping calls and are resumed
 * together.
 */
#include "calls/MediaSink.h"

MediaSink::MediaSink(Settings settings, Problems& problems)
    : MediaSink(std::move(settings), problems, Players()) {}

MediaSink::MediaSink(Settings settings, Problems& problems, Players players)
    : settings(std::move(settings)), problems(problems), players(std::move(players)) {}

MediaSink::~MediaSink() {
    // Goes through the same queue, so that rings and ends already posted are done before the last
    // resume.
    errands.post([this] {
        for (HDSKPAUSED paused : held) {
            players.resume(paused);
        }
        held.clear();
    });
    errands.settle();
}

void MediaSink::callRang(const CallReport& call) {
    if (call.blocked || !call.plci) {
        return;
    }
    errands.post([this, plci = *call.plci] {
        if (open.count(plci) || (settings && !settings().pauseMedia)) {
            return;
        }
        open.insert(plci);
        HDSKPAUSED paused = nullptr;
        const APIRET result = players.pause(&paused);
        if (result == DSK_NO_BUS && !saidNoBus) {
            saidNoBus = true;
            problems.say("no session bus: media players are not paused for calls");
        }
        if (paused) {
            held.push_back(paused);
        }
    });
}

void MediaSink::callEnded(const CallEnd& end) {
    errands.post([this, plci = end.plci] {
        // With calls 1 and 2 open, the end of 1 leaves 2 and resumes nothing; the end of 2 resumes
        // everything. An id not in open changes nothing.
        if (open.erase(plci) == 0 || !open.empty()) {
            return;
        }
        for (HDSKPAUSED paused : held) {
            players.resume(paused);
        }
        held.clear();
    });
}
