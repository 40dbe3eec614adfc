// The Network dialog: what it shows is what the settings hold, what OK
// stores is what the publisher reads, and the password is never readable.

#include "DialogFixture.h"

#include "dialogs/NetworkDlg.h"
#include "settings/NetworkSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Each test drives the dialog with simulated keys and clicks on widgets found by resource id, then
// reads the host's profile back through NetworkSettings.
class NetworkDlgTest : public DialogTest {
protected:
    HWND open() { return track((new NetworkDlg(host.get()))->hwnd); }
    QLineEdit* field(HWND dlg, ULONG id) { return widgetOf<QLineEdit>(dlg, id); }
    // Clears first because the dialog opens with values already filled in: typing 8883 into a
    // field that holds 1883 would leave both numbers in it.
    void type(HWND dlg, ULONG id, const char* text) {
        field(dlg, id)->clear();
        QTest::keyClicks(field(dlg, id), text);
    }
};

TEST_F(NetworkDlgTest, OkStoresWhatTheReaderReadsAndThePasswordStaysUnreadable) {
    // The port is left at its default here, which is why the dialog is expected to show 1883.
    PublishSettings stored;
    stored.host = "broker.example";
    stored.password = "old secret";
    stored.discoveryPrefix = "automation";
    ASSERT_TRUE(NetworkSettings::store(host->profile(), stored));

    HWND dlg = open();
    EXPECT_EQ(field(dlg, NET_HOST)->text(), "broker.example");
    EXPECT_EQ(field(dlg, NET_PORT)->text(), "1883");
    EXPECT_EQ(field(dlg, NET_PASSWORD)->echoMode(), QLineEdit::Password);
    // text() would return the plain password whatever the echo mode; displayText() is what the
    // field paints.
    EXPECT_NE(field(dlg, NET_PASSWORD)->displayText(), "old secret");

    // A click toggles, so the two EXPECT_TRUE checks below hold only if both boxes start
    // unchecked.
    QTest::mouseClick(widgetOf(dlg, NET_PUBLISH), Qt::LeftButton);
    QTest::mouseClick(widgetOf(dlg, NET_TLS), Qt::LeftButton);
    type(dlg, NET_PORT, "8883");
    type(dlg, NET_PREFIX, "home/hall");
    type(dlg, NET_PASSWORD, "new secret");
    type(dlg, NET_CA, "/etc/ssl/home-ca.crt");
    QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !isOpen(dlg); }));

    const PublishSettings read = NetworkSettings::read(host->profile());
    EXPECT_TRUE(read.enabled);
    EXPECT_TRUE(read.tls);
    EXPECT_FALSE(read.discovery);
    EXPECT_EQ(read.host, "broker.example");
    EXPECT_EQ(read.port, 8883);
    EXPECT_EQ(read.prefix, "home/hall");
    EXPECT_EQ(read.password, "new secret");
    EXPECT_EQ(read.caFile, "/etc/ssl/home-ca.crt");
    // Neither the host nor this prefix was edited, so OK must carry both through unchanged.
    EXPECT_EQ(read.discoveryPrefix, "automation");
}

TEST_F(NetworkDlgTest, APortThatIsNotOneIsTheDefaultOne) {
    // Empty, one below and one above the range 1 to 65535, a trailing letter, and a sign.
    for (const char* port : {"", "0", "65536", "18x", "-1"}) {
        HWND dlg = open();
        type(dlg, NET_PORT, port);
        QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
        EXPECT_TRUE(runUntil([&] { return !isOpen(dlg); }));
        EXPECT_EQ(NetworkSettings::read(host->profile()).port, 1883) << port;
    }
}

} // namespace
