// Ring to line: how long an incoming call takes from the driver queuing its
// CONNECT_IND to the call line standing in the log file and in the status
// line, against the bare wake-up of a thread waiting on an event semaphore.
//
// Everything is the program's own: the simulated line's CAPI.so loaded into
// this process by OCapi11, the real start-up, monitor thread and call
// handling of MainWindow, and a phone book of 10,000 entries. Calls are rung
// one at a time through the line's control socket; each is hung up and its
// answer awaited before the next one rings, so every call finds the monitor
// waiting.
//
//   bench_ring_to_line [CALLS]        (default 1000)
//
// Prints the median and the 99th percentile of both times and the ratio of
// the medians, and beside them the same call from the ring request (which
// adds the line's control socket) and until the window has painted the line
// (which adds the GUI thread's repaint). Run it on a quiet machine; it is
// not a test.

#include "app/MainWindow.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/ONSem.h"
#include "lib/pm/OXApp.h"
#include "platform/dos/Dos.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PHONEBOOK_ENTRIES = 10000;
constexpr int WARM_UP_CALLS = 20;

// The status line's text, and when the window last painted what.
class BenchWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    std::string shown() {
        OString text = copyText();
        return text.getText() ? text.getText() : "";
    }

    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
        MRESULT result = MainWindow::handleMessage(msg, mp1, mp2);
        if (msg == WM_PAINT) {
            OString text = copyText();
            std::lock_guard guard(paintLock);
            painted = text.getText() ? text.getText() : "";
            paintedAt = Clock::now();
        }
        return result;
    }

    // The text of the latest paint and its time.
    std::pair<std::string, Clock::time_point> lastPaint() {
        std::lock_guard guard(paintLock);
        return {painted, paintedAt};
    }

private:
    std::mutex paintLock;
    std::string painted;
    Clock::time_point paintedAt;
};

// One request to the simulated line; its reply line.
std::string lineRequest(const std::string& socketPath, const std::string& request) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return "";
    }
    std::string out = request + "\n";
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
        close(fd);
        return "";
    }
    std::string in;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        in.append(buf, size_t(n));
    }
    close(fd);
    return in;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

std::string numberOf(int entry) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0301%06d", entry);
    return buf;
}

off_t fileSize(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 ? st.st_size : 0;
}

// Occurrences in the status of the latest registration, which the report
// lists first (and again among all registrations).
size_t count(const std::string& status, const std::string& what) {
    std::string text = status.substr(0, status.find("\"applications\""));
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

struct Figures {
    double median;
    double p99;
};

Figures figures(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    size_t n = micros.size();
    size_t p99 = (n * 99 + 99) / 100;
    return {micros[n / 2], micros[std::min(n, std::max<size_t>(p99, 1)) - 1]};
}

// The post of an event semaphore to the return of a thread that waits on it.
std::vector<double> bareWakeUps(int samples) {
    ONSem signal;
    ONSem ready;
    std::atomic<Clock::time_point> woke{};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        for (;;) {
            ready.post();
            signal.wait(SEM_INDEFINITE_WAIT);
            woke = Clock::now();
            signal.reset();
            if (stop) {
                return;
            }
        }
    });
    std::vector<double> micros;
    for (int i = 0; i < samples; ++i) {
        ready.wait(SEM_INDEFINITE_WAIT);
        ready.reset();
        // Let the waiter reach its wait: a post that finds it running is no wake-up.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        Clock::time_point posted = Clock::now();
        signal.post();
        ready.wait(SEM_INDEFINITE_WAIT);
        micros.push_back(std::chrono::duration<double, std::micro>(woke.load() - posted).count());
    }
    stop = true;
    signal.post();
    waiter.join();
    return micros;
}

} // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [CALLS]\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/ringtrak-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string socketPath = dir + "/line.sock";
    setenv("RINGTRAK_SIM_SOCKET", socketPath.c_str(), 1);
    setenv("LIBPATH", RINGTRAK_BENCH_BIN_DIR, 1);
    setenv("DPATH", RINGTRAK_BENCH_BIN_DIR, 1);
    if (!std::getenv("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    std::filesystem::current_path(dir);
    {
        std::ofstream book("RINGTRAK.PBK", std::ios::binary);
        for (int i = 0; i < PHONEBOOK_ENTRIES; ++i) {
            book << numberOf(i) << ";Caller " << i << "\r\n";
        }
    }

    OXApp app(argc, argv, 10);
    libraryMessageFile = "RINGTRAK.MSG";
    if (registerProgramResources() != NO_ERROR) {
        std::fprintf(stderr, "bench: the program's resources could not be registered\n");
        return 1;
    }
    // This program has no help file beside it; nobody answers the box.
    PmSeamAnswerMessageBoxes(std::vector<ULONG>(16, MBID_OK));
    auto* window = new BenchWindow(&app);

    std::vector<double> ringToLine;
    std::vector<double> requestToLine;
    std::vector<double> painted;
    std::vector<double> wakeUps;
    bool failed = false;
    std::thread bench([&] {
        auto fail = [&](const char* what) {
            std::fprintf(stderr, "bench: %s\n", what);
            failed = true;
            WinPostMsg(window->frameWindow(), WM_QUIT, 0, 0);
        };
        auto deadline = Clock::now() + std::chrono::seconds(30);
        // The log's first line is the started line (the sizing text on the
        // status line says "started" too, so the log is asked), the second
        // what the line says of itself; the calls come after both.
        auto started = [] {
            std::ifstream log("RINGTRAK.LOG");
            std::string first, second;
            return std::getline(log, first) &&
                   first.find("ISDN-Interface started") != std::string::npos &&
                   std::getline(log, second) &&
                   second.find("Line: simulated line connected") != std::string::npos;
        };
        while (!started()) {
            if (Clock::now() > deadline) {
                return fail("the line did not start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        wakeUps = bareWakeUps(calls);
        // The first calls of a run pay for first paints and cold caches;
        // they are rung but not counted.
        for (int i = -WARM_UP_CALLS; i < calls; ++i) {
            int entry = int((long(i + WARM_UP_CALLS) * 7919) % PHONEBOOK_ENTRIES);
            std::string number = numberOf(entry);
            char eaz = char('0' + (i + WARM_UP_CALLS) % 10);
            std::string expected =
                "Caller " + std::to_string(entry) + " calling EAZ/MSN " + std::string(1, eaz) + " ";
            off_t logBefore = fileSize("RINGTRAK.LOG");
            std::string ring = "ring " + hex(std::string(1, eaz)) + " " + hex("\x81" + number);

            Clock::time_point rung = Clock::now();
            std::string reply = lineRequest(socketPath, ring);
            // The line queues the message, answers, then signals: by the
            // reply the message is queued and the monitor not yet woken.
            Clock::time_point queued = Clock::now();
            // showLine writes the log and then sets the status line's text,
            // under one lock: the line counts as there once the log has grown
            // (watched without that lock, so as not to stand in its way) and
            // the text is the line.
            while (fileSize("RINGTRAK.LOG") <= logBefore) {
                if (Clock::now() - rung > std::chrono::seconds(10)) {
                    return fail(("no call line after " + reply).c_str());
                }
            }
            Clock::time_point shown = Clock::now();
            std::pair<std::string, Clock::time_point> paint;
            while (!window->shown().ends_with(expected) ||
                   !(paint = window->lastPaint()).first.ends_with(expected)) {
                if (Clock::now() - rung > std::chrono::seconds(10)) {
                    return fail("the call line is logged but not shown");
                }
            }
            if (i >= 0) {
                auto micros = [](Clock::duration d) {
                    return std::chrono::duration<double, std::micro>(d).count();
                };
                ringToLine.push_back(micros(shown - queued));
                requestToLine.push_back(micros(shown - rung));
                painted.push_back(micros(paint.second - queued));
            }

            // The answer to the hang-up comes after the call's handling has
            // ended, since messages are handled in order.
            std::string plci = reply.size() > 3 ? reply.substr(3, 6) : "";
            lineRequest(socketPath, "hangup " + plci);
            while (count(lineRequest(socketPath, "status"), "DISCONNECT_RESP") <
                   size_t(i + WARM_UP_CALLS + 1)) {
                if (Clock::now() - rung > std::chrono::seconds(10)) {
                    return fail("the hang-up was not answered");
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        WinPostMsg(window->frameWindow(), WM_QUIT, 0, 0);
    });

    window->runApplication();
    bench.join();
    window->startupWork().wait();
    delete window;
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(dir, ignored);
    if (failed || ringToLine.empty()) {
        return 1;
    }

    Figures line = figures(ringToLine);
    Figures request = figures(requestToLine);
    Figures paint = figures(painted);
    Figures wake = figures(wakeUps);
    std::printf("calls: %d, phone book entries: %d\n", calls, PHONEBOOK_ENTRIES);
    std::printf("ring to line:   median %8.1f us   99th percentile %8.1f us\n", line.median,
                line.p99);
    std::printf("  (from the ring request, with the line's control socket: median %.1f us, "
                "99th percentile %.1f us)\n",
                request.median, request.p99);
    std::printf("  (until the window has painted it: median %.1f us, 99th percentile %.1f us)\n",
                paint.median, paint.p99);
    std::printf("bare wake-up:   median %8.1f us   99th percentile %8.1f us\n", wake.median,
                wake.p99);
    std::printf("ratio of the medians: %.1f (target: at most 10)\n", line.median / wake.median);
    return 0;
}
