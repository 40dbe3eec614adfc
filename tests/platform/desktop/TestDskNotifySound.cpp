// The sound of a ringing notification, against a notification server of the
// test's own: the hints ride on the category they were set for, and the
// server's "sound" capability is read from what it says it can do.
#include "platform/desktop/DskMedia.h"

#include "../pm/PmTestFixture.h"
#include "tests/support/DesktopSession.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace pmtest;

namespace {

// Runs a small notification service on a private session bus and drives the desktop notification
// calls against it from the same process. The service keeps the hints of each Notify call in order
// of arrival; the test sets a sound, sends a notification, waits for its entry and finally
// compares the entries by index. Capability questions come from a second thread while this one
// pumps, because the service answers here.
constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";

// Records the hints of each notification; says it can play sounds when told.
class SoundServer : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "GetCapabilities") {
            QStringList can{"body", "actions"};
            if (playsSound) {
                can << "sound";
            }
            connection.send(message.createReply(QVariant::fromValue(can)));
            return true;
        }
        // Hints are the seventh of the eight Notify arguments, hence index 6 below; the count is
        // checked first so that the index exists. False tells Qt that the message was not handled.
        if (message.member() != "Notify" || message.arguments().size() != 8) {
            return false;
        }
        hints.push_back(qdbus_cast<QVariantMap>(message.arguments()[6].value<QDBusArgument>()));
        // The id is the count after the push, so the first notification gets 1 and no id is 0.
        connection.send(message.createReply(QVariant::fromValue(uint(hints.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    bool playsSound = false;
    std::vector<QVariantMap> hints;
};

TEST(NotifySound, TheRingingNotificationCarriesTheChosenSound) {
    TempDir dir;
    DesktopSession session(dir.file("desktop"), false);
    if (!session.ok()) {
        GTEST_SKIP() << "no private session bus for this test: " << session.whyNot();
    }
    // Set before the notifier starts, so that looking up the session bus leads to the private one.
    setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    SoundServer fake;
    {
        QDBusConnection server = QDBusConnection::connectToBus(
            QString::fromStdString(session.busAddress()), "sound-server");
        ASSERT_TRUE(server.registerVirtualObject(PATH, &fake));
        ASSERT_TRUE(server.registerService(SERVICE));

        FrameWithClient window;
        ASSERT_EQ(DskStartNotifications("Test", window.client, WM_USER + 50), NO_ERROR);
        // Asked from a thread that may wait, as the sound's sink does: the
        // server answers on this one.
        auto asked = [] {
            // 2 is neither TRUE nor FALSE and means no answer yet. The detached thread shares
            // ownership, so its write stays valid even if the pump gives up first.
            auto plays = std::make_shared<std::atomic<BOOL>>(2);
            std::thread([plays] { *plays = DskNotifierPlaysSound(); }).detach();
            EXPECT_TRUE(pump([&] { return *plays != 2; }));
            return BOOL(*plays);
        };
        EXPECT_EQ(asked(), FALSE);
        fake.playsSound = true;
        EXPECT_EQ(asked(), TRUE);

        const DSKNOTIFICATION ring{"0309876543", "calling EAZ/MSN 2", "call.incoming", nullptr,
                                   nullptr};
        const DSKNOTIFICATION other{"Line", "lost", "network.error", nullptr, nullptr};
        // Waits for each entry before the next send, which keeps the indexes below in step with
        // the calls. A failed ASSERT leaves only this lambda.
        auto shown = [&](const DSKNOTIFICATION& note) {
            const size_t before = fake.hints.size();
            ASSERT_EQ(DskNotify(&note), NO_ERROR);
            ASSERT_TRUE(pump([&] { return fake.hints.size() == before + 1; }));
        };
        ASSERT_EQ(DskSetNotificationSound("call.incoming", "phone-incoming-call", nullptr),
                  NO_ERROR);
        shown(ring);
        shown(other);
        ASSERT_EQ(DskSetNotificationSound("call.incoming", "phone-incoming-call", "/s/bell.oga"),
                  NO_ERROR);
        shown(ring);
        ASSERT_EQ(DskSetNotificationSound("call.incoming", nullptr, nullptr), NO_ERROR);
        shown(ring);
        // Guards the indexing below, since a failure inside the lambda does not end the test.
        ASSERT_EQ(fake.hints.size(), 4u);

        EXPECT_EQ(fake.hints[0].value("sound-name").toString(), "phone-incoming-call");
        EXPECT_FALSE(fake.hints[1].contains("sound-name")) << "another category has no sound";
        EXPECT_EQ(fake.hints[2].value("sound-file").toString(), "/s/bell.oga");
        EXPECT_FALSE(fake.hints[3].contains("sound-name") || fake.hints[3].contains("sound-file"));
    }
    QDBusConnection::disconnectFromBus("sound-server");
}

} // namespace
