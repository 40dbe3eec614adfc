// Sounds: through the notification server where it plays them (the sound
// hints of a notification), else through libcanberra, which finds a theme's
// event in the desktop's sound theme and plays it on the sound server or
// the sound device.

#include "platform/desktop/DskMedia.h"
#include "platform/desktop/DskSoundHints.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <canberra.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr int LIMIT_MS = 1000;

std::mutex hintsLock;
// By category: the event id and the file.
std::map<QString, std::pair<QString, QString>> hintsOf;

std::mutex soundLock;
ca_context* context = nullptr;

QString text(PCSZ s) {
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

void dskAddSoundHints(const QString& category, QVariantMap& hints) {
    std::lock_guard guard(hintsLock);
    const auto found = hintsOf.find(category);
    if (found == hintsOf.end()) {
        return;
    }
    if (!found->second.second.isEmpty()) {
        hints.insert("sound-file", found->second.second);
    } else {
        hints.insert("sound-name", found->second.first);
    }
}

APIRET DskSetNotificationSound(PCSZ category, PCSZ eventId, PCSZ file) {
    const QString name = text(eventId);
    const QString path = text(file);
    std::lock_guard guard(hintsLock);
    if (name.isEmpty() && path.isEmpty()) {
        hintsOf.erase(text(category));
    } else {
        hintsOf[text(category)] = {name, path};
    }
    return NO_ERROR;
}

BOOL DskNotifierPlaysSound() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return FALSE;
    }
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "GetCapabilities"),
                 QDBus::Block, LIMIT_MS);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toStringList().contains("sound");
}

APIRET DskPlaySound(PCSZ eventId, PCSZ file) {
    std::lock_guard guard(soundLock);
    if (!context) {
        if (ca_context_create(&context) != CA_SUCCESS) {
            context = nullptr;
            return DSK_NO_SOUND;
        }
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "RingTrak", nullptr);
    }
    int result;
    if (file && *file) {
        result = ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, file, CA_PROP_MEDIA_ROLE,
                                 "event", nullptr);
    } else {
        result = ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId ? eventId : "",
                                 CA_PROP_MEDIA_ROLE, "event", nullptr);
    }
    return result == CA_SUCCESS ? NO_ERROR : DSK_NO_SOUND;
}
