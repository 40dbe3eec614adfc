// Handing a link or a command to the desktop: a tel: link to whatever the
// desktop dials with, a program the user named to the system to start.
// Neither ever goes through a shell, so a caller's number cannot become a
// command.
#include "platform/desktop/Desktop.h"
#include "platform/pm/PmWin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <cstring>

namespace {

// xdg-open's exit code when nothing on the desktop opens what it was given.
constexpr int NO_METHOD = 3;

void postFailure(HWND hwnd, ULONG msg, const QByteArray& uri) {
    if (!hwnd) {
        return;
    }
    char* copy = new char[size_t(uri.size()) + 1];
    std::memcpy(copy, uri.constData(), size_t(uri.size()) + 1);
    if (!WinPostMsg(hwnd, msg, MPFROMP(copy), 0)) {
        delete[] copy;
    }
}

} // namespace

APIRET DskOpenUri(PCSZ uri, HWND hwnd, ULONG msg) {
    if (!uri || !*uri) {
        return ERROR_INVALID_PARAMETER;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        return DSK_WRONG_THREAD;
    }
    const QByteArray bytes(uri);
    const QUrl url(QString::fromUtf8(bytes), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return ERROR_INVALID_PARAMETER;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        return DSK_NO_HANDLER;
    }
    // The opener stays until the handler it started has ended (a dialer may
    // run for the whole call); only its answer that it found none is news.
    auto* process = new QProcess(app);
    process->setProgram(opener);
    process->setArguments({QString::fromUtf8(bytes)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, hwnd, msg, bytes](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == NO_METHOD) {
                             postFailure(hwnd, msg, bytes);
                         }
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, hwnd, msg, bytes](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             postFailure(hwnd, msg, bytes);
                             process->deleteLater();
                         }
                     });
    process->start();
    return NO_ERROR;
}

APIRET DskStartProgram(const PCSZ* argv) {
    if (!argv || !argv[0] || !*argv[0]) {
        return ERROR_INVALID_PARAMETER;
    }
    QStringList args;
    for (const PCSZ* arg = argv + 1; *arg; ++arg) {
        args << QString::fromUtf8(*arg);
    }
    // Detached: the program outlives the call, and nobody waits for it.
    return QProcess::startDetached(QString::fromUtf8(argv[0]), args) ? NO_ERROR : DSK_NO_PROGRAM;
}
