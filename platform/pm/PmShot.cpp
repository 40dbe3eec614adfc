// Pictures of windows, and the parts of the test seam that reach widgets.

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmTestSeam.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStyle>

namespace pm {
namespace {

// Under the offscreen platform no window manager draws a title bar, so the
// picture gets a plain one of its own for windows that have one.
QImage decorate(const QImage& content, const WindowRecord& rec) {
    bool titled = rec.frameFlags & FCF_TITLEBAR;
    bool bordered = rec.frameFlags & (FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER | FCF_SIZEBORDER);
    if (!bordered)
        return content;
    QFont font = QApplication::font();
    font.setBold(true);
    QFontMetrics fm(font);
    const int border = 2;
    const int title = titled ? fm.height() + 8 : 0;
    QImage out(content.width() + 2 * border, content.height() + title + 2 * border,
               QImage::Format_ARGB32);
    QPalette pal = QApplication::palette();
    out.fill(pal.color(QPalette::Dark));
    QPainter p(&out);
    if (titled) {
        QRect bar(border, border, content.width(), title);
        p.fillRect(bar, pal.color(QPalette::Highlight));
        p.setFont(font);
        p.setPen(pal.color(QPalette::HighlightedText));
        QString text = fromLocal(rec.text.c_str());
        p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text, Qt::ElideRight, bar.width() - 40));
        if (rec.frameFlags & FCF_SYSMENU) {
            int s = title - 10;
            QRect box(bar.right() - s - 4, bar.top() + 5, s, s);
            p.setPen(QPen(pal.color(QPalette::HighlightedText), 2));
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
        }
    }
    p.drawImage(border, border + title, content);
    return out;
}

} // namespace
} // namespace pm

using namespace pm;

namespace pm {
namespace {

// The picture of a frame or dialog, made on the GUI thread; null when the
// window has nothing on screen.
QImage picture(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec || !rec->widget)
        return QImage();
    QImage out;
    runOnGui([rec, &out] {
        QWidget* w = rec->widget.data();
        if (!w)
            return MRESULT(FALSE);
        w->ensurePolished();
        QImage content = w->grab().toImage();
        if (content.isNull())
            return MRESULT(FALSE);
        out = w->isWindow() ? decorate(content, *rec) : content;
        return MRESULT(TRUE);
    });
    return out;
}

} // namespace
} // namespace pm

BOOL WinShotToPng(HWND hwndFrameOrDialog, PCSZ pszPath) {
    if (!pszPath) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    QImage image = picture(hwndFrameOrDialog);
    return !image.isNull() && image.save(QString::fromLocal8Bit(pszPath), "PNG");
}

BOOL PmSeamShotPng(HWND hwndFrameOrDialog, std::string& png) {
    QImage image = picture(hwndFrameOrDialog);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return FALSE;
    png.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return TRUE;
}

QWidget* PmSeamWidget(HWND hwnd) {
    return widgetOf(hwnd);
}

HWND PmSeamWindowFromWidget(const QWidget* widget) {
    return hwndFromWidget(widget);
}
