// Painting in PM's coordinates: a window draws a raised border with a sunken
// inner frame and a text, and the rendered pixels are those the lines name.

#include "PmTestFixture.h"

#include <QFontMetrics>
#include <QImage>
#include <QWidget>

using namespace pmtest;

namespace {

constexpr LONG kDark = 8; // RGB 0, 0, 8
constexpr LONG kBackground = 0x00C0C0C0;

// Draws a connected line: the first point only sets the current position, and each later point is
// drawn to from the one before. The list needs at least one point, because the first is read
// without a check.
void line(HPS hps, LONG color, std::initializer_list<POINTL> points) {
    GpiSetColor(hps, color);
    auto it = points.begin();
    GpiMove(hps, &*it);
    for (++it; it != points.end(); ++it)
        GpiLine(hps, &*it);
}

// Handles WM_PAINT and leaves the rest to the default procedure. The order of drawing matters:
// where two lines share a pixel the later one wins, and the test names such corners.
MRESULT statusProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    RECTL rect;
    WinQueryWindowRect(hwnd, &rect);
    // A window's own rectangle starts at (0, 0), so yTop is its height. In the test w is 120 and h
    // is 24.
    LONG w = rect.xRight - rect.xLeft, h = rect.yTop;
    // From here on colour numbers are read as RGB values, so kDark means 0x000008 and not entry 8
    // of a colour table.
    GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
    GpiSetColor(hps, kBackground);
    // Rows run from 0 to h - 1. The x of w is one past the last column, 119, so the outer right
    // edge falls outside the image and no case below names a pixel of it.
    POINTL origin{0, 0}, corner{w, h - 1};
    GpiMove(hps, &origin);
    GpiBox(hps, DRO_FILL, &corner, 0, 0);
    line(hps, CLR_WHITE, {{0, 0}, {0, h - 1}, {w, h - 1}});
    // Ends at (0, 0), where the white line began, so that corner turns dark.
    line(hps, kDark, {{w, h - 1}, {w, 0}, {0, 0}});
    // With 120 by 24 this runs from (3, 3) to (117, 3) and up to (117, 20).
    line(hps, CLR_WHITE, {{3, 3}, {w - 3, 3}, {w - 3, h - 4}});
    // Starts on the white line's end, (117, 20), and finishes on its start, (3, 3), so both shared
    // corners become dark while (117, 3) stays white.
    line(hps, kDark, {{w - 3, h - 4}, {3, h - 4}, {3, 3}});
    rect.xLeft = 3;
    WinDrawText(hps, -1, " Ring ", &rect, CLR_BLACK, kBackground, DT_VCENTER);
    WinEndPaint(hps);
    return 0;
}

} // namespace

TEST(Paint, LinesSetThePixelsTheyName) {
    const LONG W = 120, H = 24;
    FrameWithClient window("PmTestStatus", statusProc, 0, W, H);
    // grab() makes the widget paint itself into a pixmap, which runs statusProc without the window
    // having to be visible on a screen.
    QImage img = PmSeamWidget(window.client)->grab().toImage();
    // The cases count on one image pixel for each unit of PM's coordinates, so a scaled image has
    // to stop the test here.
    ASSERT_EQ(img.width(), W);
    ASSERT_EQ(img.height(), H);
    // PM's (x, y) is the image's (x, H - 1 - y).
    auto at = [&](LONG x, LONG y) { return img.pixel(x, H - 1 - y) & 0xFFFFFF; };
    const QRgb white = 0xFFFFFF, dark = 0x000008, back = 0xC0C0C0;
    struct Case {
        const char* what;
        LONG x, y;
        QRgb rgb;
    } cases[] = {
        {"outer left edge", 0, H / 2, white},
        {"outer top edge", W / 2, H - 1, white},
        {"outer top left corner", 0, H - 1, white},
        {"outer bottom edge", W / 2, 0, dark},
        {"outer bottom left corner, drawn last", 0, 0, dark},
        {"inner bottom edge", W / 2, 3, white},
        {"inner right edge", W - 3, H / 2, white},
        {"inner bottom right corner", W - 3, 3, white},
        {"inner top edge", W / 2, H - 4, dark},
        {"inner left edge", 3, H / 2, dark},
        {"inner corner (3, 3), ended by the left edge", 3, 3, dark},
        {"inner corner (W - 3, H - 4), started by the top edge", W - 3, H - 4, dark},
        {"inside the frame, right of the text", W - 6, H / 2, back},
        {"between the frames", 2, H / 2, back},
    };
    for (auto& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.rgb) << c.what;
    bool text = false;
    // These loops use image coordinates. The inner frame lies in image rows 3 and 20, and the
    // search covers rows 5 to 18 inside it. Only pure black counts, so a frame pixel of 0x000008
    // cannot pass for text.
    for (int x = 4; x < 40 && !text; ++x)
        for (int y = 5; y < H - 5 && !text; ++y)
            text = (img.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_TRUE(text) << "the text is drawn in black beside the left edge";
}

TEST(Paint, FontMetricsAndExtentsAreTheFontsOwn) {
    FrameWithClient window;
    struct Case {
        const char* font;
    } cases[] = {{"8.Helv"}, {"24.Helv"}};
    LONG heights[2];
    for (int i = 0; i < 2; ++i) {
        const char* f = cases[i].font;
        WinSetPresParam(window.client, PP_FONTNAMESIZE, static_cast<ULONG>(strlen(f) + 1),
                        const_cast<char*>(f));
        HPS hps = WinGetPS(window.client);
        FONTMETRICS fm{};
        ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
        QFontMetrics qfm(PmSeamWidget(window.client)->font());
        EXPECT_EQ(fm.lMaxBaselineExt, qfm.height()) << f;
        // The nominal size is given in tenths of a point: 80 for "8.Helv" and 240 for "24.Helv".
        EXPECT_EQ(fm.sNominalPointSize, i == 0 ? 80 : 240);
        // DT_QUERYEXTENT writes the measured extent back into the rectangle, so each text needs a
        // fresh one.
        RECTL wide{0, 0, 1000, 100}, narrow{0, 0, 1000, 100};
        WinDrawText(hps, -1, "WWW", &wide, 0, 0, DT_QUERYEXTENT | DT_LEFT | DT_VCENTER);
        WinDrawText(hps, -1, "iii", &narrow, 0, 0, DT_QUERYEXTENT | DT_LEFT | DT_VCENTER);
        EXPECT_EQ(wide.xRight - wide.xLeft, qfm.horizontalAdvance("WWW"));
        EXPECT_GT(wide.xRight, narrow.xRight);
        EXPECT_EQ(wide.yTop - wide.yBottom, fm.lMaxBaselineExt);
        // For example, a font 14 high in this rectangle of 100 gives a bottom of (100 - 14) / 2 =
        // 43.
        EXPECT_EQ(wide.yBottom, (100 - fm.lMaxBaselineExt) / 2) << "centred vertically";
        RECTL r{0, 0, 10, 10};
        EXPECT_EQ(WinDrawText(hps, -1, "x", &r, 0, 0, DT_LEFT), 0) << "no drawing outside a paint";
        WinReleasePS(hps);
        heights[i] = fm.lMaxBaselineExt;
    }
    EXPECT_GT(heights[0], 6);
    // The second font is three times the size of the first. Asking for more than double leaves
    // room for rounding in the fonts' heights.
    EXPECT_GT(heights[1], heights[0] * 2);
}

TEST(Paint, UnparsableFontNamesFallBack) {
    FrameWithClient window;
    QFont before = PmSeamWidget(window.client)->font();
    // In turn these have no dot, a size that is not a number, no face name and no size. The font
    // is not reset between them, so each name must leave the starting size in place.
    for (const char* f : {"Helv", "x.Helv", "8.", ".8"}) {
        WinSetPresParam(window.client, PP_FONTNAMESIZE, static_cast<ULONG>(strlen(f) + 1),
                        const_cast<char*>(f));
        EXPECT_EQ(PmSeamWidget(window.client)->font().pointSize(), before.pointSize()) << f;
    }
}
