// Ring to notification: how long the desktop waits for a call's
// notifications, against the call line. A call rings, and its call line
// stands in the log; its ringing notification reaches the notification
// server; then the caller hangs up before anyone answers, and the server is
// asked to replace that notification with "Missed call".
//
// Everything is the program's own (the simulated line loaded into this
// process, the real monitor, window and desktop service layer) but the
// notification server: one of the benchmark's own on a private session bus
// (dbus-daemon), which notes when each Notify arrives, so that the figure is
// the program's and the bus's, not a server's drawing.
//
//   bench_missed_notification [CALLS] [--runs N]        (CALLS: default 300)
//
// Prints the median and the 99th percentile of: the ring to the call line
// in the log, the ring to the ringing notification at the server, and the
// hang-up to the "Missed call" at the server; exits 1 when one misses its
// target. Run it on a quiet machine; it is not a test.

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr int WARM_UP_CALLS = 10;
constexpr auto LIMIT = std::chrono::seconds(10);

// The notification server: answers every Notify at once, and notes the
// summary and the moment each arrived.
class Server : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const Clock::time_point at = Clock::now();
        if (message.member() == "CloseNotification") {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != "Notify" || message.arguments().size() != 8) {
            return false;
        }
        const uint replaces = message.arguments().value(1).toUInt();
        connection.send(message.createReply(QVariant::fromValue(replaces ? replaces : nextId++)));
        {
            std::lock_guard held(lock);
            arrived.push_back({message.arguments().value(3).toString().toStdString(), at});
        }
        changed.notify_all();
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // The moment the notification with this summary arrived, the first
    // after `from` ones; false after LIMIT.
    bool waitFor(const std::string& summary, size_t from, Clock::time_point& at) {
        std::unique_lock held(lock);
        const bool came = changed.wait_for(held, LIMIT, [&] {
            for (size_t i = from; i < arrived.size(); ++i) {
                if (arrived[i].first == summary) {
                    at = arrived[i].second;
                    return true;
                }
            }
            return false;
        });
        return came;
    }
    size_t count() {
        std::lock_guard held(lock);
        return arrived.size();
    }

private:
    uint nextId = 1;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, Clock::time_point>> arrived;
};

pid_t busDaemon = -1;

// A session bus of the run's own, without the system's service files: no
// server installed on the machine is started behind the benchmark's back.
bool startBus() {
    const std::string config = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus.conf";
    std::ofstream(config) << "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:tmpdir=/tmp</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    busDaemon = fork();
    if (busDaemon == 0) {
        dup2(out[1], 1);
        // Its complaints about limits it may not raise are no news.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
               "--nopidfile", "--print-address=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        address += c;
    }
    close(out[0]);
    if (address.empty()) {
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

void stopBus() {
    if (busDaemon > 0) {
        kill(busDaemon, SIGTERM);
        while (waitpid(busDaemon, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (int rc = repeatRuns(argc, argv); rc >= 0) {
        return rc;
    }
    int calls = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            ++i;
        } else {
            calls = std::atoi(argv[i]);
        }
    }
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [CALLS] [--runs N]\n", argv[0]);
        return 2;
    }

    bool busStarted = false;
    std::vector<double> ringToLine, ringToNotified, hangupToMissed;
    int rc = runWithProgram(
        argc, argv, [&] { busStarted = startBus(); },
        [&](BenchWindow&) {
            auto fail = [](const std::string& what) {
                std::fprintf(stderr, "bench: %s\n", what.c_str());
                return false;
            };
            if (!busStarted) {
                return fail("dbus-daemon could not be started");
            }
            // The server answers on a thread of its own, as a server process
            // would; the program's GUI thread is busy with its own work.
            Server server;
            QThread serving;
            serving.start();
            server.moveToThread(&serving);
            struct Stop {
                QThread& thread;
                ~Stop() {
                    QDBusConnection::disconnectFromBus("bench-server");
                    thread.quit();
                    thread.wait();
                }
            } stop{serving};
            QDBusConnection bus = QDBusConnection::connectToBus(
                QString::fromUtf8(std::getenv("DBUS_SESSION_BUS_ADDRESS")), "bench-server");
            if (!bus.isConnected() ||
                !bus.registerVirtualObject("/org/freedesktop/Notifications", &server) ||
                !bus.registerService("org.freedesktop.Notifications")) {
                return fail("the notification server could not take its name");
            }
            LogWatch watch("RINGTRAK.LOG");
            for (int i = -WARM_UP_CALLS; i < calls; ++i) {
                const int entry = int((long(i + WARM_UP_CALLS) * 7919) % PHONEBOOK_ENTRIES);
                const char eaz = char('0' + (i + WARM_UP_CALLS) % 10);
                const long long logBefore = fileSize("RINGTRAK.LOG");
                const size_t before = server.count();

                const std::string reply = lineRequest(ringRequest(entry, eaz));
                // By the reply the message is queued and the monitor not yet woken.
                const Clock::time_point queued = Clock::now();
                if (!watch.waitForSize(logBefore, LIMIT)) {
                    return fail("no call line after " + reply);
                }
                const Clock::time_point logged = Clock::now();
                Clock::time_point notified;
                if (!server.waitFor(callerOf(entry), before, notified)) {
                    return fail("no notification of the ring");
                }
                lineRequest("hangup " + reply.substr(3, 6));
                const Clock::time_point hungUp = Clock::now();
                Clock::time_point missed;
                if (!server.waitFor("Missed call", before, missed)) {
                    return fail("no \"Missed call\" after the hang-up");
                }
                if (i >= 0) {
                    ringToLine.push_back(micros(logged - queued));
                    ringToNotified.push_back(micros(notified - queued));
                    hangupToMissed.push_back(micros(missed - hungUp));
                }
            }
            return true;
        });
    stopBus();
    if (rc != 0 || ringToLine.empty()) {
        return 1;
    }

    const Figures line = figures(ringToLine);
    const Figures ringing = figures(ringToNotified);
    const Figures missed = figures(hangupToMissed);
    std::printf("calls: %d, phone book entries: %d; the log watched by a sleeping thread\n", calls,
                PHONEBOOK_ENTRIES);
    report("ring to call line, median", line.median, "us", "for comparison");
    report("ring to call line, 99th percentile", line.p99, "us", "for comparison");
    // A notification crosses the GUI thread's queue, the bus daemon and a
    // second process, where the call line only wakes the monitor: a few
    // wake-ups more. A person takes anything within a tenth of a second as
    // at once; the server still has to draw it, so the program and the bus
    // take at most a twentieth of that, and a fifth of it on a bad call.
    reportAtMost("ring to ringing notification at the server, median", ringing.median, "us",
                 "at most 5 ms", 5000);
    reportAtMost("ring to ringing notification at the server, 99th percentile", ringing.p99, "us",
                 "at most 20 ms", 20000);
    reportAtMost("hang-up to \"Missed call\" at the server, median", missed.median, "us",
                 "at most 5 ms", 5000);
    reportAtMost("hang-up to \"Missed call\" at the server, 99th percentile", missed.p99, "us",
                 "at most 20 ms", 20000);
    report("ratio of the medians, missed call to call line", missed.median / line.median, "",
           "for comparison");
    return targetsMet() ? 0 : 1;
}
