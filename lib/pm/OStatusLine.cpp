/*
 * Shows one line of text that any thread may replace. setText stores a padded copy under
 * textLock() and invalidates the window; the paint that follows works from a copy of its own, so
 * the lock is not held while drawing. The constructors only record colours, parent and owner, so
 * create() has to come before measuring or painting, which both use hwnd.
 */
#include "lib/pm/OStatusLine.h"

#include "platform/pm/PmGpi.h"

#include <cstring>

namespace {

// The dark edges: RGB red 0, green 0, blue 8.
constexpr LONG shadowColour = 8;

void moveTo(HPS hps, LONG x, LONG y) {
    POINTL point{x, y};
    GpiMove(hps, &point);
}

void lineTo(HPS hps, LONG x, LONG y) {
    POINTL point{x, y};
    GpiLine(hps, &point);
}

} // namespace

// All three constructors end here. CS_SIZEREDRAW has the whole window repainted when its size
// changes, which the borders need because they are drawn from the current width.
OStatusLine::OStatusLine(ULONG id, HWND parent, BOOL threeD)
    : OFrame(id, FCF_NOBYTEALIGN, CS_SIZEREDRAW), text(""), frozen(FALSE), threeD(threeD),
      drawFlags(DT_VCENTER) {
    foreground = SYSCLR_WINDOWTEXT;
    background = threeD ? SYSCLR_BUTTONMIDDLE : SYSCLR_WINDOW;
    setParent(parent);
    setOwner(parent);
}

OStatusLine::OStatusLine(ULONG id, const OWindow& parent, BOOL threeD)
    : OStatusLine(id, HWND(parent.hwnd), threeD) {}

// A null pointer makes parent and owner 0, not HWND_DESKTOP.
OStatusLine::OStatusLine(ULONG id, const OWindow* parent, BOOL threeD)
    : OStatusLine(id, parent ? HWND(parent->hwnd) : HWND(0), threeD) {}

void OStatusLine::create() {
    OFrame::create("OStatusLine");
    setFont("8.Helv");
    show();
}

void OStatusLine::setText(const char* newText) {
    if (!newText || frozen)
        return;
    // The padded text is built before the lock is taken: "Ready" becomes " Ready ", and an empty
    // text becomes two blanks.
    OString shown(" ");
    shown.append(newText);
    shown.append(" ");
    {
        std::lock_guard<std::recursive_mutex> hold(textLock());
        text = std::move(shown);
    }
    WinInvalidateRect(hwnd, nullptr, TRUE);
}

OString OStatusLine::copyText() {
    std::lock_guard<std::recursive_mutex> hold(textLock());
    return text;
}

LONG OStatusLine::measure(const char* sample, bool width) {
    HPS ps = WinGetPS(hwnd);
    RECTL extent{};
    WinQueryWindowRect(HWND_DESKTOP, &extent);
    // DT_QUERYEXTENT draws nothing and shrinks extent to the box around the text; starting from
    // the desktop's rectangle leaves room for a long line. A box 52 wide gives 62.
    WinDrawText(ps, static_cast<LONG>(std::strlen(sample)), sample, &extent, 0, 0,
                drawFlags | DT_QUERYEXTENT);
    WinReleasePS(ps);
    return (width ? extent.xRight - extent.xLeft : extent.yTop - extent.yBottom) + 10;
}

LONG OStatusLine::textWidth() {
    OString shown = copyText();
    return measure(shown.getText() ? shown.getText() : "", true);
}

LONG OStatusLine::textHeight() {
    return measure(" ", false);
}

MRESULT OStatusLine::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT)
        return OFrame::handleMessage(msg, mp1, mp2);
    paint();
    return 1;
}

void OStatusLine::paint() {
    OString shown = copyText();
    const char* line = shown.getText() ? shown.getText() : "";
    LONG length = static_cast<LONG>(std::strlen(line));
    LONG height = threeD ? textHeight() : 0;

    hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &rect);
    // In RGB mode a colour number is an RGB value, as shadowColour is meant; otherwise 8 would be
    // an index into the colour table.
    GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);

    if (threeD) {
        LONG width = rect.xRight - rect.xLeft;
        GpiSetColor(hps, background);
        moveTo(hps, 0, 0);
        POINTL corner{width, height - 1};
        GpiBox(hps, DRO_FILL, &corner, 0, 0);

        // Outer border, raised: light left and top, dark right and bottom.
        // The right edge is the window's last column, width - 1.
        GpiSetColor(hps, CLR_WHITE);
        // GpiLine draws from the current position and leaves it at the line's end, so the order of
        // these calls makes the outline. y grows upwards: row 0 is the bottom one, height - 1 the
        // top one.
        moveTo(hps, 0, 0);
        lineTo(hps, 0, height - 1);
        lineTo(hps, width - 1, height - 1);
        GpiSetColor(hps, shadowColour);
        lineTo(hps, width - 1, 0);
        lineTo(hps, 0, 0);

        // Inner frame, sunken: light bottom and right, dark top and left.
        GpiSetColor(hps, CLR_WHITE);
        // With width 200 and height 24 this frame runs from 3, 3 to 197, 20.
        moveTo(hps, 3, 3);
        lineTo(hps, width - 3, 3);
        lineTo(hps, width - 3, height - 4);
        GpiSetColor(hps, shadowColour);
        lineTo(hps, 3, height - 4);
        lineTo(hps, 3, 3);

        // No DT_ERASERECT in this branch: it would fill the rectangle and wipe out the borders
        // just drawn.
        rect.xLeft = 3;
        WinDrawText(hps, length, line, &rect, foreground, background, drawFlags);
    } else {
        GpiSetColor(hps, background);
        moveTo(hps, 0, 0);
        POINTL corner{rect.xRight, rect.yTop};
        GpiBox(hps, DRO_FILL, &corner, 0, 0);
        WinDrawText(hps, length, line, &rect, foreground, background, drawFlags | DT_ERASERECT);
    }
    WinEndPaint(hps);
    hps = 0;
}
