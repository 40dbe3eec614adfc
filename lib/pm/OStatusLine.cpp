/*
 * Keeps one line of text that other threads may replace, and draws it on the window's own thread.
 * setText stores the padded text with the range that may be shortened, both under textLock(), and
 * invalidates the window. The WM_PAINT that follows copies the text, fits it to the current width,
 * records the result for drawnText and draws it. Measuring and painting work on the window's
 * handle, so create() comes first.
 */
#include "lib/pm/OStatusLine.h"

#include "platform/pm/PmGpi.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The parent's handle is read once, here; a null parent gives handle 0.
OStatusLine::OStatusLine(ULONG id, const OWindow* parent, BOOL threeD)
    : OStatusLine(id, parent ? HWND(parent->hwnd) : HWND(0), threeD) {}

void OStatusLine::create() {
    OFrame::create("OStatusLine");
    // Set before show(), so that the first paint already uses this font.
    setFont("8.Helv");
    show();
}

void OStatusLine::setText(const char* newText) {
    setText(newText, 0, 0);
}

void OStatusLine::setText(const char* newText, size_t from, size_t to) {
    if (!newText || frozen)
        return;
    OString shown(" ");
    shown.append(newText);
    shown.append(" ");
    const size_t length = std::strlen(newText);
    // A range reaching past the text is clamped to its end; if from is then not below to, nothing
    // may be shortened.
    to = std::min(to, length);
    {
        // The new string is built beforehand, so the lock is held only for the exchange. With "To:
        // report.txt, 5%" and the range 4 to 14, the stored range is 5 to 15.
        std::lock_guard<std::recursive_mutex> hold(textLock());
        text = std::move(shown);
        // Counted in the shown text, after its leading blank.
        shortenFrom = from < to ? from + 1 : 0;
        shortenTo = from < to ? to + 1 : 0;
    }
    WinInvalidateRect(hwnd, nullptr, TRUE);
}

OString OStatusLine::drawnText() {
    std::lock_guard<std::recursive_mutex> hold(textLock());
    return drawn;
}

std::string OStatusLine::fitted(HPS ps, const std::string& whole, LONG width) {
    auto widthOf = [&](const std::string& s) {
        // A very wide rectangle, so that the window's width does not limit the measurement;
        // DT_QUERYEXTENT draws nothing and puts the text's extent into it.
        RECTL extent{0, 0, 0x7FFF, 0x7FFF};
        WinDrawText(ps, static_cast<LONG>(s.size()), s.c_str(), &extent, 0, 0,
                    drawFlags | DT_QUERYEXTENT);
        return extent.xRight - extent.xLeft;
    };
    size_t from, to;
    {
        std::lock_guard<std::recursive_mutex> hold(textLock());
        from = shortenFrom;
        to = shortenTo;
    }
    // The text was copied under an earlier hold of the lock, so setText may have stored another
    // range since. The size check keeps the substr calls below inside this copy.
    if (from >= to || to > whole.size() || widthOf(whole) <= width)
        return whole;
    // The places where a UTF-8 character of the part begins, and its end.
    std::vector<size_t> cuts;
    for (size_t i = from; i < to; ++i)
        if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80)
            cuts.push_back(i);
    cuts.push_back(to);
    auto candidate = [&](size_t kept) {
        return whole.substr(0, cuts[kept]) + "\u2026" + whole.substr(to);
    };
    // The most characters of the part that still fit; none when even the
    // ellipsis alone does not, and the right edge cuts the line as always.
    size_t low = 0, high = cuts.size() - 1;
    while (low < high) {
        // Rounded up: with low 0 and high 1, rounding down would give 0 again and the loop would
        // never end. For a ten-character part, high starts at 10 and the first try keeps 5
        // characters.
        const size_t mid = (low + high + 1) / 2;
        if (widthOf(candidate(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return candidate(low);
}

OString OStatusLine::copyText() {
    std::lock_guard<std::recursive_mutex> hold(textLock());
    return text;
}

LONG OStatusLine::measure(const char* sample, bool width) {
    // Measuring takes its own presentation space, so it also works outside a paint.
    HPS ps = WinGetPS(hwnd);
    RECTL extent{};
    WinQueryWindowRect(HWND_DESKTOP, &extent);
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
    // Not 0 means handled, which keeps the window procedure from running default processing.
    return 1;
}

void OStatusLine::paint() {
    OString shown = copyText();
    LONG height = threeD ? textHeight() : 0;

    hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &rect);
    // From here colours are RGB values, as shadowColour requires, and not table indexes.
    GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
    // The three-dimensional look gives up 3 pixels on each side to the borders.
    const std::string fit = fitted(hps, shown.getText() ? shown.getText() : "",
                                   rect.xRight - rect.xLeft - (threeD ? 6 : 0));
    {
        std::lock_guard<std::recursive_mutex> hold(textLock());
        drawn = fit.c_str();
    }
    const char* line = fit.c_str();
    LONG length = static_cast<LONG>(fit.size());

    if (threeD) {
        LONG width = rect.xRight - rect.xLeft;
        GpiSetColor(hps, background);
        moveTo(hps, 0, 0);
        POINTL corner{width, height - 1};
        GpiBox(hps, DRO_FILL, &corner, 0, 0);

        // Outer border, raised: light left and top, dark right and bottom.
        // The right edge is the window's last column, width - 1.
        GpiSetColor(hps, CLR_WHITE);
        moveTo(hps, 0, 0);
        lineTo(hps, 0, height - 1);
        // Each line starts where the last one ended, so the order of these calls matters: the dark
        // edges continue from the top right corner. The origin is at the bottom left; with a
        // height of 20 the top edge is at 19 and the inner one at 16.
        lineTo(hps, width - 1, height - 1);
        GpiSetColor(hps, shadowColour);
        lineTo(hps, width - 1, 0);
        lineTo(hps, 0, 0);

        // Inner frame, sunken: light bottom and right, dark top and left.
        GpiSetColor(hps, CLR_WHITE);
        moveTo(hps, 3, 3);
        lineTo(hps, width - 3, 3);
        lineTo(hps, width - 3, height - 4);
        GpiSetColor(hps, shadowColour);
        lineTo(hps, 3, height - 4);
        lineTo(hps, 3, 3);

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
    // The handle is no longer valid once the paint has ended.
    hps = 0;
}
