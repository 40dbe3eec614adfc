// Sounds: through the notification server where it plays them (the sound
// hints of a notification), else through libcanberra, which finds a theme's
// event in the desktop's sound theme and plays it on the sound server or
// the sound device.
//
// libcanberra runs in a child process of each sound's own: without a sound
// device its ALSA driver was seen to damage the heap after some hundred
// plays, which in the program's process ends the program. A child that
// hangs (a sound server that does not answer) is ended after a limit.

#include "platform/desktop/DskMedia.h"
#include "platform/desktop/DskSoundHints.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <canberra.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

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

constexpr int SOUND_LIMIT_S = 30;

void finished(ca_context*, uint32_t, int error, void* pipeFd) {
    const char result = error == CA_SUCCESS ? 0 : 1;
    [[maybe_unused]] const ssize_t n = write(*static_cast<int*>(pipeFd), &result, 1);
}

// The child's part: plays the sound and waits for its end; the exit status
// says whether it played.
[[noreturn]] void playInChild(const std::string& eventId, const std::string& file) {
    alarm(SOUND_LIMIT_S);
    int done[2];
    ca_context* context = nullptr;
    if (pipe(done) != 0 || ca_context_create(&context) != CA_SUCCESS) {
        _exit(1);
    }
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "RingTrak", nullptr);
    ca_proplist* props = nullptr;
    ca_proplist_create(&props);
    if (!file.empty()) {
        ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, file.c_str());
    } else {
        ca_proplist_sets(props, CA_PROP_EVENT_ID, eventId.c_str());
    }
    ca_proplist_sets(props, CA_PROP_MEDIA_ROLE, "event");
    if (ca_context_play_full(context, 0, props, finished, &done[1]) != CA_SUCCESS) {
        _exit(1);
    }
    char result = 1;
    while (read(done[0], &result, 1) < 0 && errno == EINTR) {
    }
    _exit(result == 0 ? 0 : 1);
}

} // namespace

APIRET DskPlaySound(PCSZ eventId, PCSZ file) {
    // Copied before the fork: the child touches nothing of the caller's.
    const std::string event = eventId ? eventId : "";
    const std::string path = file ? file : "";
    std::lock_guard guard(soundLock);
    const pid_t child = fork();
    if (child < 0) {
        return DSK_NO_SOUND;
    }
    if (child == 0) {
        playInChild(event, path);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SOUND_LIMIT_S + 2);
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
