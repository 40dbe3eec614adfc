// Notifications against a notification server of the test's own on a
// private session bus: what the server is asked to show, and how an action
// on a notification comes back to the window with the notification's tag.
#include "platform/desktop/Desktop.h"

#include "../pm/PmTestFixture.h"
#include "tests/support/DesktopSession.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace pmtest;

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
constexpr ULONG WM_ACTION = WM_USER + 50;

struct Shown {
    QString app, summary, body;
    QStringList actions;
    QVariantMap hints;
    uint id;
    uint replaces = 0;
    QString icon;
    int expire = -1;
};

// Answers Notify with ids from 7 on and records what it was asked.
class FakeServer : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "CloseNotification") {
            closedIds.push_back(message.arguments().value(0).toUInt());
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != "Notify" || message.arguments().size() != 8) {
            return false;
        }
        const QList<QVariant> a = message.arguments();
        // A replacement keeps the id of the one it replaces, as servers do.
        const uint replaces = a[1].toUInt();
        Shown s{a[0].toString(),
                a[3].toString(),
                a[4].toString(),
                a[5].toStringList(),
                qdbus_cast<QVariantMap>(a[6].value<QDBusArgument>()),
                replaces ? replaces : nextId++,
                replaces,
                a[2].toString(),
                a[7].toInt()};
        shown.push_back(s);
        connection.send(message.createReply(QVariant::fromValue(s.id)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<Shown> shown;
    std::vector<uint> closedIds;
    uint nextId = 7;
};

class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<DesktopSession>(dir.file("desktop"), false);
        if (!session->ok()) {
            GTEST_SKIP() << "no private session bus for this test: " << session->whyNot();
        }
        const std::string variable = session->busVariable();
        address = variable.substr(variable.find('=') + 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), "fake-server"));
        ASSERT_TRUE(server->isConnected());
        ASSERT_TRUE(server->registerVirtualObject(PATH, &fake));
        ASSERT_TRUE(server->registerService(SERVICE));
    }

    void TearDown() override {
        server.reset();
        QDBusConnection::disconnectFromBus("fake-server");
    }

    void emitSignal(const char* name, uint id, const QVariant& second) {
        QDBusMessage signal = QDBusMessage::createSignal(PATH, INTERFACE, name);
        signal << id << second;
        ASSERT_TRUE(server->send(signal));
    }

    // The tags of the actions that reached the window, oldest first.
    std::vector<std::string> actionsSeen() {
        std::vector<std::string> tags;
        for (const Seen& s : Recorder::get().take({WM_ACTION})) {
            char* tag = static_cast<char*>(PVOIDFROMMP(s.mp1));
            tags.push_back(tag);
            delete[] tag;
        }
        return tags;
    }

    TempDir dir;
    std::unique_ptr<DesktopSession> session;
    std::string address;
    std::unique_ptr<QDBusConnection> server;
    FakeServer fake;
};

TEST_F(Notify, TheServerIsAskedAndOnlyATaggedNotificationsActionComesBack) {
    FrameWithClient window;
    ASSERT_EQ(DskStartNotifications("Test", window.client, WM_ACTION), NO_ERROR);
    const DSKNOTIFICATION unknown{"0309876543", "calling EAZ/MSN 2", "call.incoming",
                                  "Name this caller", "0309876543"};
    const DSKNOTIFICATION known{"Office Berlin", "calling EAZ/MSN 3", "call.incoming", nullptr,
                                nullptr};
    const DSKNOTIFICATION fence{"Fence", nullptr, nullptr, "Open", "fence"};
    ASSERT_EQ(DskNotify(&unknown), NO_ERROR);
    ASSERT_EQ(DskNotify(&known), NO_ERROR);
    ASSERT_TRUE(pump([&] { return fake.shown.size() == 2; }));

    EXPECT_EQ(fake.shown[0].app, "Test");
    EXPECT_EQ(fake.shown[0].summary, "0309876543");
    EXPECT_EQ(fake.shown[0].body, "calling EAZ/MSN 2");
    EXPECT_EQ(fake.shown[0].hints.value("category").toString(), "call.incoming");
    EXPECT_EQ(fake.shown[0].actions,
              QStringList({"default", "Name this caller", "act", "Name this caller"}));
    EXPECT_TRUE(fake.shown[1].actions.isEmpty());

    // Either action of the tagged one hands its tag back, each time.
    emitSignal("ActionInvoked", 7, QString("act"));
    emitSignal("ActionInvoked", 7, QString("default"));
    std::vector<std::string> tags;
    ASSERT_TRUE(pump([&] {
        for (std::string& t : actionsSeen()) {
            tags.push_back(t);
        }
        return tags.size() >= 2;
    }));
    EXPECT_EQ(tags, std::vector<std::string>({"0309876543", "0309876543"}));

    // Nothing for the untagged one, for an unknown id, for a key of no
    // action, or for one the server has closed; the fence's own action,
    // signalled last, shows that the others were seen and dropped.
    emitSignal("ActionInvoked", 8, QString("default"));
    emitSignal("ActionInvoked", 99, QString("default"));
    emitSignal("ActionInvoked", 7, QString("other"));
    emitSignal("NotificationClosed", 7, QVariant::fromValue(uint(2)));
    emitSignal("ActionInvoked", 7, QString("default"));
    ASSERT_EQ(DskNotify(&fence), NO_ERROR);
    ASSERT_TRUE(pump([&] { return fake.shown.size() == 3; }));
    emitSignal("ActionInvoked", 9, QString("default"));
    tags.clear();
    ASSERT_TRUE(pump([&] {
        for (std::string& t : actionsSeen()) {
            tags.push_back(t);
        }
        return !tags.empty();
    }));
    EXPECT_EQ(tags, std::vector<std::string>({"fence"}));
}

// A notification with a key is replaced where it stands by the next one of
// the same key, also when that one comes before the server has named the
// first; only the latest of several waiting ones goes out. Each further
// action hands back its own tag, and a key's notification is withdrawn.
TEST_F(Notify, AKeyedNotificationIsReplacedInPlaceAndWithdrawn) {
    FrameWithClient window;
    ASSERT_EQ(DskSetApplicationId("org.example.Test"), NO_ERROR);
    ASSERT_EQ(DskStartNotifications("Test", window.client, WM_ACTION), NO_ERROR);
    DSKNOTIFICATION ringing{"0309876543", "calling EAZ/MSN 2", "call.incoming", "Name", "name"};
    ringing.key = 41;
    const DSKHINT sound{"sound-name", "phone-incoming-call"};
    ringing.hints = &sound;
    ringing.cHints = 1;
    DSKNOTIFICATION named = ringing;
    named.summary = "Erika";
    DSKNOTIFICATION missed{"Missed call", "0309876543", "call.unanswered", nullptr, nullptr};
    missed.key = 41;
    missed.expireMs = 0;
    const DSKACTION actions[] = {{"Call back", "callback +49309876543"},
                                 {"Copy number", "copy 030 9876543"},
                                 {"Without a tag", nullptr}};
    missed.actions = actions;
    missed.cActions = 3;
    // All three before the GUI thread runs: the first goes out, the second
    // is passed over for the third, which waits for the first's id.
    ASSERT_EQ(DskNotify(&ringing), NO_ERROR);
    ASSERT_EQ(DskNotify(&named), NO_ERROR);
    ASSERT_EQ(DskNotify(&missed), NO_ERROR);
    ASSERT_TRUE(pump([&] { return fake.shown.size() == 2; }));
    EXPECT_FALSE(pump([&] { return fake.shown.size() > 2; }, 300));

    EXPECT_EQ(fake.shown[0].replaces, 0u);
    EXPECT_EQ(fake.shown[0].icon, "org.example.Test");
    EXPECT_EQ(fake.shown[0].hints.value("desktop-entry").toString(), "org.example.Test");
    EXPECT_EQ(fake.shown[0].hints.value("sound-name").toString(), "phone-incoming-call");
    EXPECT_EQ(fake.shown[0].expire, -1);
    EXPECT_EQ(fake.shown[1].summary, "Missed call");
    EXPECT_EQ(fake.shown[1].replaces, fake.shown[0].id);
    EXPECT_EQ(fake.shown[1].expire, 0);
    EXPECT_EQ(fake.shown[1].hints.value("category").toString(), "call.unanswered");
    EXPECT_EQ(fake.shown[1].actions, QStringList({"act1", "Call back", "act2", "Copy number"}));

    // The replacement's actions are the ones that count now.
    const uint id = fake.shown[1].id;
    emitSignal("ActionInvoked", id, QString("default"));
    emitSignal("ActionInvoked", id, QString("act2"));
    emitSignal("ActionInvoked", id, QString("act1"));
    std::vector<std::string> tags;
    ASSERT_TRUE(pump([&] {
        for (std::string& t : actionsSeen()) {
            tags.push_back(t);
        }
        return tags.size() >= 2;
    }));
    EXPECT_EQ(tags, std::vector<std::string>({"copy 030 9876543", "callback +49309876543"}));

    ASSERT_EQ(DskWithdrawNotification(41), NO_ERROR);
    ASSERT_TRUE(pump([&] { return !fake.closedIds.empty(); }));
    EXPECT_EQ(fake.closedIds, std::vector<uint>({id}));
    // Withdrawn, the key starts afresh; an unknown key withdraws nothing.
    ASSERT_EQ(DskWithdrawNotification(99), NO_ERROR);
    ASSERT_EQ(DskNotify(&ringing), NO_ERROR);
    ASSERT_TRUE(pump([&] { return fake.shown.size() == 3; }));
    EXPECT_EQ(fake.shown[2].replaces, 0u);
    EXPECT_EQ(fake.closedIds.size(), 1u);
}

} // namespace
