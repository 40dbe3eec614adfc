// Sounds: through the notification server where it plays them (the sound
// hints of a notification), else through libcanberra, which finds a theme's
// event in the desktop's sound theme and plays it on the sound server or
// the sound device.
//
// libcanberra runs in a process of each sound's own, play-sound (see
// PlaySound.cpp), found where the modules are (LIBPATH, the program's
// folder, the installed module folder): without a sound device its ALSA
// driver was seen to damage the heap after some hundred plays, which in the
// program's process ends the program. posix_spawn, not fork: a fork of the
// whole program would stall its other threads while it copies. A player
// that hangs is ended after a limit.

#include "platform/desktop/DskMedia.h"
#include "platform/desktop/DskSoundHints.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include "platform/dos/DosProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int LIMIT_MS = 1000;

std::mutex hintsLock;
// By category: the event id and the file.
std::map<QString, std::pair<QString, QString>> hintsOf;

// One sound at a time.
std::mutex soundLock;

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

namespace {

constexpr const char* PLAYER = "play-sound";
constexpr int SOUND_LIMIT_S = 32;

} // namespace

APIRET DskPlaySound(PCSZ eventId, PCSZ file) {
    const bool isFile = file && *file;
    std::string what = isFile ? file : (eventId ? eventId : "");
    std::string path = dosFindCompanion(PLAYER);
    if (path.empty() || what.empty()) {
        return DSK_NO_SOUND;
    }
    std::string option = isFile ? "--file" : "--event";
    char* argv[] = {path.data(), option.data(), what.data(), nullptr};
    std::lock_guard guard(soundLock);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The sound library's complaints (no device, no theme) are said once by
    // the caller instead, not at each ring.
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = -1;
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return DSK_NO_SOUND;
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SOUND_LIMIT_S);
    for (;;) {
        const pid_t gone = waitpid(child, &status, WNOHANG);
        if (gone == child) {
            break;
        }
        if (gone < 0 && errno != EINTR) {
            return DSK_NO_SOUND;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return DSK_NO_SOUND;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? NO_ERROR : DSK_NO_SOUND;
}
