// Presentation spaces and drawing. PM's coordinates (origin at the lower left,
// y up) become Qt's here: a PM pixel row y is the Qt row height - 1 - y.
// Lines and boxes set the pixels of both end points, as the system does.

#include "platform/pm/PmInternal.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace pm {
namespace {

// The record stays owned by core.hpss and the lock is gone on return, so the pointer is good only
// until WinReleasePS erases the entry. The error is set here, which lets callers answer an unknown
// handle with a bare failure value.
HpsRecord* hpsRecord(HPS hps) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    auto it = core.hpss.find(hps);
    if (it == core.hpss.end()) {
        setError(PMERR_INVALID_HPS);
        return nullptr;
    }
    return it->second.get();
}

// A presentation space that can draw: inside a paint, on the GUI thread.
HpsRecord* drawable(HPS hps) {
    HpsRecord* h = hpsRecord(hps);
    if (!h)
        return nullptr;
    // Spaces made by newHps are given no painter. They can be measured and have their attributes
    // set, but drawing into them ends here.
    if (!h->painter) {
        setError(PMERR_NOT_SUPPORTED);
        return nullptr;
    }
    return h;
}

// In table mode a hit in logTable is already an RGB value, and a miss is passed on as a colour
// index. In RGB mode the table is not consulted at all. With entries loaded from index 16, value
// 17 gives the second entry.
QColor colorOf(const HpsRecord& h, LONG value) {
    if (!h.rgbMode) {
        auto it = h.logTable.find(value);
        if (it != h.logTable.end())
            return colorFromValue(it->second, true);
    }
    return colorFromValue(value, h.rgbMode);
}

// The 1 is needed because y names a pixel row, not an edge: with height 100, row 0 becomes 99 and
// row 99 becomes 0.
int qy(const HpsRecord& h, LONG y) {
    return h.height - 1 - static_cast<int>(y);
}

// Fills the pixels of the rectangle with corners a and b, both included.
void fillPixels(HpsRecord& h, POINTL a, POINTL b, const QColor& c) {
    int left = static_cast<int>(std::min(a.x, b.x));
    int right = static_cast<int>(std::max(a.x, b.x));
    // The flip turns the higher PM row into the smaller Qt row, so the order is settled after
    // converting. With height 100, rows 10 and 20 become 89 and 79: top 79, bottom 89, eleven
    // rows.
    int top = std::min(qy(h, a.y), qy(h, b.y));
    int bottom = std::max(qy(h, a.y), qy(h, b.y));
    // A QRect built from two points contains both of them, which gives the inclusive corners
    // without adding 1.
    h.painter->fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), c);
}

void linePixels(HpsRecord& h, POINTL a, POINTL b, const QColor& c) {
    // Straight lines are filled as rectangles one pixel thick, so their end points are exact and
    // do not depend on how a pen is rasterized.
    if (a.x == b.x || a.y == b.y) {
        fillPixels(h, a, b, c);
        return;
    }
    // The painter is shared by all drawing of this paint, so the pen and the render hint are put
    // back afterwards.
    h.painter->save();
    h.painter->setRenderHint(QPainter::Antialiasing, false);
    // Width 0 is Qt's cosmetic pen: one pixel wide whatever the painter's scale.
    h.painter->setPen(QPen(c, 0));
    h.painter->drawLine(QPoint(a.x, qy(h, a.y)), QPoint(b.x, qy(h, b.y)));
    // Both ends are set explicitly, so the line includes them however drawLine treats its last
    // pixel.
    h.painter->drawPoint(QPoint(a.x, qy(h, a.y)));
    h.painter->drawPoint(QPoint(b.x, qy(h, b.y)));
    h.painter->restore();
}

HPS newHps(HWND hwnd, QFont font, int height) {
    auto rec = std::make_unique<HpsRecord>();
    rec->hwnd = hwnd;
    rec->font = font;
    rec->height = height;
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    // The number is taken and the record entered under one lock, so two threads cannot get the
    // same handle.
    rec->hps = core.nextHps++;
    // Copied out first, because rec is empty once it has been moved into the map.
    HPS hps = rec->hps;
    core.hpss[hps] = std::move(rec);
    return hps;
}

} // namespace
} // namespace pm

using namespace pm;

// Creates no space: it hands out the one the window holds while it is being painted, and only to
// the thread that owns the window. The HPS argument is ignored.
HPS WinBeginPaint(HWND hwnd, HPS, RECTL* prclPaint) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    HpsRecord* h = rec->paintHps;
    if (!h || DosQueryCurrentThreadId() != rec->ownerTid) {
        // Outside a paint there is no painter behind the window.
        setError(PMERR_NOT_SUPPORTED);
        return 0;
    }
    // Text starts in the painter's own font, replacing whatever font the record held before.
    h->font = h->painter->font();
    // The whole window is reported as the area to paint, whatever part needed it.
    if (prclPaint)
        *prclPaint = RECTL{0, 0, rec->cx, rec->cy};
    return h->hps;
}

// Releases nothing. It reports whether the handle belongs to a space with a painter.
BOOL WinEndPaint(HPS hps) {
    HpsRecord* h = hpsRecord(hps);
    return h && h->painter ? TRUE : FALSE;
}

HPS WinGetPS(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    // Font and height are read on the window's owner thread. The height is a snapshot: a later
    // resize does not reach this space. Each space stays in core.hpss until WinReleasePS.
    return static_cast<HPS>(runOnOwner(rec, [hwnd, rec] {
        return static_cast<MRESULT>(newHps(hwnd, effectiveFont(hwnd), rec->cy));
    }));
}

BOOL WinReleasePS(HPS hps) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    auto it = core.hpss.find(hps);
    // A space with a painter belongs to a running paint and is refused, since the window's
    // paintHps would be left pointing at an erased record.
    if (it == core.hpss.end() || it->second->painter) {
        setError(PMERR_INVALID_HPS);
        return FALSE;
    }
    core.hpss.erase(it);
    return TRUE;
}

// Measures or draws, depending on DT_QUERYEXTENT, and returns the number of bytes taken from the
// text, or 0 on failure.
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, RECTL* prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd) {
    HpsRecord* h = hpsRecord(hps);
    if (!h || !lpchText || !prcl) {
        // For a bad handle hpsRecord has already set the error, and it must not be overwritten.
        if (h)
            setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    // Fonts and the painter are used on the GUI thread. runOnGui waits for the answer, so the
    // caller's text and rectangle outlive the call made there.
    if (!onGuiThread())
        return static_cast<LONG>(runOnGui([=] {
            return static_cast<MRESULT>(
                WinDrawText(hps, cchText, lpchText, prcl, clrFore, clrBack, flCmd));
        }));
    LONG n = cchText < 0 ? static_cast<LONG>(std::strlen(lpchText)) : cchText;
    QString text = fromLocal(lpchText, n);
    QFont font = h->font;
    if (flCmd & DT_UNDERSCORE)
        font.setUnderline(true);
    if (flCmd & DT_STRIKEOUT)
        font.setStrikeOut(true);
    QFontMetrics fm(font);
    int textFlags = Qt::TextSingleLine;
    if (flCmd & DT_MNEMONIC) {
        text = mnemonicText(toLocal(text).c_str());
        textFlags |= Qt::TextShowMnemonic;
    }
    // Wrapping replaces the single-line flag instead of joining it. Only the mnemonic flag is
    // carried over.
    if (flCmd & DT_WORDBREAK)
        textFlags = Qt::TextWordWrap | (textFlags & Qt::TextShowMnemonic);
    Qt::Alignment align = (flCmd & DT_CENTER)  ? Qt::AlignHCenter
                          : (flCmd & DT_RIGHT) ? Qt::AlignRight
                                               : Qt::AlignLeft;
    align |= (flCmd & DT_VCENTER)  ? Qt::AlignVCenter
             : (flCmd & DT_BOTTOM) ? Qt::AlignBottom
                                   : Qt::AlignTop;
    // Measuring comes before the painter check, so it also works with a space from WinGetPS.
    if (flCmd & DT_QUERYEXTENT) {
        LONG w = fm.horizontalAdvance(text);
        LONG ht = fm.height();
        if (flCmd & DT_WORDBREAK) {
            // The height of 100000 leaves room for the wrapped lines, so the width alone decides
            // where they break.
            QRect b =
                fm.boundingRect(QRect(0, 0, prcl->xRight - prcl->xLeft, 100000), textFlags, text);
            w = b.width();
            ht = b.height();
        }
        // The rectangle is rewritten to enclose the text where it would be drawn. With xLeft 0,
        // xRight 100 and a text 40 wide, DT_CENTER gives 30 to 70. With yBottom 0, yTop 50 and
        // height 20, top alignment gives 30 to 50.
        LONG width = prcl->xRight - prcl->xLeft, height = prcl->yTop - prcl->yBottom;
        LONG x = (flCmd & DT_CENTER)  ? prcl->xLeft + (width - w) / 2
                 : (flCmd & DT_RIGHT) ? prcl->xRight - w
                                      : prcl->xLeft;
        LONG y = (flCmd & DT_VCENTER)  ? prcl->yBottom + (height - ht) / 2
                 : (flCmd & DT_BOTTOM) ? prcl->yBottom
                                       : prcl->yTop - ht;
        *prcl = RECTL{x, y, x + w, y + ht};
        return n;
    }
    if (!h->painter) {
        setError(PMERR_NOT_SUPPORTED);
        return 0;
    }
    // The right and top edges of a RECTL lie outside it, while both QRect corners lie inside. With
    // height 100, yBottom 10 and yTop 30 become Qt rows 70 to 89, which is 20 rows.
    QRect r(QPoint(prcl->xLeft, h->height - prcl->yTop),
            QPoint(prcl->xRight - 1, h->height - prcl->yBottom - 1));
    QColor fore = colorOf(*h, (flCmd & DT_TEXTATTRS) ? h->color : clrFore);
    QColor back = colorOf(*h, (flCmd & DT_TEXTATTRS) ? h->backColor : clrBack);
    if (flCmd & DT_ERASERECT)
        h->painter->fillRect(r, back);
    h->painter->save();
    h->painter->setFont(font);
    h->painter->setPen(fore);
    // Intersecting keeps the clip the painter already has. Replacing it could let the text draw
    // outside that region.
    h->painter->setClipRect(r, Qt::IntersectClip);
    h->painter->drawText(r, static_cast<int>(align) | textFlags, text);
    h->painter->restore();
    return n;
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
    HpsRecord* h = drawable(hps);
    if (!h || !prcl)
        return FALSE;
    // Must come before the subtraction below. With xLeft and xRight both 5 the corners would be 5
    // and 4, and fillPixels, which orders its corners, would paint two columns.
    if (prcl->xRight <= prcl->xLeft || prcl->yTop <= prcl->yBottom)
        return TRUE;
    fillPixels(*h, POINTL{prcl->xLeft, prcl->yBottom}, POINTL{prcl->xRight - 1, prcl->yTop - 1},
               colorOf(*h, lColor));
    return TRUE;
}

BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            const LONG* alTable) {
    HpsRecord* h = hpsRecord(hps);
    if (!h)
        return FALSE;
    // The reset comes first, so entries from this same call land in an empty table. Without it
    // they are merged into the existing ones.
    if (flOptions & LCOL_RESET) {
        h->logTable.clear();
        h->rgbMode = false;
    }
    switch (lFormat) {
    case LCOLF_RGB:
        h->rgbMode = true;
        return TRUE;
    // Leaves RGB mode but keeps the table entries, which apply again from now on.
    case LCOLF_DEFAULT:
        h->rgbMode = false;
        return TRUE;
    case LCOLF_CONSECRGB:
        if (lCount < 0 || (lCount > 0 && !alTable)) {
            setError(PMERR_INVALID_PARAMETER);
            return FALSE;
        }
        // Consecutive colours: with lStart 16 and lCount 2, alTable[0] is stored for index 16 and
        // alTable[1] for 17.
        h->rgbMode = false;
        for (LONG i = 0; i < lCount; ++i)
            h->logTable[lStart + i] = alTable[i];
        return TRUE;
    case LCOLF_INDRGB:
        // lCount counts LONGs, not entries. They come in pairs of index and colour, so 4 means two
        // entries and an odd count is refused.
        if (lCount < 0 || lCount % 2 || (lCount > 0 && !alTable)) {
            setError(PMERR_INVALID_PARAMETER);
            return FALSE;
        }
        h->rgbMode = false;
        for (LONG i = 0; i < lCount; i += 2)
            h->logTable[alTable[i]] = alTable[i + 1];
        return TRUE;
    default:
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
    HpsRecord* h = hpsRecord(hps);
    if (!h)
        return FALSE;
    // Kept as given and resolved by colorOf at each draw, so a later change of the colour table
    // also affects a colour set earlier.
    h->color = lColor;
    return TRUE;
}

LONG GpiQueryColor(HPS hps) {
    HpsRecord* h = hpsRecord(hps);
    return h ? h->color : CLR_DEFAULT;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
    HpsRecord* h = hpsRecord(hps);
    if (!h)
        return FALSE;
    h->backColor = lColor;
    return TRUE;
}

BOOL GpiMove(HPS hps, const POINTL* pptl) {
    HpsRecord* h = hpsRecord(hps);
    if (!h || !pptl)
        return FALSE;
    h->position = *pptl;
    return TRUE;
}

BOOL GpiQueryCurrentPosition(HPS hps, POINTL* pptl) {
    HpsRecord* h = hpsRecord(hps);
    if (!h || !pptl)
        return FALSE;
    *pptl = h->position;
    return TRUE;
}

LONG GpiLine(HPS hps, const POINTL* pptl) {
    HpsRecord* h = drawable(hps);
    if (!h || !pptl)
        return GPI_ERROR;
    linePixels(*h, h->position, *pptl, colorOf(*h, h->color));
    // The end becomes the new current position, so successive calls draw a connected line.
    h->position = *pptl;
    return GPI_OK;
}

// The box spans from the current position to pptl. Unlike GpiLine, it leaves the current position
// where it was.
LONG GpiBox(HPS hps, LONG lControl, const POINTL* pptl, LONG, LONG) {
    HpsRecord* h = drawable(hps);
    if (!h || !pptl)
        return GPI_ERROR;
    QColor c = colorOf(*h, h->color);
    POINTL a = h->position, b = *pptl;
    if (lControl == DRO_FILL || lControl == DRO_OUTLINEFILL)
        fillPixels(*h, a, b, c);
    if (lControl == DRO_OUTLINE || lControl == DRO_OUTLINEFILL) {
        // The sides run from a around the box and back to a. Each is horizontal or vertical, so
        // linePixels fills it exactly.
        linePixels(*h, a, POINTL{b.x, a.y}, c);
        linePixels(*h, POINTL{b.x, a.y}, b, c);
        linePixels(*h, b, POINTL{a.x, b.y}, c);
        linePixels(*h, POINTL{a.x, b.y}, a, c);
    }
    if (lControl < DRO_FILL || lControl > DRO_OUTLINEFILL) {
        setError(PMERR_INVALID_PARAMETER);
        return GPI_ERROR;
    }
    return GPI_OK;
}

LONG GpiCharStringAt(HPS hps, const POINTL* pptl, LONG lCount, PCCH pchString) {
    HpsRecord* h = drawable(hps);
    if (!h || !pptl || !pchString || lCount < 0)
        return GPI_ERROR;
    QString text = fromLocal(pchString, lCount);
    h->painter->save();
    h->painter->setFont(h->font);
    h->painter->setPen(colorOf(*h, h->color));
    // Drawing at a point puts the text's baseline on that row, starting at x.
    h->painter->drawText(QPoint(pptl->x, qy(*h, pptl->y)), text);
    h->painter->restore();
    // The position moves on by the text's advance width, so a following string can continue from
    // it.
    h->position = POINTL{pptl->x + QFontMetrics(h->font).horizontalAdvance(text), pptl->y};
    return GPI_OK;
}

BOOL GpiErase(HPS hps) {
    HpsRecord* h = drawable(hps);
    if (!h)
        return FALSE;
    // Uses the system window colour, not the colour set by GpiSetBackColor.
    h->painter->fillRect(h->painter->window(), colorFromValue(SYSCLR_WINDOW, true));
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS* pfmMetrics) {
    HpsRecord* h = hpsRecord(hps);
    if (!h || !pfmMetrics || lMetricsLength <= 0)
        return FALSE;
    // Fonts are measured where Qt keeps them: on the GUI thread.
    if (!onGuiThread())
        return static_cast<BOOL>(runOnGui(
            [=] { return MRESULT(GpiQueryFontMetrics(hps, lMetricsLength, pfmMetrics)); }));
    QFontMetrics fm(h->font);
    FONTMETRICS m{};
    QByteArray family = h->font.family().toUtf8();
    // m starts zeroed and the last byte is left alone, so a long family name is cut but still ends
    // with a zero byte.
    std::strncpy(m.szFamilyname, family.constData(), sizeof m.szFamilyname - 1);
    std::strncpy(m.szFacename, family.constData(), sizeof m.szFacename - 1);
    m.lMaxAscender = fm.ascent();
    m.lMaxDescender = fm.descent();
    m.lEmHeight = fm.ascent() + fm.descent();
    m.lXHeight = fm.xHeight();
    m.lLowerCaseAscent = fm.ascent();
    m.lLowerCaseDescent = fm.descent();
    m.lInternalLeading = 0;
    m.lExternalLeading = fm.leading();
    m.lAveCharWidth = fm.averageCharWidth();
    m.lMaxCharInc = fm.maxWidth();
    m.lEmInc = fm.horizontalAdvance(QLatin1Char('M'));
    m.lMaxBaselineExt = fm.height();
    // Qt reports -1 for a font sized in pixels, which becomes 0 here. The field is in tenths of a
    // point: 10 points give 100.
    int points = h->font.pointSize() > 0 ? h->font.pointSize() : 0;
    m.sNominalPointSize = static_cast<SHORT>(points * 10);
    m.sXDeviceRes = 96;
    m.sYDeviceRes = 96;
    // A caller may pass a shorter length and gets just the leading part of the structure.
    std::memcpy(pfmMetrics, &m, std::min<size_t>(static_cast<size_t>(lMetricsLength), sizeof m));
    return TRUE;
}
