#pragma once
// A frame whose client records the messages it receives and answers each with
// a value a test chose (0, not handled, by default). Optionally throws what a
// test asks for.

#include "lib/pm/OFrame.h"

#include <functional>
#include <map>
#include <vector>

namespace libpm {

struct Received {
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

class RecordingFrame : public OFrame {
public:
    explicit RecordingFrame(ULONG frameFlags = 0, ULONG id = 1) : OFrame(id, frameFlags, 0) {}

    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
        received.push_back({msg, mp1, mp2});
        if (auto it = reactions.find(msg); it != reactions.end())
            it->second(mp1, mp2);
        if (auto it = answers.find(msg); it != answers.end())
            return it->second;
        return OFrame::handleMessage(msg, mp1, mp2);
    }

    int count(ULONG msg) const {
        int n = 0;
        for (const Received& r : received)
            n += r.msg == msg;
        return n;
    }

    // Makes the client window's size and the frame's shown state.
    void place(LONG cx, LONG cy, bool visible) {
        setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE | (visible ? SWP_SHOW : 0), cy, cx, 40, 40);
    }

    std::vector<Received> received;
    std::map<ULONG, MRESULT> answers;
    std::map<ULONG, std::function<void(MPARAM, MPARAM)>> reactions;

    using OFrame::swp;
};

} // namespace libpm
