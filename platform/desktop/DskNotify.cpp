// Desktop notifications over the session bus (org.freedesktop.Notifications).
//
// One object on the GUI thread talks to the server; every other thread only
// queues work for it, so a caller never waits for the bus. The server's
// answer (the notification's id) is taken when it comes; an action on the
// notification comes back as the ActionInvoked signal with that id.

#include "platform/desktop/Desktop.h"
#include "platform/desktop/DskSoundHints.h"
#include "platform/pm/PmWin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// Clicking the notification itself, and the button of the named action: both
// mean the one thing the notification offers.
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* NAMED_ACTION = "act";
// A server that never says a notification was closed must not make the tags
// of old ones pile up.
constexpr size_t MOST_TAGS = 64;

QString text(PCSZ s) {
    return s ? QString::fromUtf8(s) : QString();
}

bool onGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier(const QString& appName, HWND hwnd, ULONG msg)
        : QObject(QCoreApplication::instance()), appName(appName), hwnd(hwnd), msg(msg) {}

    void setTarget(const QString& name, HWND window, ULONG message) {
        appName = name;
        hwnd = window;
        msg = message;
    }

    void send(const QString& summary, const QString& body, const QString& category,
              const QString& actionLabel, const std::string& tag) {
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
        QStringList actions;
        if (!actionLabel.isEmpty() && !tag.empty()) {
            actions << DEFAULT_ACTION << actionLabel << NAMED_ACTION << actionLabel;
        }
        QVariantMap hints;
        if (!category.isEmpty()) {
            hints.insert("category", category);
        }
        // Normal urgency: a call is worth a look, not an interruption that stays.
        hints.insert("urgency", QVariant::fromValue<uchar>(1));
        dskAddSoundHints(category, hints);
        call << appName << uint(0) << QString() << summary << body << actions << hints << int(-1);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        if (tag.empty()) {
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, tag](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<uint> reply = *w;
                    if (!reply.isError()) {
                        remember(reply.value(), tag);
                    }
                    w->deleteLater();
                });
    }

public slots:
    void actionInvoked(uint id, const QString& key) {
        auto it = tags.find(id);
        if (it == tags.end() || (key != DEFAULT_ACTION && key != NAMED_ACTION)) {
            return;
        }
        const std::string& tag = it->second;
        char* copy = new char[tag.size() + 1];
        std::memcpy(copy, tag.c_str(), tag.size() + 1);
        if (!WinPostMsg(hwnd, msg, MPFROMP(copy), 0)) {
            delete[] copy;
        }
    }

    void closed(uint id, uint) { tags.erase(id); }

private:
    void remember(uint id, const std::string& tag) {
        if (tags.emplace(id, tag).second) {
            order.push_back(id);
        }
        while (order.size() > MOST_TAGS) {
            tags.erase(order.front());
            order.pop_front();
        }
    }

    QString appName;
    HWND hwnd;
    ULONG msg;
    std::map<uint, std::string> tags;
    std::deque<uint> order;
};

// Set once on the GUI thread; read by any thread to queue work. The object
// goes with the application object, which QPointer notices.
std::atomic<Notifier*> started{nullptr};
QPointer<Notifier> alive;

} // namespace

APIRET DskStartNotifications(PCSZ appName, HWND hwnd, ULONG msg) {
    if (!onGuiThread()) {
        return DSK_WRONG_THREAD;
    }
    if (Notifier* notifier = alive.data()) {
        notifier->setTarget(text(appName), hwnd, msg);
        return NO_ERROR;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return DSK_NO_BUS;
    }
    auto* notifier = new Notifier(text(appName), hwnd, msg);
    bus.connect(SERVICE, PATH, INTERFACE, "ActionInvoked", notifier,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(SERVICE, PATH, INTERFACE, "NotificationClosed", notifier, SLOT(closed(uint, uint)));
    alive = notifier;
    started = notifier;

    QDBusConnectionInterface* names = bus.interface();
    if (names && (names->isServiceRegistered(SERVICE).value() ||
                  names->activatableServiceNames().value().contains(SERVICE))) {
        return NO_ERROR;
    }
    return DSK_NO_NOTIFIER;
}

APIRET DskNotify(const DSKNOTIFICATION* notification) {
    Notifier* notifier = started.load();
    if (!notifier) {
        return DSK_NOT_STARTED;
    }
    if (!notification || !notification->summary) {
        return ERROR_INVALID_PARAMETER;
    }
    QString summary = text(notification->summary);
    QString body = text(notification->body);
    QString category = text(notification->category);
    QString label = text(notification->actionLabel);
    std::string tag = notification->tag ? notification->tag : "";
    // Queued even on the GUI thread: the caller is in the middle of its work.
    QMetaObject::invokeMethod(
        notifier,
        [=] {
            if (Notifier* n = alive.data()) {
                n->send(summary, body, category, label, tag);
            }
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

#include "DskNotify.moc"
