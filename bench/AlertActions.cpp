/*
 * Prepares a private D-Bus session bus, a media player on it and a settings file before the
 * program under measurement starts. start() works in that order, stops at the first step that
 * fails and returns the reason. playerStatus() uses the bus and the player, so it needs a start()
 * that succeeded. Both live until this object is destroyed.
 */
#include "bench/AlertActions.h"

#include "lib/profile/OProfile.h"
#include "settings/AlertSettings.h"
#include "settings/FilePlaces.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/MediaPlayers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bench {

namespace {
constexpr const char* WATCH = "bench-watch";
} // namespace

// Defined here, like the destructor, because unique_ptr needs the full types that the header only
// forward-declares.
AlertActions::AlertActions() = default;

// The player was built on the session's bus, so it goes before the session does.
AlertActions::~AlertActions() {
    player.reset();
    session.reset();
}

std::string AlertActions::start(bool players, bool sound, bool command) {
    const char* home = std::getenv("HOME");
    if (!home) {
        return "no HOME";
    }
    if (const std::string why = MediaPlayer::missing(); !why.empty()) {
        return why;
    }
    const std::string dir = std::string(home) + "/desktop";
    session = std::make_unique<DesktopSession>(dir, false);
    if (!session->ok()) {
        return "no private session bus: " + session->whyNot();
    }
    player = std::make_unique<MediaPlayer>(*session, dir);
    if (!player->ok()) {
        return "mpv did not come up on the private bus";
    }
    // The program runs in this same process, so the variable has to be set before it makes its
    // first bus connection.
    setenv("DBUS_SESSION_BUS_ADDRESS", session->busAddress().c_str(), 1);

    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const FilePlaces places(program.c_str());
    OProfile settings;
    if (!places.settingsFile().getText() ||
        (std::filesystem::create_directories(
             std::filesystem::path(places.settingsFile().getText()).parent_path()),
         !settings.open(places.settingsFile().getText()))) {
        return "the settings file could not be written";
    }
    AlertSettings::Alerts alerts;
    alerts.pauseMedia = players;
    alerts.sound = sound ? AlertSettings::Alerts::SOUND_THEME : AlertSettings::Alerts::SOUND_OFF;
    alerts.command = command ? "/bin/true" : "";
    if (!AlertSettings::store(&settings, alerts)) {
        return "the settings file could not be written";
    }
    return "";
}

std::string AlertActions::playerStatus() {
    // Connects by explicit address under a name of its own, which keeps this connection apart from
    // the program's.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(session->busAddress()), WATCH);
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromStdString(player->name()),
                                                      "/org/mpris/MediaPlayer2",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.mpris.MediaPlayer2.Player") << QString("PlaybackStatus");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return "";
    }
    // Properties.Get wraps its result in a variant, which is unpacked before the text can be read.
    return reply.arguments().first().value<QDBusVariant>().variant().toString().toStdString();
}

} // namespace bench
