#pragma once
// What the windowing tests share: the GUI thread's queue, a temporary
// directory per test, and a window procedure that records what it receives,
// each message marked as sent (called directly) or posted (dispatched by the
// test's own loop).

#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pmtest {

// The test thread becomes the GUI thread on first use.
inline HAB gui() {
    static HAB hab = [] {
        HAB h = WinInitialize(0);
        (void)WinCreateMsgQueue(h, 0);
        return h;
    }();
    return hab;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pmtest.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    bool posted;
    bool operator==(const Seen&) const = default;
};

// The messages that recorded windows received, in order.
class Recorder {
public:
    static Recorder& get() {
        static Recorder r;
        return r;
    }
    void add(HWND hwnd, ULONG msg, MPARAM mp1) {
        std::lock_guard lock(mutex_);
        // Posted: the message that the test's loop is dispatching right now,
        // not what its procedure sends on.
        std::optional<QMSG>& d = dispatching();
        bool posted = d && d->hwnd == hwnd && d->msg == msg;
        if (posted)
            d.reset();
        seen_.push_back({hwnd, msg, mp1, posted});
    }
    // Only the messages of interest, so that a test names the sequence it checks.
    std::vector<Seen> take(const std::vector<ULONG>& interesting) {
        std::lock_guard lock(mutex_);
        std::vector<Seen> out;
        for (auto& s : seen_)
            for (ULONG m : interesting)
                if (s.msg == m)
                    out.push_back(s);
        seen_.clear();
        return out;
    }
    static std::optional<QMSG>& dispatching() {
        thread_local std::optional<QMSG> d;
        return d;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

inline MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Recorder::get().add(hwnd, msg, mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// WM_QUIT messages that pump() took from the queue.
inline int& quitsSeen() {
    static int n = 0;
    return n;
}

// Dispatches posted messages until done() or the watchdog's limit; only the
// messages dispatched here count as posted.
template <typename Done> bool pump(Done done, ULONG timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        PmSeamRunUntil(
            [&] {
                QMSG m;
                return done() || WinPeekMsg(gui(), &m, 0, 0, 0, PM_NOREMOVE);
            },
            static_cast<ULONG>(left.count()));
        QMSG m;
        if (WinPeekMsg(gui(), &m, 0, 0, 0, PM_REMOVE)) {
            if (m.msg == WM_QUIT) {
                ++quitsSeen();
                continue;
            }
            Recorder::dispatching() = m;
            try {
                WinDispatchMsg(gui(), &m);
            } catch (...) {
                Recorder::dispatching().reset();
                throw;
            }
            Recorder::dispatching().reset();
        }
    }
    return true;
}

// A frame with a client of the recording class, both shown.
struct FrameWithClient {
    HWND frame = 0;
    HWND client = 0;
    FrameWithClient(PCSZ cls = "PmTestRecorder", PFNWP proc = recordingProc, ULONG flags = 0,
                    LONG cx = 200, LONG cy = 40) {
        HAB hab = gui();
        WinRegisterClass(hab, cls, proc, CS_SIZEREDRAW, sizeof(void*));
        FRAMECDATA fcd{sizeof(FRAMECDATA), flags, 0, 1};
        frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Frame", 0, 10, 10, cx, cy, 0, HWND_TOP, 1,
                                &fcd, nullptr);
        client = WinCreateWindow(frame, cls, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                 FID_CLIENT, nullptr, nullptr);
        WinShowWindow(frame, TRUE);
    }
    ~FrameWithClient() { WinDestroyWindow(frame); }
};

} // namespace pmtest
