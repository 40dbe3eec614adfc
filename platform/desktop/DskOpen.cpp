// Handing a link or a command to the desktop: a tel: link to whatever the
// desktop dials with, a program the user named to the system to start.
// Neither ever goes through a shell, so a caller's number cannot become a
// command.
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUrl>

APIRET DskOpenUri(PCSZ uri) {
    if (!uri || !*uri) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        return DSK_WRONG_THREAD;
    }
    const QString text = QString::fromUtf8(uri);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return ERROR_INVALID_PARAMETER;
    }
    if (QDesktopServices::openUrl(url)) {
        return NO_ERROR;
    }
    // A windowing platform without the desktop's services (offscreen, a
    // bare X server) still has the freedesktop tool that asks for the
    // scheme's handler.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {text}) ? NO_ERROR : DSK_NO_HANDLER;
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
