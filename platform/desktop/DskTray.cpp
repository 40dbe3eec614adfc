// The tray icon: Qt's system tray, which speaks StatusNotifierItem to the
// desktops that have a watcher and falls back to the old X11 tray.
//
// The icon lives on the GUI thread; other threads only queue a new state for
// it. Clicks and menu requests go to the program's window as posted
// messages, so the program's own pop-up menu is the icon's menu.

#include "platform/desktop/Desktop.h"
#include "platform/dos/Dos.h"
#include "platform/pm/PmResources.h"
#include "platform/pm/PmWin.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

constexpr int ICON_SIZE = 64;

QString text(PCSZ s) {
    return s ? QString::fromUtf8(s) : QString();
}

bool onGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

QPixmap iconOf(HMODULE hmod, ULONG id) {
    PVOID data = nullptr;
    QPixmap pixmap;
    if (DosGetResource(hmod, RT_POINTER, id, &data) == NO_ERROR && data) {
        const auto* icon = static_cast<const IconResource*>(data);
        if (icon->magic == PM_ICON_MAGIC && icon->data) {
            if (icon->format == PM_ICON_XPM) {
                pixmap = QPixmap(static_cast<const char* const*>(icon->data));
            } else if (icon->format == PM_ICON_PNG) {
                pixmap.loadFromData(static_cast<const uchar*>(icon->data), icon->cbData, "PNG");
            }
        }
        static_cast<void>(DosFreeResource(data));
    }
    if (pixmap.isNull()) {
        // Never an empty icon: a tray shows nothing for one, and the window
        // hidden into it could not be got back.
        pixmap = QPixmap(ICON_SIZE, ICON_SIZE);
        pixmap.fill(Qt::darkBlue);
    }
    return pixmap.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The icon with the count in a red disc at its lower right, as trays show
// unread counts; "99+" beyond.
QPixmap withCount(const QPixmap& base, ULONG count) {
    if (count == 0) {
        return base;
    }
    QPixmap pixmap = base;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = pixmap.width() * 5 / 8;
    const QRect disc(pixmap.width() - size, pixmap.height() - size, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0x20, 0x20));
    painter.drawEllipse(disc);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(count > 99 ? size * 2 / 5 : size * 3 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter,
                     count > 99 ? QStringLiteral("99+") : QString::number(count));
    return pixmap;
}

// The icon itself is made only once a tray exists: Qt's icon without one
// would watch for a tray of the wrong kind and complain about it.
class Tray : public QObject {
public:
    Tray(const QPixmap& base, const QString& title, HWND hwnd, ULONG msg)
        : QObject(QCoreApplication::instance()), base(base), tooltip(title), hwnd(hwnd), msg(msg) {}

    // Makes and shows the icon once a tray is there; TRUE when it is shown.
    bool showIfTray() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            return false;
        }
        if (!icon) {
            icon = std::make_unique<QSystemTrayIcon>(QIcon(withCount(base, count)));
            icon->setToolTip(tooltip);
            const HWND target = hwnd;
            const ULONG message = msg;
            connect(icon.get(), &QSystemTrayIcon::activated, this,
                    [target, message](QSystemTrayIcon::ActivationReason reason) {
                        const ULONG what =
                            reason == QSystemTrayIcon::Context ? DSK_TRAY_MENU : DSK_TRAY_CLICK;
                        WinPostMsg(target, message, MPFROMLONG(what), 0);
                    });
            icon->show();
        }
        return true;
    }

    void setState(const QString& newTooltip, ULONG newCount) {
        if (icon && newCount != count) {
            icon->setIcon(QIcon(withCount(base, newCount)));
        }
        if (icon && newTooltip != tooltip) {
            icon->setToolTip(newTooltip);
        }
        count = newCount;
        tooltip = newTooltip;
    }

private:
    QPixmap base;
    QString tooltip;
    ULONG count = 0;
    HWND hwnd;
    ULONG msg;
    std::unique_ptr<QSystemTrayIcon> icon;
};

std::atomic<Tray*> started{nullptr};
QPointer<Tray> alive;

} // namespace

APIRET DskStartTray(HMODULE hmod, ULONG idIcon, PCSZ title, HWND hwnd, ULONG msg) {
    if (!onGuiThread()) {
        return DSK_WRONG_THREAD;
    }
    if (!alive) {
        auto* tray = new Tray(iconOf(hmod, idIcon), text(title), hwnd, msg);
        alive = tray;
        started = tray;
    }
    return alive->showIfTray() ? NO_ERROR : DSK_NO_TRAY;
}

APIRET DskSetTrayState(PCSZ tooltip, ULONG count) {
    Tray* tray = started.load();
    if (!tray) {
        return DSK_NOT_STARTED;
    }
    QString tip = text(tooltip);
    QMetaObject::invokeMethod(
        tray,
        [tip, count] {
            if (Tray* t = alive.data()) {
                t->setState(tip, count);
            }
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

BOOL DskTrayShown() {
    return onGuiThread() && alive && alive->showIfTray();
}
