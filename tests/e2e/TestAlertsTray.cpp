// The tray icon as a desktop's tray sees it: the program on an X display of
// its own, a StatusNotifierItem watcher of the test's own on a private
// session bus, and the item's tooltip and clicks reached over the bus as the
// tray would reach them.

#include "drivers/common/LineState.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* MAIN_TITLE = "Ring Tracker";
constexpr const char* MENU = "com.canonical.dbusmenu";
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LOGFILE = 1008;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long CMD_HIDE_WINDOW = 1030;

// The watcher of a desktop that has a tray: a host is there, and items
// register with it. Answers on a thread of its own, since the test's thread
// waits for the program without serving the bus.
class FakeWatcher : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            const QString name = message.arguments().value(1).toString();
            QVariant value = name == "IsStatusNotifierHostRegistered" ? QVariant(true)
                             : name == "ProtocolVersion"              ? QVariant(0)
                                                                      : QVariant(QStringList());
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.member() == "RegisterStatusNotifierItem") {
            {
                std::lock_guard lock(mutex);
                item = message.arguments().value(0).toString().toStdString();
            }
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    std::string registered() {
        std::lock_guard lock(mutex);
        return item;
    }

private:
    std::mutex mutex;
    std::string item;
};

class AlertsTray : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<DesktopSession>(program.path("desktop"), true);
        if (!session->ok()) {
            GTEST_SKIP() << "no desktop for this test: " << session->whyNot();
        }
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_e2e_alerts_tray";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        thread.start();
        watcher.moveToThread(&thread);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(session->busAddress()), "tray-watcher"));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(bus->registerVirtualObject(WATCHER_PATH, &watcher));
        ASSERT_TRUE(bus->registerService(WATCHER));

        // On an X display, where Qt looks for a tray; the session's
        // notification server is there as well.
        program.options().env = {session->busVariable(), "DISPLAY=" + session->displayName(),
                                 "QT_QPA_PLATFORM=xcb"};
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        ASSERT_TRUE(program.start());
        program.waitForStart();
        ASSERT_TRUE(program.waitForRegistration());
        ASSERT_TRUE(E2eProgram::waitUntil([&] { return !watcher.registered().empty(); }))
            << "the program's icon never registered with the tray";
    }

    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
        if (bus) {
            bus->unregisterService(WATCHER);
            bus->unregisterObject(WATCHER_PATH);
            bus.reset();
            QDBusConnection::disconnectFromBus("tray-watcher");
        }
        thread.quit();
        thread.wait();
    }

    // A call of the tray on the program's item; its printed answer.
    std::string item(const std::string& method, const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{
            "call",          "--session",           "--dest",   watcher.registered(),
            "--object-path", "/StatusNotifierItem", "--method", method};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = session->tool("gdbus", all);
        EXPECT_EQ(run.exitCode, 0) << method;
        return run.out;
    }

    std::string tooltip() { return item("org.freedesktop.DBus.Properties.Get", {ITEM, "ToolTip"}); }
    std::string property(const char* name) {
        return item("org.freedesktop.DBus.Properties.Get", {ITEM, name});
    }

    // A call of the tray on the item's menu (DBusMenu); its printed answer.
    std::string menu(const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> all{
            "call",          "--session", "--dest",   watcher.registered(),
            "--object-path", "/MenuBar",  "--method", std::string(MENU) + "." + method};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = session->tool("gdbus", all);
        EXPECT_EQ(run.exitCode, 0) << method << ": " << run.err << run.out;
        return run.out;
    }
    // All of it, as a tray asks (depth -1: every level).
    std::string layout() { return menu("GetLayout", {"--", "0", "-1", "[]"}); }
    void click(unsigned long id) { menu("Event", {std::to_string(id), "clicked", "<0>", "0"}); }

    // What the simulated line's driver says of its line, as it would say it.
    void lineSays(bridge::LineState state) {
        static uint16_t number = 500;
        const std::vector<uint8_t> bytes = bridge::lineStateInd(
            1, number++, state, std::chrono::milliseconds(0), "simulated line", "cable pulled");
        std::string hex;
        for (uint8_t b : bytes) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 0x0F];
        }
        SimRun run = program.sim().sim({"raw", hex});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    void hangup(const std::vector<std::string>& args) {
        std::vector<std::string> all{"hangup"};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    void ring(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ring"};
        all.insert(all.end(), args.begin(), args.end());
        SimRun run = program.sim().sim(all);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    E2eProgram program;
    std::unique_ptr<DesktopSession> session;
    QThread thread;
    FakeWatcher watcher;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(AlertsTray, TheIconCountsTheMissedCallsUntilTheyAreLookedAt) {
    // Nothing said about a missing tray: there is one.
    EXPECT_EQ(program.readFile("stderr.txt").value_or("").find("no tray"), std::string::npos);
    // Two missed calls, one taken elsewhere, one still ringing: two count.
    ring({"0301234567", "--eaz", "3"});
    hangup({});
    ring({"0309876543", "--eaz", "4"});
    hangup({"--cause", "17"});
    ring({"0301234567", "--eaz", "5"});
    hangup({"--answered-elsewhere"});
    ring({"0301234567", "--eaz", "6"});
    program.waitForLogLines(6);
    // The tooltip lists them, the latest first, and the item asks for the
    // user without the line's warning mark.
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        const std::string tip = tooltip();
        return tip.find("Office Berlin calling EAZ/MSN 6") != std::string::npos &&
               tip.find("2 missed calls:") != std::string::npos;
    })) << tooltip();
    const std::string tip = tooltip();
    const size_t second = tip.find("0309876543, ");
    const size_t first = tip.find("Office Berlin, 0301234567, ");
    ASSERT_NE(second, std::string::npos) << tip;
    ASSERT_NE(first, std::string::npos) << tip;
    EXPECT_LT(second, first) << tip;
    EXPECT_NE(property("Status").find("'NeedsAttention'"), std::string::npos);

    // A click shows or hides the window, but the calls are not looked at.
    item(std::string(ITEM) + ".Activate", {"0", "0"});
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.windows(MAIN_TITLE).empty(); }));
    item(std::string(ITEM) + ".Activate", {"0", "0"});
    EXPECT_EQ(program.waitForWindows(MAIN_TITLE, 1).size(), 1u);
    EXPECT_NE(tooltip().find("2 missed calls:"), std::string::npos) << tooltip();

    // Last Calls is where they are looked at.
    click(CMD_LAST_CALLS);
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return property("Status").find("'Active'") != std::string::npos;
    })) << property("Status");
    EXPECT_EQ(tooltip().find("missed call"), std::string::npos) << tooltip();
    ring({"0301234567", "--eaz", "7"});
    hangup({});
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return tooltip().find("1 missed call:") != std::string::npos;
    })) << tooltip();
    EXPECT_NE(property("Status").find("'NeedsAttention'"), std::string::npos);
}

TEST_F(AlertsTray, AClickHidesAndShowsTheWindow) {
    item(std::string(ITEM) + ".Activate", {"0", "0"});
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.windows(MAIN_TITLE).empty(); }));
    item(std::string(ITEM) + ".Activate", {"0", "0"});
    EXPECT_EQ(program.waitForWindows(MAIN_TITLE, 1).size(), 1u);

    // The menu's Hide Window does the same, and gives the window back.
    const std::string frame = std::to_string(program.mainWindow());
    const std::string hide = "popup " + frame + " " + std::to_string(CMD_HIDE_WINDOW);
    program.control(hide);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.windows(MAIN_TITLE).empty(); }));
    program.control(hide);
    EXPECT_EQ(program.waitForWindows(MAIN_TITLE, 1).size(), 1u);
    EXPECT_EQ(program.controlJson("boxes").size(), 0u);
}

} // namespace

namespace {

// A tray that asks for the menu over the bus gets the program's own, item for
// item with its mnemonics and its check mark, and an item chosen there
// reaches the program as its command.
TEST_F(AlertsTray, TheTrayShowsTheProgramsMenuAndItsItemsAreCommands) {
    EXPECT_NE(property("Menu").find("'/MenuBar'"), std::string::npos) << property("Menu");
    const std::string items = layout();
    for (const char* label : {"'_Options'", "'L_ine'", "'_Logfile'", "'L_ast Calls'",
                              "'_Phone book'", "'Call hi_story'", "'Hide _Window'", "'_Help'",
                              "'_General Help'", "'_About'", "'_Close'", "'separator'"}) {
        EXPECT_NE(items.find(label), std::string::npos) << label << " in " << items;
    }
    EXPECT_EQ(items.find("toggle-state"), std::string::npos) << items;

    click(CMD_LOGFILE);
    EXPECT_EQ(program.waitForWindows("Logged actions and calls", 1).size(), 1u);

    // Hide Window hides the window; the tray's menu then shows its check mark.
    click(CMD_HIDE_WINDOW);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return program.windows(MAIN_TITLE).empty(); }));
    EXPECT_TRUE(E2eProgram::waitUntil([&] {
        const std::string now = layout();
        const size_t mark = now.find("'toggle-state': <1>");
        // The mark is Hide Window's: the label nearest before it.
        const size_t label = mark == std::string::npos ? mark : now.rfind("'label'", mark);
        const std::string hide = "'label': <'Hide _Window'>";
        return label != std::string::npos && now.compare(label, hide.size(), hide) == 0;
    })) << layout();
    click(CMD_HIDE_WINDOW);
    EXPECT_EQ(program.waitForWindows(MAIN_TITLE, 1).size(), 1u);
    EXPECT_EQ(program.controlJson("boxes").size(), 0u);
}

// While the line is lost the item asks for attention, with another icon;
// once the line is back it is an ordinary item again.
TEST_F(AlertsTray, TheIconAsksForAttentionWhileTheLineIsNotConnected) {
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return property("Status").find("'Active'") != std::string::npos;
    })) << property("Status");
    const std::string quiet = property("IconPixmap");

    lineSays(bridge::LineState::Unreachable);
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return property("Status").find("'NeedsAttention'") != std::string::npos;
    })) << property("Status");
    EXPECT_NE(property("IconPixmap"), quiet);
    EXPECT_NE(property("AttentionIconPixmap").find("<[("), std::string::npos)
        << property("AttentionIconPixmap");

    lineSays(bridge::LineState::Connected);
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return property("Status").find("'Active'") != std::string::npos;
    })) << property("Status");
    EXPECT_EQ(property("IconPixmap"), quiet);
}

} // namespace
