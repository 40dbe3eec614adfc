// SIGTERM, SIGINT and SIGHUP as WM_QUIT on the GUI thread's queue, so that
// the program ends in its normal order; and Qt's own messages, of which
// those that tell a user nothing are dropped.

#include "platform/pm/PmInternal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pm {

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: fontconfig, under Qt's font database, keeps caches for the
// life of the process and never frees them; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Warnings that tell a user nothing to act on, and would bury what does.
// Platforms without a window stack (the offscreen one of tests and pictures)
// answer every raise with one; raising is still counted by Qt's events.
// Without XDG_RUNTIME_DIR Qt makes a private runtime folder of its own, which
// serves as well.
bool saysNothing(const QString& text) {
    return text == QLatin1String("This plugin does not support raise()") ||
           text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && saysNothing(text))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, text);
    else
        qt_message_output(type, context, text);
}

} // namespace

void installQtMessageFilter() {
    previousMessageHandler = qInstallMessageHandler(filterQtMessages);
}

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    char c = 1;
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
}
} // namespace

void installSignalHandlers(QObject* owner) {
    if (signalPipe[0] >= 0)
        return;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char buf[64];
        while (read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        Core& core = Core::get();
        if (core.gui) {
            QMSG m{};
            m.msg = WM_QUIT;
            postTo(*core.gui, m);
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

} // namespace pm
