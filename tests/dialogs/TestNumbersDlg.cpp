// The Numbers dialog: reached from Options, it shows the settings (or the
// locale's country), refuses values that are no country or area code, and
// on OK writes both and tells the main window.

#include "DialogFixture.h"

#include "dialogs/CfgDlg.h"
#include "dialogs/NumbersDlg.h"
#include "settings/NumberSettings.h"

#include <QLineEdit>
#include <QTest>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

// Counts the calls to numberPlanChanged, so a test can tell that a successful OK notifies the host
// once and that Cancel or a refused OK does not.
class CountingHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    void numberPlanChanged() override { ++changes; }
    int changes = 0;
};

class NumbersDlgTest : public DialogTest {
protected:
    // The base part runs first, so that its preparation is done before the second host is built on
    // dir.
    void SetUp() override {
        DialogTest::SetUp();
        counting = std::make_unique<CountingHost>(dir);
    }
    // The dialogs were given a raw pointer to counting, so the host is released only after the
    // base teardown has run.
    void TearDown() override {
        DialogTest::TearDown();
        counting.reset();
    }
    HWND open() { return track((new NumbersDlg(counting.get()))->hwnd); }
    // Empties the field with key events, as a user would; with an empty text nothing is typed
    // afterwards and the field stays blank.
    void retype(HWND dlg, ULONG id, const char* text) {
        QLineEdit* field = widgetOf<QLineEdit>(dlg, id);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text);
    }
    // Gives "(none)" when the query fails or yields a null text, so no std::string is ever built
    // from null.
    std::string stored(const char* key) {
        OString text;
        return counting->settings.queryText(NumberSettings::APP, key, text) && text.getText()
                   ? text.getText()
                   : "(none)";
    }
    std::unique_ptr<CountingHost> counting;
};

} // namespace

TEST_F(NumbersDlgTest, OptionsOpensItAndItShowsTheLocalesCountryUntilOneIsSet) {
    // Must be set before the dialog opens; the territory part of de_AT is the AT expected below.
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    HWND options = track((new CfgDlg(counting.get()))->hwnd);
    QTest::mouseClick(widgetOf(options, CFG_NUMBERS), Qt::LeftButton);
    HWND dlg = 0;
    // The options dialog creates this one itself, so its handle has to be looked up on the desktop
    // by id.
    ASSERT_TRUE(runUntil([&] {
        dlg = WinWindowFromID(HWND_DESKTOP, DLG_NUMBERS);
        return dlg != 0;
    }));
    track(dlg);
    EXPECT_EQ(itemText(dlg, NUM_COUNTRY), "AT");
    EXPECT_EQ(itemText(dlg, NUM_AREA_CODE), "");
    unsetenv("LC_ALL");
    QTest::mouseClick(widgetOf(dlg, BTN_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(stored(NumberSettings::COUNTRY), "(none)") << "Cancel writes nothing";
    EXPECT_EQ(counting->changes, 0);
}

TEST_F(NumbersDlgTest, WrongValuesKeepItOpenAndOkWritesBothAndTellsTheWindow) {
    HWND dlg = open();
    // A two-letter code that is no country, a letter o in place of a zero, and an area code
    // without a country.
    struct Case {
        const char* country;
        const char* area;
    } wrong[] = {{"XX", "30"}, {"DE", "3o"}, {"", "30"}};
    for (const Case& c : wrong) {
        retype(dlg, NUM_COUNTRY, c.country);
        retype(dlg, NUM_AREA_CODE, c.area);
        QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
        settle();
        EXPECT_TRUE(isOpen(dlg)) << c.country << " " << c.area;
        EXPECT_NE(itemText(dlg, NUM_PROBLEM), "") << c.country << " " << c.area;
    }
    EXPECT_EQ(stored(NumberSettings::COUNTRY), "(none)");
    EXPECT_EQ(counting->changes, 0);

    retype(dlg, NUM_COUNTRY, "de");
    retype(dlg, NUM_AREA_CODE, "030");
    QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    // The country is stored in upper case and the area code as typed; the plan read back drops the
    // leading zero, so 030 becomes 30.
    EXPECT_EQ(stored(NumberSettings::COUNTRY), "DE");
    EXPECT_EQ(stored(NumberSettings::AREA_CODE), "030");
    EXPECT_EQ(counting->changes, 1);
    const auto plan = NumberSettings::read(counting->settings);
    EXPECT_EQ(plan->country(), "DE");
    EXPECT_EQ(plan->areaCode(), "30");

    // An empty country is kept as none, not replaced by the locale's.
    setenv("LC_ALL", "de_CH.UTF-8", 1);
    // The locale now says CH, but the stored DE must win.
    dlg = open();
    EXPECT_EQ(itemText(dlg, NUM_COUNTRY), "DE");
    retype(dlg, NUM_COUNTRY, "");
    retype(dlg, NUM_AREA_CODE, "");
    QTest::mouseClick(widgetOf(dlg, BTN_OK), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !isOpen(dlg); }));
    EXPECT_EQ(NumberSettings::read(counting->settings)->country(), "");
    unsetenv("LC_ALL");
}
