#include "calls/MediaSink.h"

MediaSink::MediaSink(Settings settings, Problems& problems)
    : MediaSink(std::move(settings), problems, Players()) {}

MediaSink::MediaSink(Settings settings, Problems& problems, Players players)
    : settings(std::move(settings)), problems(problems), players(std::move(players)) {}

MediaSink::~MediaSink() {
    errands.post([this] {
        for (HDSKPAUSED paused : held) {
            players.resume(paused);
        }
        held.clear();
    });
    errands.settle();
}

void MediaSink::callRang(const CallReport& call) {
    if (call.blocked || !call.plci || open.count(*call.plci)) {
        return;
    }
    if (settings && !settings().pauseMedia) {
        return;
    }
    open.insert(*call.plci);
    errands.post([this] {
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
    if (open.erase(end.plci) == 0 || !open.empty()) {
        return;
    }
    errands.post([this] {
        for (HDSKPAUSED paused : held) {
            players.resume(paused);
        }
        held.clear();
    });
}
