// The helpers for groups of dialog controls, and the session services that
// this platform refuses.

#include "LibPmFixture.h"

#include "lib/pm/PMHelpers.h"

using namespace libpm;

namespace {

const DlgItem groupItems[] = {
    {WC_BUTTON, 11, "One", 4, 40, 40, 12, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 12, "Two", 4, 24, 40, 12, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 13, "Three", 4, 8, 40, 12, BS_PUSHBUTTON | WS_VISIBLE},
};
const DlgTemplate groupTemplate{.cx = 60, .cy = 60, .items = groupItems, .cItems = 3};

TEST_F(AppTest, ControlGroupsAreShownHiddenEnabledAndDisabled) {
    static const ResourceEntry entries[] = {dialogResource(9901, groupTemplate)};
    ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 9901, nullptr);
    ASSERT_NE(dialog, 0u);
    WinShowWindow(dialog, TRUE);
    const ULONG two[] = {11, 12};
    // Both lambdas look the control up by its id on each call, so they report the state after the
    // latest helper.
    auto shown = [&](ULONG id) { return WinIsWindowVisible(WinWindowFromID(dialog, id)) != 0; };
    auto enabled = [&](ULONG id) { return WinIsWindowEnabled(WinWindowFromID(dialog, id)) != 0; };

    hideControls(dialog, two, sizeof two);
    EXPECT_FALSE(shown(11));
    EXPECT_FALSE(shown(12));
    EXPECT_TRUE(shown(13)) << "only the ids given";
    // One call has to undo the hiding and disable the controls as well, since 11 and 12 are still
    // hidden at this point.
    showDisabledControls(dialog, two, sizeof two);
    EXPECT_TRUE(shown(11));
    EXPECT_FALSE(enabled(11));
    EXPECT_FALSE(enabled(12));
    // The last argument is a size in bytes, not a number of ids. Four bytes cover one id, so 11 is
    // enabled while 12 keeps the disabled state from the call before.
    showEnabledControls(dialog, two, 4);
    EXPECT_TRUE(enabled(11));
    EXPECT_FALSE(enabled(12)) << "idsBytes / 4 ids";
    WinDestroyWindow(dialog);
}

TEST_F(AppTest, SessionsAndDesktopObjectsDoNotExistHere) {
    STARTDATA data{};
    char name[] = "/bin/true";
    data.PgmName = name;
    // Even a program path that is normally present must give an error code, because sessions as
    // such are refused.
    EXPECT_NE(startSession(data), NO_ERROR);
    EXPECT_FALSE(assignDesktopObjectId("<WP_DESKTOP>"));
}

} // namespace
