// Positions, sizes and the z-order of windows in the lower-left
// coordinates of the display system, their visibility, texts, repaints,
// focus and the pointer.

#include "platform/pm/PmInternal.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

using namespace pm;

// Changes and reports the geometry, visibility, text, focus and repainting of windows. Position
// and size live in the window record, counted from the parent's lower left corner; WinSetWindowPos
// updates the record, brings the Qt widget into line and then tells the window procedure, all on
// the owner's thread. Position queries and point mapping read the records under Core::mutex and do
// not ask Qt. Invalidations and tool tips from other threads are gathered by window, so one post
// to the GUI thread serves a whole burst.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        // Kept to tell later what really changed; WM_SIZE, WM_MOVE and WM_SHOW are sent only for a
        // difference.
        LONG oldX = rec->x, oldY = rec->y, oldCx = rec->cx, oldCy = rec->cy;
        bool wasVisible = rec->visible;
        {
            // Held only while the fields change, so that a reader sees a matching set, and
            // released before any window procedure runs.
            std::lock_guard lock(Core::get().mutex);
            // Qt keeps geometry in int, and no widget grows past QWIDGETSIZE_MAX:
            // beyond that, turning PM's coordinates into Qt's would overflow.
            if (fl & SWP_SIZE) {
                rec->cx = std::clamp<LONG>(cx, 0, QWIDGETSIZE_MAX);
                rec->cy = std::clamp<LONG>(cy, 0, QWIDGETSIZE_MAX);
            }
            if (fl & SWP_MOVE) {
                rec->x = std::clamp<LONG>(x, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                rec->y = std::clamp<LONG>(y, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            if (fl & SWP_SHOW)
                rec->visible = true;
            // Tested after SWP_SHOW, so hiding wins when both flags are given.
            if (fl & SWP_HIDE)
                rec->visible = false;
        }
        // Compared after clamping: a width of -5 for a window already 0 wide is no change and
        // sends nothing.
        bool sized = rec->cx != oldCx || rec->cy != oldCy;
        bool moved = rec->x != oldX || rec->y != oldY;
        QWidget* w = rec->widget.data();
        if (w && (sized || moved)) {
            // The window first, then its children, whose Qt positions depend on the parent's new
            // height.
            applyGeometry(*rec);
            relayoutChildren(*rec);
        }
        if (w && (fl & SWP_ZORDER)) {
            if (hwndInsertBehind == HWND_TOP)
                raiseWindow(w, false);
            else if (hwndInsertBehind == HWND_BOTTOM)
                w->lower();
            else if (QWidget* behind = widgetOf(hwndInsertBehind))
                w->stackUnder(behind);
        }
        if (w && (fl & (SWP_SHOW | SWP_HIDE)))
            setWidgetVisible(w, rec->visible, fl & SWP_ACTIVATE);
        if (w && (fl & SWP_MINIMIZE))
            w->showMinimized();
        if (w && (fl & SWP_MAXIMIZE))
            w->showMaximized();
        // showNormal also makes a widget visible, so it is called only to leave the minimized or
        // maximized state.
        if (w && (fl & SWP_RESTORE) && (w->isMinimized() || w->isMaximized()))
            w->showNormal();
        if (w && (fl & SWP_ACTIVATE) && rec->visible)
            raiseWindow(w->window(), true);
        if (sized) {
            // Sent after the widget has its new geometry, with the old size in mp1 and the new one
            // in mp2.
            callProc(hwnd, WM_SIZE,
                     MPFROM2SHORT(static_cast<USHORT>(oldCx), static_cast<USHORT>(oldCy)),
                     MPFROM2SHORT(static_cast<USHORT>(rec->cx), static_cast<USHORT>(rec->cy)));
            // The client is made to fill the frame. The nested call sends the client its own
            // WM_SIZE if its size changes.
            if (rec->kind == Kind::Frame)
                if (WindowPtr client = clientOf(*rec))
                    WinSetWindowPos(client->hwnd, 0, 0, 0, rec->cx, rec->cy, SWP_SIZE | SWP_MOVE);
        }
        if (moved) {
            callProc(hwnd, WM_MOVE, 0, 0);
            // The client keeps its place within the frame but has moved on the screen, so it is
            // told as well.
            if (rec->kind == Kind::Frame)
                if (WindowPtr client = clientOf(*rec))
                    callProc(client->hwnd, WM_MOVE, 0, 0);
        }
        if (wasVisible != rec->visible)
            callProc(hwnd, WM_SHOW, rec->visible, 0);
        return MRESULT(TRUE);
    }));
}

// Answers from the record without a call to the owner's thread. The desktop is answered from the
// system values, with its origin at 0, 0.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
    if (!pswp) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hwnd == HWND_DESKTOP) {
        *pswp = SWP{SWP_SHOW,
                    WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN),
                    WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                    0,
                    0,
                    HWND_TOP,
                    HWND_DESKTOP,
                    0,
                    0};
        return TRUE;
    }
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    // WinSetWindowPos changes these fields under the same lock, so position and size belong
    // together.
    std::lock_guard lock(Core::get().mutex);
    *pswp = SWP{
        rec->visible ? SWP_SHOW : SWP_HIDE, rec->cy, rec->cx, rec->y, rec->x, HWND_TOP, hwnd, 0, 0};
    return TRUE;
}

// In the window's own coordinates, so the lower left corner is 0, 0; xRight and yTop equal the
// width and height and lie just outside.
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
    SWP swp;
    if (!prcl || !WinQueryWindowPos(hwnd, &swp))
        return FALSE;
    *prcl = RECTL{0, 0, swp.cx, swp.cy};
    return TRUE;
}

// Adds up the positions from hwnd through its parents until the desktop, the object window or no
// parent is reached. A button at x 10 in a client at 0 in a frame at 200 gives 210. False, with
// out unchanged, if a handle on the way is stale.
static bool absoluteOrigin(HWND hwnd, POINTL* out) {
    POINTL p{0, 0};
    for (HWND h = hwnd; h && !isSpecial(h);) {
        WindowPtr rec = lookup(h);
        if (!rec)
            return false;
        p.x += rec->x;
        p.y += rec->y;
        h = rec->parent;
    }
    *out = p;
    return true;
}

// Moves the points by the difference of the two origins: from a window at 210 to one at 50, x 5
// becomes 165. Both origins are found before a point is touched, so a failure leaves the array as
// it was.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt) {
    POINTL from, to;
    // Held across both walks so that no window moves between them. The mutex is recursive, so
    // functions called here may lock it again.
    std::lock_guard lock(Core::get().mutex);
    if (!pptl || cwpt < 0 || !absoluteOrigin(hwndFrom, &from) || !absoluteOrigin(hwndTo, &to))
        return FALSE;
    for (LONG i = 0; i < cwpt; ++i) {
        pptl[i].x += from.x - to.x;
        pptl[i].y += from.y - to.y;
    }
    return TRUE;
}

// Without SWP_SIZE and SWP_MOVE the zeros for position and size are ignored.
BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

// TRUE only if the window and its ancestors up to the desktop are all marked visible. A missing
// record on the way gives FALSE and records no error.
BOOL WinIsWindowVisible(HWND hwnd) {
    std::lock_guard lock(Core::get().mutex);
    for (HWND h = hwnd; h != HWND_DESKTOP;) {
        WindowPtr rec = lookupQuiet(h);
        if (!rec || !rec->visible)
            return FALSE;
        h = rec->parent;
    }
    return TRUE;
}

// WM_ENABLE goes out only when the state changes. fEnable is reduced to bool for the comparison,
// so that any nonzero value equals true.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        bool was = rec->enabled;
        rec->enabled = fEnable;
        if (QWidget* w = rec->widget.data())
            w->setEnabled(fEnable);
        if (was != static_cast<bool>(fEnable))
            callProc(hwnd, WM_ENABLE, fEnable, 0);
        return MRESULT(TRUE);
    }));
}

// Looks at the window's own flag only, not at its parents'.
BOOL WinIsWindowEnabled(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    return rec && rec->enabled ? TRUE : FALSE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    // A null text empties the window's text.
    std::string text = pszText ? pszText : "";
    return static_cast<BOOL>(runOnOwner(rec, [rec, text] {
        rec->text = text;
        applyTextToWidget(*rec);
        return MRESULT(TRUE);
    }));
}

// Copies the text as the widget has it now and returns the bytes copied, without the terminator.
// On failure a usable buffer still receives an empty string.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer) {
    WindowPtr rec = lookup(hwnd);
    if (!rec || !pchBuffer || cchBufferMax <= 0) {
        if (pchBuffer && cchBufferMax > 0)
            pchBuffer[0] = 0;
        return 0;
    }
    std::string text;
    // Capturing by reference works because runOnOwner returns only after the work is finished.
    runOnOwner(rec, [&] {
        text = readTextFromWidget(*rec);
        return MRESULT(TRUE);
    });
    // One byte is kept for the terminator and no character is split: "aé" takes 3 bytes, so a
    // buffer of 3 leaves room for 2 and receives only "a".
    size_t n = fitLocal(text.data(), text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = 0;
    return static_cast<LONG>(n);
}

// Counts bytes, not characters; a buffer for WinQueryWindowText needs one more.
LONG WinQueryWindowTextLength(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    std::string text;
    runOnOwner(rec, [&] {
        text = readTextFromWidget(*rec);
        return MRESULT(TRUE);
    });
    return static_cast<LONG>(text.size());
}

namespace {

// Areas invalidated from other threads and not yet handed to Qt, by window
// (none: the whole window): a burst of them while the GUI thread is busy
// costs one post a window, however many calls invalidate it meanwhile.
std::mutex invalidLock;
std::map<HWND, std::optional<RECTL>> invalidWaiting;

// Both areas in one; none is the whole window.
std::optional<RECTL> unionOf(const std::optional<RECTL>& a, const std::optional<RECTL>& b) {
    if (!a || !b)
        return std::nullopt;
    // The smallest rectangle around both, gap included: 0 to 10 and 50 to 60 become 0 to 60.
    return RECTL{std::min(a->xLeft, b->xLeft), std::min(a->yBottom, b->yBottom),
                 std::max(a->xRight, b->xRight), std::max(a->yTop, b->yTop)};
}

// Runs on the GUI thread, possibly well after the request, so a window gone by then is passed over
// quietly. update only schedules the painting.
void updateArea(HWND hwnd, const std::optional<RECTL>& area) {
    WindowPtr r = lookupQuiet(hwnd);
    if (!r || !r->widget)
        return;
    if (!area) {
        r->widget->update();
        return;
    }
    int h = r->widget->height();
    // From PM's bottom edge to Qt's top edge: in a widget 100 high, yBottom 10 and yTop 30 become
    // top 70 and height 20.
    r->widget->update(
        QRect(area->xLeft, h - area->yTop, area->xRight - area->xLeft, area->yTop - area->yBottom));
}

} // namespace

BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL) {
    if (hwnd == HWND_DESKTOP)
        return TRUE;
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::optional<RECTL> area;
    // Copied, because the caller's rectangle may be gone when the post runs.
    if (prcl)
        area = *prcl;
    if (onGuiThread()) {
        updateArea(hwnd, area);
        return TRUE;
    }
    {
        std::lock_guard guard(invalidLock);
        // Only the call that creates the entry goes on to post. Later ones widen the waiting area
        // and leave, since the post already under way will pick it up.
        auto [waiting, first] = invalidWaiting.try_emplace(hwnd, area);
        if (!first) {
            waiting->second = unionOf(waiting->second, area);
            return TRUE;
        }
    }
    const bool posted = postToGui([hwnd] {
        std::optional<RECTL> waiting;
        {
            std::lock_guard guard(invalidLock);
            auto found = invalidWaiting.find(hwnd);
            if (found == invalidWaiting.end())
                return;
            waiting = found->second;
            // Removed under the lock before the update, so an invalidation arriving from now on
            // makes a new entry and a new post and is not lost.
            invalidWaiting.erase(found);
        }
        updateArea(hwnd, waiting);
    });
    if (!posted) {
        // Without a GUI thread to paint, nothing waits for one.
        std::lock_guard guard(invalidLock);
        invalidWaiting.erase(hwnd);
    }
    return TRUE;
}

namespace {

// Tool tips set from other threads and not yet applied, by window: a burst
// of them costs one post a window, and the latest text wins.
std::mutex tipsLock;
std::map<HWND, QString> tipsWaiting;

} // namespace

// A null text removes the tip. The GUI thread sets it directly, while other threads leave it in
// tipsWaiting and return without waiting.
BOOL WinSetToolTip(HWND hwnd, PCSZ pszText) {
    if (!lookup(hwnd))
        return FALSE;
    QString tip = fromLocal(pszText ? pszText : "");
    if (onGuiThread()) {
        {
            // A post still waiting would bring an older text back.
            std::lock_guard guard(tipsLock);
            if (auto waiting = tipsWaiting.find(hwnd); waiting != tipsWaiting.end())
                waiting->second = tip;
        }
        if (QWidget* w = widgetOf(hwnd))
            w->setToolTip(tip);
        return TRUE;
    }
    {
        std::lock_guard guard(tipsLock);
        // False in second means a text was already waiting: it has been replaced, and its post
        // will apply the new one.
        if (!tipsWaiting.insert_or_assign(hwnd, std::move(tip)).second)
            return TRUE;
    }
    postToGui([hwnd] {
        QString latest;
        {
            std::lock_guard guard(tipsLock);
            auto waiting = tipsWaiting.find(hwnd);
            if (waiting == tipsWaiting.end())
                return;
            latest = std::move(waiting->second);
            // Taken out in the same locked step as the text, so a tip set after this posts again.
            tipsWaiting.erase(waiting);
        }
        if (QWidget* w = widgetOf(hwnd))
            w->setToolTip(latest);
    });
    return TRUE;
}

// repaint paints at once instead of scheduling, so a visible window has been painted on return.
BOOL WinUpdateWindow(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [rec] {
        if (QWidget* w = rec->widget.data())
            if (w->isVisible())
                w->repaint();
        return MRESULT(TRUE);
    }));
}

BOOL WinSetFocus(HWND, HWND hwndNewFocus) {
    // No window or the desktop means that nothing shall have the focus. This is posted, so the
    // focus may still be there on return.
    if (!hwndNewFocus || hwndNewFocus == HWND_DESKTOP) {
        postToGui([] {
            if (QWidget* f = QApplication::focusWidget())
                f->clearFocus();
        });
        return TRUE;
    }
    WindowPtr rec = lookup(hwndNewFocus);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [rec] {
        if (QWidget* w = rec->widget.data())
            w->setFocus(Qt::OtherFocusReason);
        return MRESULT(TRUE);
    }));
}

// The focus may lie on an inner widget that Qt made for a control and that has no handle itself,
// so this climbs to the nearest widget that has one; 0 if none does.
static HWND hwndAbove(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (HWND h = hwndFromWidget(w))
            return h;
    return 0;
}

// Qt's focus widget may be read only on the GUI thread; other threads get 0.
HWND WinQueryFocus(HWND) {
    if (!onGuiThread())
        return 0;
    return hwndAbove(QApplication::focusWidget());
}

HWND WinQueryActiveWindow(HWND) {
    if (!onGuiThread())
        return 0;
    return hwndAbove(QApplication::activeWindow());
}

BOOL WinQueryPointerPos(HWND, POINTL* pptl) {
    if (!pptl || !QGuiApplication::instance())
        return FALSE;
    // pptl can be written from the GUI thread because the caller waits here. The y is reversed: on
    // a screen 1080 high, Qt's row 0 becomes 1079. Without a GUI thread the result is FALSE.
    return static_cast<BOOL>(runOnGui([pptl] {
        QPoint p = QCursor::pos();
        *pptl = POINTL{p.x(), screenHeight() - 1 - p.y()};
        return MRESULT(TRUE);
    }));
}
