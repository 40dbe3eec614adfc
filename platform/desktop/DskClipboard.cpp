// The clipboard, over the session's own through Qt. Qt's clipboard belongs to
// the thread that runs the windowing session; calls from any other thread
// are refused rather than marshalled, since the program copies only from its
// dialogs.
#include "platform/desktop/Desktop.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QThread>

#include <cstring>

namespace {

QClipboard* sessionClipboard() {
    QGuiApplication* session = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!session || QThread::currentThread() != session->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

APIRET DskSetClipboardText(PCSZ text) {
    QClipboard* clipboard = sessionClipboard();
    if (!clipboard)
        return DSK_NO_CLIPBOARD;
    if (!text)
        clipboard->clear();
    else
        clipboard->setText(QString::fromUtf8(text));
    return NO_ERROR;
}

APIRET DskQueryClipboardText(ULONG cbBuffer, PSZ buffer) {
    if (!buffer || cbBuffer == 0)
        return DSK_BUFFER_SMALL;
    buffer[0] = '\0';
    QClipboard* clipboard = sessionClipboard();
    if (!clipboard)
        return DSK_NO_CLIPBOARD;
    const QByteArray text = clipboard->text().toUtf8();
    if (static_cast<ULONG>(text.size()) >= cbBuffer)
        return DSK_BUFFER_SMALL;
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()) + 1);
    return NO_ERROR;
}
