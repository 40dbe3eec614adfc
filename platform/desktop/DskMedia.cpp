// Media players over MPRIS on the session bus. Each player is asked its
// state and paused by its unique bus name, so that a player that went and
// came back under the same well-known name counts as another one: it was
// not paused by us.
//
// The calls are made blocking, with a short limit, from the caller's
// thread: the asks go out to every player at once and are waited for
// together, so one player that hangs costs one limit, not one each.

#include "platform/desktop/DskMedia.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStringList>

#include <memory>
#include <vector>

struct DSKPAUSED {
    // Unique bus names.
    QStringList players;
};

namespace {

constexpr const char* PREFIX = "org.mpris.MediaPlayer2.";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr int LIMIT_MS = 1000;

struct Status {
    QString player; // the unique name that answered
    QString status; // "Playing", "Paused", "Stopped"; empty when it did not answer
};

// The playback status of each player named, asked all at once.
std::vector<Status> statusOf(QDBusConnection& bus, const QStringList& names) {
    std::vector<QDBusPendingCall> asked;
    for (const QString& name : names) {
        QDBusMessage get = QDBusMessage::createMethodCall(name, PATH, PROPERTIES, "Get");
        get << QString(PLAYER) << QString("PlaybackStatus");
        asked.push_back(bus.asyncCall(get, LIMIT_MS));
    }
    std::vector<Status> out;
    for (QDBusPendingCall& call : asked) {
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        Status status;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            status.player = reply.service();
            status.status = reply.arguments().first().value<QDBusVariant>().variant().toString();
        }
        out.push_back(status);
    }
    return out;
}

// Sends method to each player and waits for the answers; the count of those
// that took it.
ULONG tell(QDBusConnection& bus, const QStringList& players, const char* method) {
    std::vector<QDBusPendingCall> told;
    for (const QString& player : players) {
        told.push_back(
            bus.asyncCall(QDBusMessage::createMethodCall(player, PATH, PLAYER, method), LIMIT_MS));
    }
    ULONG took = 0;
    for (QDBusPendingCall& call : told) {
        call.waitForFinished();
        took += call.isError() ? 0 : 1;
    }
    return took;
}

} // namespace

APIRET DskPausePlayers(HDSKPAUSED* phPaused, ULONG* pcPaused) {
    if (pcPaused) {
        *pcPaused = 0;
    }
    if (!phPaused) {
        return ERROR_INVALID_PARAMETER;
    }
    *phPaused = nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return DSK_NO_BUS;
    }
    QStringList names;
    QDBusMessage list = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
    const QDBusMessage reply = bus.call(list, QDBus::Block, LIMIT_MS);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        for (const QString& name : reply.arguments().first().toStringList()) {
            if (name.startsWith(PREFIX)) {
                names << name;
            }
        }
    }
    QStringList playing;
    for (const Status& status : statusOf(bus, names)) {
        // A player that owns two names is paused once.
        if (status.status == "Playing" && !playing.contains(status.player)) {
            playing << status.player;
        }
    }
    auto* paused = new DSKPAUSED;
    // Only those that took the pause are ours to resume.
    std::vector<QDBusPendingCall> told;
    for (const QString& player : playing) {
        told.push_back(
            bus.asyncCall(QDBusMessage::createMethodCall(player, PATH, PLAYER, "Pause"), LIMIT_MS));
    }
    for (size_t i = 0; i < told.size(); ++i) {
        told[i].waitForFinished();
        if (!told[i].isError()) {
            paused->players << playing[static_cast<qsizetype>(i)];
        }
    }
    if (pcPaused) {
        *pcPaused = static_cast<ULONG>(paused->players.size());
    }
    *phPaused = paused;
    return NO_ERROR;
}

APIRET DskResumePlayers(HDSKPAUSED hPaused, ULONG* pcResumed) {
    if (pcResumed) {
        *pcResumed = 0;
    }
    if (!hPaused) {
        return NO_ERROR;
    }
    const std::unique_ptr<DSKPAUSED> owned(hPaused);
    if (owned->players.isEmpty()) {
        return NO_ERROR;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return DSK_NO_BUS;
    }
    QStringList stillPaused;
    for (const Status& status : statusOf(bus, owned->players)) {
        if (status.status == "Paused") {
            stillPaused << status.player;
        }
    }
    const ULONG resumed = tell(bus, stillPaused, "Play");
    if (pcResumed) {
        *pcResumed = resumed;
    }
    return NO_ERROR;
}
