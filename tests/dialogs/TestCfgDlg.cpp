// The Options dialog: what it shows, and what OK and Cancel leave in the
// settings file and in the CAPI binding's table.

#include "DialogFixture.h"

#include "dialogs/CfgDlg.h"

#include <ostream>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <cstring>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

using AliasTable = char[OCapi11::ALIAS_COUNT][OCapi11::ALIAS_SIZE];

class CfgDlgTest : public DialogTest {
protected:
    HWND open() { return track((new CfgDlg(host.get()))->hwnd); }
    void ok(HWND dlg) {
        QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    }
    QLineEdit* alias(HWND dlg, ULONG i) { return widgetOf<QLineEdit>(dlg, CFG_ALIAS_0 + i); }
    QCheckBox* active(HWND dlg, ULONG i) { return widgetOf<QCheckBox>(dlg, CFG_ACTIVE_0 + i); }

    // A record of the settings file; empty when the key is missing.
    std::string stored(const char* app, const char* key) {
        char buffer[1024];
        ULONG size = sizeof(buffer);
        if (!host->settings.queryData(app, key, buffer, &size))
            return {};
        return std::string(buffer, size);
    }
    std::vector<ULONG> storedFlags() {
        std::string bytes = stored("SETUP", "fEAZ");
        std::vector<ULONG> flags(bytes.size() / sizeof(ULONG));
        std::memcpy(flags.data(), bytes.data(), flags.size() * sizeof(ULONG));
        return flags;
    }
    std::string storedAlias(ULONG i) {
        std::string table = stored("SETUP", "EAZIDs");
        EXPECT_EQ(table.size(), sizeof(AliasTable));
        return table.c_str() + i * OCapi11::ALIAS_SIZE;
    }
};

TEST_F(CfgDlgTest, UncheckingThreeStoresItsFlagAsZero) {
    HWND dlg = open();
    ASSERT_TRUE(active(dlg, 3)->isChecked());
    QTest::mouseClick(active(dlg, 3), Qt::LeftButton);
    ok(dlg);
    EXPECT_EQ(storedFlags(), (std::vector<ULONG>{1, 1, 1, 0, 1, 1, 1, 1, 1, 1}));
    // The aliases shown were the defaults, and so are stored.
    EXPECT_EQ(storedAlias(3), "EAZ/MSN 3");
}

TEST_F(CfgDlgTest, AliasTakesTwentyCharactersAndNoMore) {
    HWND dlg = open();
    alias(dlg, 7)->clear();
    QTest::keyClicks(alias(dlg, 7), "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(alias(dlg, 7)->text(), "ABCDEFGHIJKLMNOPQRST");
    alias(dlg, 2)->clear();
    ok(dlg);
    EXPECT_EQ(storedAlias(7), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(storedAlias(2), "");
}

// A slot holds 20 bytes: an alias of letters that take two is cut before
// the letter that would not fit whole.
TEST_F(CfgDlgTest, AliasIsStoredInWholeCharacters) {
    const std::string a = "\xC3\xA4";
    std::string typed = "a", kept = "a";
    for (int i = 0; i < 10; ++i) {
        typed += a;
        if (i < 9)
            kept += a;
    }
    HWND dlg = open();
    alias(dlg, 6)->clear();
    typeText(alias(dlg, 6), QString::fromStdString(typed));
    ok(dlg);
    EXPECT_EQ(storedAlias(6), kept);
    dlg = open();
    EXPECT_EQ(alias(dlg, 6)->text().toStdString(), kept);
}

TEST_F(CfgDlgTest, OkRewritesTheBindingsTable) {
    host->bind();
    ULONG flags[OCapi11::ALIAS_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 7};
    host->binding->setActivationFlags(flags);
    HWND dlg = open();
    // The dialog shows the binding's table.
    EXPECT_TRUE(active(dlg, 9)->isChecked());
    EXPECT_EQ(alias(dlg, 1)->text(), "EAZ/MSN 1");
    alias(dlg, 1)->clear();
    QTest::keyClicks(alias(dlg, 1), "Office");
    QTest::mouseClick(active(dlg, 0), Qt::LeftButton);
    ok(dlg);
    char slot[OCapi11::ALIAS_SIZE];
    host->binding->copyAlias(1, slot);
    EXPECT_STREQ(slot, "Office");
    host->binding->copyActivationFlags(flags);
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[9], 1u);
    EXPECT_EQ(storedAlias(1), "Office");
}

// Opened in the first second, before the start-up thread has bound the
// line: OK still reaches the binding that exists by then.
TEST_F(CfgDlgTest, BindingThatAppearsWhileOpenGetsTheTable) {
    HWND dlg = open();
    host->bind();
    alias(dlg, 5)->clear();
    QTest::keyClicks(alias(dlg, 5), "Fax");
    ok(dlg);
    char slot[OCapi11::ALIAS_SIZE];
    host->binding->copyAlias(5, slot);
    EXPECT_STREQ(slot, "Fax");
    ULONG flags[OCapi11::ALIAS_COUNT];
    host->binding->copyActivationFlags(flags);
    EXPECT_EQ(flags[5], 1u);
}

TEST_F(CfgDlgTest, WithoutABindingShowsWhatTheSettingsHold) {
    AliasTable aliases = {};
    for (ULONG i = 0; i < OCapi11::ALIAS_COUNT; ++i)
        std::snprintf(aliases[i], sizeof(aliases[i]), "Line %u", static_cast<unsigned>(i));
    // A slot of 21 characters without its terminator shows its first 20.
    std::memset(aliases[4], 'x', sizeof(aliases[4]));
    ULONG flags[OCapi11::ALIAS_COUNT] = {1, 1, 0, 1, 1, 1, 1, 1, 0x00010000, 1};
    host->settings.writeData("SETUP", "EAZIDs", aliases, sizeof(aliases));
    host->settings.writeData("SETUP", "fEAZ", flags, sizeof(flags));

    HWND dlg = open();
    EXPECT_EQ(alias(dlg, 0)->text(), "Line 0");
    EXPECT_EQ(alias(dlg, 4)->text(), QString(20, 'x'));
    EXPECT_FALSE(active(dlg, 2)->isChecked());
    // Only the low word of a flag counts.
    EXPECT_FALSE(active(dlg, 8)->isChecked());
    EXPECT_TRUE(active(dlg, 9)->isChecked());
}

// As at the start: a table or flags record of another size is damaged.
TEST_F(CfgDlgTest, WithoutABindingARecordOfAnotherSizeCountsAsMissing) {
    char aliases[100] = "Short";
    ULONG flags[3] = {0, 0, 0};
    host->settings.writeData("SETUP", "EAZIDs", aliases, sizeof(aliases));
    host->settings.writeData("SETUP", "fEAZ", flags, sizeof(flags));
    HWND dlg = open();
    EXPECT_EQ(alias(dlg, 0)->text(), "EAZ/MSN 0");
    EXPECT_TRUE(active(dlg, 0)->isChecked());
}

TEST_F(CfgDlgTest, CancelChangesNothing) {
    host->bind();
    host->settings.writeData("FILES", "PHONEBOOK", "calls.pbk", 10);
    const std::string before = readFile(dir.file("ringtrak.INI"));
    HWND dlg = open();
    alias(dlg, 0)->clear();
    QTest::keyClicks(alias(dlg, 0), "Changed");
    QTest::mouseClick(active(dlg, 0), Qt::LeftButton);
    widgetOf<QLineEdit>(dlg, CFG_PHONEBOOK)->clear();
    QTest::mouseClick(widgetOf(dlg, BTN_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(readFile(dir.file("ringtrak.INI")), before);
    char slot[OCapi11::ALIAS_SIZE];
    host->binding->copyAlias(0, slot);
    EXPECT_STREQ(slot, "EAZ/MSN 0");
}

// The file name fields: what the settings hold, what the field shows, and
// what OK stores when the user leaves the field as it is.
struct FileNameCase {
    const char* name;
    const char* storedName; // null: no key
    const char* shown;
};

// Reports name a case, not its bytes.
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class CfgDlgFileNameTest : public CfgDlgTest, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(CfgDlgFileNameTest, ShowsAndStoresThePhoneBookName) {
    const FileNameCase& c = GetParam();
    if (c.storedName)
        host->settings.writeData("FILES", "PHONEBOOK", c.storedName, std::strlen(c.storedName) + 1);
    HWND dlg = open();
    EXPECT_EQ(widgetOf<QLineEdit>(dlg, CFG_PHONEBOOK)->text().toStdString(), c.shown);
    EXPECT_EQ(widgetOf<QLineEdit>(dlg, CFG_LOGFILE)->text(), "RINGTRAK.LOG");
    ok(dlg);
    EXPECT_EQ(stored("FILES", "PHONEBOOK"), std::string(c.shown) + '\0');
}

// A path of n characters, "/home/user/calls/..." up to ".PBK".
std::string pathOf(size_t n) {
    std::string path = "/home/user/calls/";
    path += std::string(n - path.size() - 4, 'x');
    return path + ".PBK";
}
// What a settings record of 260 bytes holds beside its terminator.
const std::string longestTyped = pathOf(259);
const std::string writtenByHand = pathOf(400);

INSTANTIATE_TEST_SUITE_P(
    Names, CfgDlgFileNameTest,
    ::testing::Values(FileNameCase{"Missing", nullptr, "RINGTRAK.PBK"},
                      FileNameCase{"Short", "calls.pbk", "calls.pbk"},
                      FileNameCase{"FifteenCharacters", "ABCDEFGHIJK.PBK", "ABCDEFGHIJK.PBK"},
                      FileNameCase{"Sixteen", "ABCDEFGHIJKL.PBK", "ABCDEFGHIJKL.PBK"},
                      FileNameCase{"TheLongestTheFieldTakes", longestTyped.c_str(),
                                   longestTyped.c_str()},
                      FileNameCase{"WrittenByHand", writtenByHand.c_str(), writtenByHand.c_str()}),
    [](const ::testing::TestParamInfo<FileNameCase>& info) { return info.param.name; });

// A name the field cannot show as it is stored (not UTF-8, from an older
// system) stays as it is when only an alias changes.
TEST_F(CfgDlgTest, AStoredNameLeftAloneIsKept) {
    const std::string name = "/home/b\xE9"
                             "atrice/RINGTRAK.PBK";
    host->settings.writeData("FILES", "PHONEBOOK", name.c_str(), name.size() + 1);
    HWND dlg = open();
    alias(dlg, 0)->clear();
    QTest::keyClicks(alias(dlg, 0), "Home");
    ok(dlg);
    EXPECT_EQ(storedAlias(0), "Home");
    EXPECT_EQ(stored("FILES", "PHONEBOOK"), name + '\0');
}

TEST_F(CfgDlgTest, ClearingAFileNameRemovesItsKey) {
    host->settings.writeData("FILES", "PHONEBOOK", "calls.pbk", 10);
    host->settings.writeData("FILES", "LOGFILE", "calls.log", 10);
    HWND dlg = open();
    widgetOf<QLineEdit>(dlg, CFG_PHONEBOOK)->clear();
    ok(dlg);
    EXPECT_EQ(stored("FILES", "PHONEBOOK"), "");
    EXPECT_EQ(stored("FILES", "LOGFILE"), std::string("calls.log") + '\0');
}

TEST_F(CfgDlgTest, FileNameFieldTakesTheLongestNameTheSettingsStore) {
    HWND dlg = open();
    auto* field = widgetOf<QLineEdit>(dlg, CFG_LOGFILE);
    field->clear();
    QTest::keyClicks(field, QString::fromStdString(longestTyped + "X"));
    EXPECT_EQ(field->text().toStdString(), longestTyped);
    ok(dlg);
    EXPECT_EQ(stored("FILES", "LOGFILE"), longestTyped + '\0');
}

} // namespace

// The notifications switch shows the stored setting (anything but "off" is
// on, so a typo in the file never silences the calls) and OK stores the
// switched state in words.
TEST_F(CfgDlgTest, NotificationsSwitchShowsAndStoresTheSetting) {
    struct Case {
        const char* stored;
        bool shown;
        const char* afterSwitch;
    } cases[] = {
        {nullptr, true, "off"}, {"off", false, "on"}, {"on", true, "off"}, {"of", true, "off"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        if (c.stored)
            host->settings.writeData("ALERTS", "NOTIFICATIONS", c.stored, std::strlen(c.stored));
        else
            host->settings.deleteKey("ALERTS", "NOTIFICATIONS");
        HWND dlg = open();
        QCheckBox* box = widgetOf<QCheckBox>(dlg, CFG_NOTIFICATIONS);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.shown);
        QTest::mouseClick(box, Qt::LeftButton);
        ok(dlg);
        EXPECT_EQ(stored("ALERTS", "NOTIFICATIONS"), c.afterSwitch);
    }
}
