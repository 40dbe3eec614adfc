// The checks of the window records read from the settings: places no
// desktop has, colours and fonts that cannot be shown, and windows that no
// screen shows any more.

#include "app/SettingsChecks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Hand-made window records go through isPlausiblePlace, checkPresParams and reachablePlace, and
// the results are compared with tables of expected values. No window or desktop is needed, since
// the current look and the screens are passed in as plain data. checkPresParams corrects the
// stored record in place, while reachablePlace returns a new point. The SWP built here is zeroed
// first, so the fields that a case does not name have a defined value.
SWP place(LONG x, LONG y, LONG cx, LONG cy) {
    SWP swp{};
    swp.x = x;
    swp.y = y;
    swp.cx = cx;
    swp.cy = cy;
    return swp;
}

// The cases accept x and y at -32768 and 32767 and refuse 32768, and they refuse a negative width
// and a height of 40000. With x at INT_MAX - 10 and a width of 400, the right edge would not even
// fit an int.
TEST(SettingsChecks, PlacesThatNoDesktopHasAreNotPlausible) {
    struct Case {
        SWP swp;
        bool plausible;
    } cases[] = {
        {place(0, 0, 0, 0), true},           {place(-32768, 32767, 32767, 16), true},
        {place(1920, 1080, 400, 20), true},  {place(INT_MAX - 10, 0, 400, 20), false},
        {place(0, INT_MIN, 400, 20), false}, {place(32768, 0, 400, 20), false},
        {place(0, 0, -1, 20), false},        {place(0, 0, 400, 40000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPlausiblePlace(c.swp), c.plausible)
            << c.swp.x << ", " << c.swp.y << " " << c.swp.cx << " by " << c.swp.cy;
    }
}

TEST(SettingsChecks, LooksThatCannotBeShownAreTheWindowsOwn) {
    // This look supplies the replacements, field by field: a stored 0x01000000 and -1000 give way
    // to these two colours while the valid \"72.Helv\" beside them stays, and \"73.Helv\" is one
    // point size too large and becomes \"8.Helv\".
    const PresParams current{SYSCLR_WINDOWTEXT, SYSCLR_BUTTONMIDDLE, "8.Helv"};
    struct Case {
        LONG foreground, background;
        const char* font;
        LONG shownForeground, shownBackground;
        const char* shownFont;
    } cases[] = {
        {0x00102030, 0x00FFFFFF, "12.Courier", 0x00102030, 0x00FFFFFF, "12.Courier"},
        {SYSCLR_SHADOW, CLR_BLACK, "10.DejaVu Sans", SYSCLR_SHADOW, CLR_BLACK, "10.DejaVu Sans"},
        {0x01000000, -1000, "72.Helv", current.foreground, current.background, "72.Helv"},
        {INT_MIN, INT_MAX, "73.Helv", current.foreground, current.background, "8.Helv"},
        {0, 0, "0.Helv", 0, 0, "8.Helv"},
        {0, 0, "Helv", 0, 0, "8.Helv"},
        {0, 0, "10.", 0, 0, "8.Helv"},
        {0, 0, "10.Helv\x01", 0, 0, "8.Helv"},
        {0, 0, "", 0, 0, "8.Helv"},
    };
    for (const Case& c : cases) {
        PresParams stored{c.foreground, c.background, {}};
        std::strcpy(stored.font, c.font);
        checkPresParams(stored, current);
        EXPECT_EQ(stored.foreground, c.shownForeground) << c.font;
        EXPECT_EQ(stored.background, c.shownBackground) << c.font;
        EXPECT_STREQ(stored.font, c.shownFont);
    }
    // A name that fills its field without a terminator is no name.
    PresParams unended{0, 0, {}};
    // The fill reaches the last byte of the field, so a check that looked for the end with strlen
    // would read past it.
    std::memset(unended.font, '9', sizeof unended.font);
    checkPresParams(unended, current);
    EXPECT_STREQ(unended.font, "8.Helv");
}

TEST(SettingsChecks, AWindowNoScreenShowsGoesOntoThePrimaryScreen) {
    // The primary screen, and a second one to its right that stands higher.
    const RECTL screens[] = {{0, 0, 1920, 1080}, {1920, 200, 3200, 1224}};
    struct Case {
        const char* name;
        LONG x, y;
        POINTL expected;
    } cases[] = {
        {"on the primary screen", 100, 100, {100, 100}},
        {"on the second screen", 2500, 1000, {2500, 1000}},
        {"mostly beyond an edge", 1900, 50, {1900, 50}},
        {"too little short of an edge", 1915, 50, {1520, 50}},
        {"below the second screen", 2500, 0, {1520, 0}},
        {"far beyond both", 20000, -20000, {1520, 0}},
        {"left of both", -1000, 500, {0, 500}},
        {"only a sliver on screen", -396, 500, {0, 500}},
    };
    for (const Case& c : cases) {
        // The window is 400 by 20. At x 1900 a strip of 20 columns still shows and it stays; at
        // 1915 just 5 show, so it moves to 1920 - 400 = 1520. At -396 the 4 visible columns are
        // too few as well, and x becomes 0.
        POINTL got = reachablePlace(c.x, c.y, 400, 20, screens, 2);
        EXPECT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
    }
    // A window larger than the screen cannot fit, so it starts at the screen's origin. Edges
    // computed in int would overflow with these values.
    POINTL extreme = reachablePlace(INT_MAX, INT_MIN, INT_MAX, INT_MAX, screens, 2);
    EXPECT_EQ(extreme.x, 0);
    EXPECT_EQ(extreme.y, 0);
    POINTL alone = reachablePlace(20000, 20000, 400, 20, nullptr, 0);
    EXPECT_EQ(alone.x, 20000) << "without screens, where it was";
}

} // namespace
