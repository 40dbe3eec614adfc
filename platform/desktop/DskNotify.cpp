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
#include <QGuiApplication>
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
#include <utility>
#include <vector>

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// Clicking the notification itself, and the button of the named action: both
// mean the one thing the notification offers. The further buttons are
// "act1", "act2", ...
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* NAMED_ACTION = "act";
// A server that never says a notification was closed must not make the tags
// of old ones pile up, nor a program that runs for months its keys.
constexpr size_t MOST_TAGS = 64;
constexpr size_t MOST_KEYS = 256;

QString text(PCSZ s) {
    return s ? QString::fromUtf8(s) : QString();
}

bool onGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A notification as queued: its texts copied, for the GUI thread to send.
struct Note {
    QString summary, body, category;
    // The action keys as sent, with the label and tag of each.
    QStringList actions;
    std::map<QString, std::string> tags;
    std::vector<std::pair<QString, QString>> hints;
    ULONG key = 0;
    int expire = -1;
};

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier(const QString& appName, HWND hwnd, ULONG msg, const QString& icon)
        : QObject(QCoreApplication::instance()), appName(appName), icon(icon), hwnd(hwnd),
          msg(msg) {}

    void setTarget(const QString& name, HWND window, ULONG message, const QString& iconName) {
        appName = name;
        hwnd = window;
        msg = message;
        icon = iconName;
    }

    void send(Note note) {
        uint replaces = 0;
        if (note.key) {
            Keyed& state = keyOf(note.key);
            // The server names the one to replace only in its answer: a
            // replacement waits for it, and only the latest one is kept.
            if (state.waiting) {
                state.next = std::make_unique<Note>(std::move(note));
                state.withdraw = false;
                return;
            }
            replaces = state.id;
            state.waiting = true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
        QVariantMap hints;
        if (!note.category.isEmpty()) {
            hints.insert("category", note.category);
        }
        // Normal urgency: a call is worth a look, not an interruption that stays.
        hints.insert("urgency", QVariant::fromValue<uchar>(1));
        if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty()) {
            hints.insert("desktop-entry", entry);
        }
        // The call's sound comes with its first notification; one that
        // replaces it must not ring again.
        if (replaces == 0) {
            dskAddSoundHints(note.category, hints);
        } else {
            hints.insert("suppress-sound", true);
        }
        for (const auto& [name, value] : note.hints) {
            hints.insert(name, value);
        }
        const QString iconName = icon.isEmpty() ? QGuiApplication::desktopFileName() : icon;
        call << appName << replaces << iconName << note.summary << note.body << note.actions
             << hints << int(note.expire);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        if (note.tags.empty() && !note.key) {
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, key = note.key, tags = std::move(note.tags)](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<uint> reply = *w;
                    w->deleteLater();
                    const uint id = reply.isError() ? 0 : reply.value();
                    if (id) {
                        remember(id, tags);
                    }
                    if (key) {
                        shown(key, id);
                    }
                });
    }

    void withdraw(ULONG key) {
        auto found = keyed.find(key);
        if (found == keyed.end()) {
            return;
        }
        if (found->second.waiting) {
            found->second.next.reset();
            found->second.withdraw = true;
            return;
        }
        close(found->second.id);
        forget(key);
    }

public slots:
    void actionInvoked(uint id, const QString& key) {
        auto it = tags.find(id);
        if (it == tags.end()) {
            return;
        }
        auto action = it->second.find(key);
        if (action == it->second.end()) {
            return;
        }
        const std::string& tag = action->second;
        char* copy = new char[tag.size() + 1];
        std::memcpy(copy, tag.c_str(), tag.size() + 1);
        if (!WinPostMsg(hwnd, msg, MPFROMP(copy), 0)) {
            delete[] copy;
        }
    }

    void closed(uint id, uint) {
        tags.erase(id);
        // A replacement of one the user closed is a new notification.
        for (auto& [key, state] : keyed) {
            if (state.id == id) {
                state.id = 0;
            }
        }
    }

private:
    struct Keyed {
        uint id = 0;
        bool waiting = false;
        bool withdraw = false;
        std::unique_ptr<Note> next;
    };

    Keyed& keyOf(ULONG key) {
        auto [it, made] = keyed.try_emplace(key);
        if (made) {
            keyOrder.push_back(key);
            // The oldest keys go first; one that waits for its answer stays.
            for (size_t i = 0; keyed.size() > MOST_KEYS && i < keyOrder.size();) {
                const ULONG old = keyOrder[i];
                if (old != key && !keyed[old].waiting) {
                    forget(old);
                } else {
                    ++i;
                }
            }
        }
        return keyed[key];
    }

    void forget(ULONG key) {
        keyed.erase(key);
        std::erase(keyOrder, key);
    }

    void shown(ULONG key, uint id) {
        auto found = keyed.find(key);
        if (found == keyed.end()) {
            return;
        }
        Keyed& state = found->second;
        state.waiting = false;
        state.id = id;
        if (state.withdraw) {
            close(id);
            forget(key);
        } else if (state.next) {
            std::unique_ptr<Note> next = std::move(state.next);
            send(std::move(*next));
        }
    }

    void close(uint id) {
        if (!id) {
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "CloseNotification");
        call << id;
        QDBusConnection::sessionBus().asyncCall(call);
        tags.erase(id);
    }

    void remember(uint id, const std::map<QString, std::string>& actions) {
        // A notification replaced in place keeps its id and takes the new
        // actions.
        if (auto [it, made] = tags.insert_or_assign(id, actions); made) {
            order.push_back(id);
        }
        while (order.size() > MOST_TAGS) {
            tags.erase(order.front());
            order.pop_front();
        }
    }

    QString appName;
    QString icon;
    HWND hwnd;
    ULONG msg;
    std::map<uint, std::map<QString, std::string>> tags;
    std::deque<uint> order;
    std::map<ULONG, Keyed> keyed;
    std::vector<ULONG> keyOrder;
};

// Set once on the GUI thread; read by any thread to queue work. The object
// goes with the application object, which QPointer notices.
std::atomic<Notifier*> started{nullptr};
QPointer<Notifier> alive;

template <typename F> APIRET queue(F fn) {
    Notifier* notifier = started.load();
    if (!notifier) {
        return DSK_NOT_STARTED;
    }
    // Queued even on the GUI thread: the caller is in the middle of its work.
    QMetaObject::invokeMethod(
        notifier,
        [fn = std::move(fn)]() mutable {
            if (Notifier* n = alive.data()) {
                fn(*n);
            }
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

} // namespace

APIRET DskStartNotifications(PCSZ appName, HWND hwnd, ULONG msg, PCSZ iconName) {
    if (!onGuiThread()) {
        return DSK_WRONG_THREAD;
    }
    if (Notifier* notifier = alive.data()) {
        notifier->setTarget(text(appName), hwnd, msg, text(iconName));
        return NO_ERROR;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return DSK_NO_BUS;
    }
    auto* notifier = new Notifier(text(appName), hwnd, msg, text(iconName));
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
    if (!started.load()) {
        return DSK_NOT_STARTED;
    }
    if (!notification || !notification->summary ||
        (notification->cActions && !notification->actions) ||
        (notification->cHints && !notification->hints)) {
        return ERROR_INVALID_PARAMETER;
    }
    Note note;
    note.summary = text(notification->summary);
    note.body = text(notification->body);
    note.category = text(notification->category);
    note.key = notification->key;
    note.expire = notification->expireMs < 0 ? -1 : int(notification->expireMs);
    const QString label = text(notification->actionLabel);
    if (!label.isEmpty() && notification->tag && *notification->tag) {
        note.actions << DEFAULT_ACTION << label << NAMED_ACTION << label;
        note.tags[DEFAULT_ACTION] = notification->tag;
        note.tags[NAMED_ACTION] = notification->tag;
    }
    for (ULONG i = 0; i < notification->cActions; ++i) {
        const DSKACTION& action = notification->actions[i];
        if (!action.label || !*action.label || !action.tag || !*action.tag) {
            continue;
        }
        const QString key = QString::fromLatin1(NAMED_ACTION) + QString::number(i + 1);
        note.actions << key << text(action.label);
        note.tags[key] = action.tag;
    }
    for (ULONG i = 0; i < notification->cHints; ++i) {
        const DSKHINT& hint = notification->hints[i];
        if (hint.name && *hint.name && hint.value) {
            note.hints.emplace_back(text(hint.name), text(hint.value));
        }
    }
    return queue([note = std::move(note)](Notifier& n) mutable { n.send(std::move(note)); });
}

APIRET DskWithdrawNotification(ULONG key) {
    if (!key) {
        return ERROR_INVALID_PARAMETER;
    }
    return queue([key](Notifier& n) { n.withdraw(key); });
}

#include "DskNotify.moc"
