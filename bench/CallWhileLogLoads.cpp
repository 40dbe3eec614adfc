// Calls rung while the Logfile dialog loads a large log: each from the ring
// to its line in the log, and whether the line carries the second the call
// rang in.
//
//   bench_call_while_log_loads [--log-lines N] [--calls N] [--runs N]
//
// The log starts with N lines (default 250,000, about 14 MB). The menu
// command Logfile is posted to the main window after one call (which pays
// for what a run does once); once the window has begun handling it, CALLS
// calls (default 5) are rung one after another, each awaited in the log
// before the next, all while the window loads the log: while it handles the
// command, or while the dialog's timer still puts the log's older part in.
// A call rung after the load counts as a miss. Everything is the program's own, with the simulated
// line's CAPI.so in this process. Not a test.

#include "bench/BenchSupport.h"

#include "dialogs/LogDlg.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

using namespace bench;

namespace {

// The last complete line of the file, its line end removed.
std::string lastLine(const std::string& name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    const long long size = in.tellg();
    const long long from = std::max(0LL, size - 4096);
    std::string tail(size_t(size - from), '\0');
    in.seekg(from);
    in.read(tail.data(), std::streamsize(tail.size()));
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    const size_t start = tail.rfind('\n');
    return start == std::string::npos ? tail : tail.substr(start + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    int logLinesBefore = 250000;
    int calls = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log-lines") == 0 && i + 1 < argc) {
            logLinesBefore = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            ++i;
        } else {
            calls = 0;
        }
    }
    if (calls <= 0 || logLinesBefore < 0) {
        std::fprintf(stderr, "usage: %s [--log-lines N] [--calls N] [--runs N]\n", argv[0]);
        return 2;
    }

    auto prepare = [logLinesBefore] {
        std::ofstream log("RINGTRAK.LOG", std::ios::binary);
        for (int i = 0; i < logLinesBefore; ++i) {
            log << "Mon Jan  5 10:00:00 2026  " << callerOf(i % PHONEBOOK_ENTRIES)
                << " calling EAZ/MSN " << i % 10 << "\r\n";
        }
    };
    return runWithProgram(argc, argv, prepare, [&](BenchWindow& window) {
        // 0 before the command, 1 while the window handles it, 2 after.
        std::atomic<int> phase = 0;
        std::atomic<Clock::time_point> began{}, ended{};
        // The dialog the command opened: the only one of its kind.
        std::atomic<HWND> dialog{HWND(0)};
        window.setHook([&](ULONG msg, MPARAM mp1, bool before) {
            if (msg != WM_COMMAND || SHORT1FROMMP(mp1) != ResourceIds::CMD_LOGFILE) {
                return;
            }
            (before ? began : ended) = Clock::now();
            if (!before) {
                dialog = WinWindowFromID(HWND_DESKTOP, ResourceIds::DLG_LOG);
            }
            phase = before ? 1 : 2;
        });
        // Loading: the command is being handled, or the dialog's timer is
        // still to put the log's older part in front of its end.
        auto loading = [&] {
            const int now = phase;
            return now == 1 ||
                   (now == 2 && PmSeamTimerDue(dialog.load(), LogDlg::SHOW_TIMER_ID) >= 0);
        };
        // The hook reaches this frame's locals: it goes before they do.
        struct Unhook {
            BenchWindow& window;
            ~Unhook() { window.setHook(nullptr); }
        } unhook{window};
        // A call before: the first call of a run pays for what is done once
        // (the phone book's index, the time zone).
        LogWatch watch("RINGTRAK.LOG");
        long long before = fileSize("RINGTRAK.LOG");
        if (ringPatiently(ringRequest(PHONEBOOK_ENTRIES - 1, '9')).rfind("OK", 0) != 0 ||
            !watch.waitForSize(before, std::chrono::seconds(30))) {
            std::fprintf(stderr, "bench: the call before the log viewer was not logged\n");
            return false;
        }
        WinPostMsg(window.frameWindow(), WM_COMMAND, MPFROMSHORT(ResourceIds::CMD_LOGFILE), 0);
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (phase == 0) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "bench: the window never took the Logfile command\n");
                return false;
            }
            std::this_thread::yield();
        }

        std::vector<double> millis;
        int whileLoading = 0;
        int rightSecond = 0;
        bool ok = true;
        for (int i = 0; i < calls; ++i) {
            int entry = (i * 7919) % PHONEBOOK_ENTRIES;
            char eaz = char('0' + i % 10);
            long long size = fileSize("RINGTRAK.LOG");
            const bool duringLoad = loading();
            std::time_t rangAt = std::time(nullptr);
            Clock::time_point rung = Clock::now();
            std::string reply = ringPatiently(ringRequest(entry, eaz));
            if (reply.rfind("OK", 0) != 0) {
                std::fprintf(stderr, "bench: the call was not taken: %s\n", reply.c_str());
                return false;
            }
            if (!watch.waitForSize(size, std::chrono::seconds(120))) {
                std::fprintf(stderr, "bench: no call line after two minutes\n");
                return false;
            }
            Clock::time_point logged = Clock::now();
            std::time_t loggedAt = std::time(nullptr);
            millis.push_back(std::chrono::duration<double, std::milli>(logged - rung).count());
            whileLoading += duringLoad;

            // The file's tail only: reading all of a big log between calls
            // would take longer than the window takes to load it.
            std::string line = lastLine("RINGTRAK.LOG");
            OString stamp;
            MainWindow::stampLine(stamp, rangAt);
            // A ring at the very end of a second may be logged in the next.
            OString next;
            MainWindow::stampLine(next, rangAt + 1);
            bool sameSecond = line.rfind(stamp.getText(), 0) == 0;
            bool nextSecond = loggedAt > rangAt && line.rfind(next.getText(), 0) == 0;
            rightSecond += sameSecond || nextSecond;
            if (unstamped(line) != expectedLine(entry, eaz)) {
                std::fprintf(stderr, "bench: unexpected line: %s\n", line.c_str());
                ok = false;
            }
        }
        const bool stillLoading = loading();
        deadline = Clock::now() + std::chrono::seconds(300);
        while ((phase != 2 || loading()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double held = std::chrono::duration<double>(ended.load() - began.load()).count();
        const double load = std::chrono::duration<double>(Clock::now() - began.load()).count();
        Figures f = figures(millis);
        std::printf("log of %d lines (%.1f MB); the window was busy with the Logfile command "
                    "for %.2f s and loaded the log in %.2f s%s\n",
                    logLinesBefore, double(fileSize("RINGTRAK.LOG")) / 1e6, held, load,
                    stillLoading ? "" : " (done before the last call)");
        std::printf("calls rung while it loaded: %d of %d; stamped with the second they rang: "
                    "%d of %d\n",
                    whileLoading, calls, rightSecond, calls);
        std::printf("ring to line of each call (ms):");
        for (double m : millis) {
            std::printf(" %.2f", m);
        }
        std::printf("\n");
        reportAtMost("ring to line while the log loads, worst", f.max, "ms", "at most 10 ms", 10);
        reportAtMost("ring to line while the log loads, median", f.median, "ms", "at most 10 ms",
                     10);
        reportAtLeast("calls rung while the log loads", whileLoading, "", "all", calls);
        reportAtLeast("calls stamped with the second they rang", rightSecond, "", "all", calls);
        return ok;
    });
}
