// The widget behind a registered class's window: Qt's paint, mouse, key,
// move, size and close events turned into the messages of the window's
// procedure.

#include "platform/pm/PmWindowWidget.h"
#include "platform/pm/PmInternal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pm {

PmWindowWidget::PmWindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), hwnd_(hwnd) {
    setProperty("pmHwnd", static_cast<uint>(hwnd));
}

void PmWindowWidget::paintEvent(QPaintEvent* e) {
    WindowPtr rec = lookupQuiet(hwnd_);
    if (!rec || rec->kind == Kind::Frame)
        return;
    QPainter painter(this);
    Core& core = Core::get();
    auto hps = std::make_unique<HpsRecord>();
    HpsRecord* h = hps.get();
    {
        std::lock_guard lock(core.mutex);
        h->hps = core.nextHps++;
        core.hpss[h->hps] = std::move(hps);
    }
    h->hwnd = hwnd_;
    h->painter = &painter;
    h->height = height();
    painter.setFont(effectiveFont(hwnd_));
    h->font = painter.font();
    RECTL update{e->rect().left(), height() - e->rect().bottom() - 1, e->rect().right() + 1,
                 height() - e->rect().top()};
    rec->paintHps = h;
    if (rec->kind == Kind::Client) {
        if (callFromQt(hwnd_, WM_ERASEBACKGROUND, h->hps, MPFROMP(&update)))
            painter.fillRect(e->rect(), colorFromValue(SYSCLR_WINDOW, true));
    } else {
        painter.fillRect(e->rect(), palette().color(QPalette::Window));
    }
    callFromQt(hwnd_, WM_PAINT, 0, 0);
    if (WindowPtr again = lookupQuiet(hwnd_))
        again->paintHps = nullptr;
    std::lock_guard lock(core.mutex);
    core.hpss.erase(h->hps);
}

void PmWindowWidget::postMouse(ULONG msg, QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    USHORT fs = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        fs |= KC_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        fs |= KC_CTRL;
    if (e->modifiers() & Qt::AltModifier)
        fs |= KC_ALT;
    WinPostMsg(hwnd_, msg,
               MPFROM2SHORT(static_cast<USHORT>(p.x()), static_cast<USHORT>(height() - 1 - p.y())),
               MPFROM2SHORT(0, fs));
}

void PmWindowWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        noteButton1(true);
        postMouse(WM_BUTTON1DOWN, e);
    } else if (e->button() == Qt::RightButton)
        postMouse(WM_BUTTON2DOWN, e);
}

void PmWindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        noteButton1(false);
        postMouse(WM_BUTTON1UP, e);
    } else if (e->button() == Qt::RightButton)
        postMouse(WM_BUTTON2UP, e);
}

void PmWindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        postMouse(WM_BUTTON1DBLCLK, e);
    else if (e->button() == Qt::RightButton)
        postMouse(WM_BUTTON2DBLCLK, e);
}

static USHORT virtualKey(int key) {
    switch (key) {
    case Qt::Key_Return:
        return VK_NEWLINE;
    case Qt::Key_Enter:
        return VK_ENTER;
    case Qt::Key_Escape:
        return VK_ESC;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACKSPACE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_F1:
        return VK_F1;
    default:
        return 0;
    }
}

void PmWindowWidget::keyPressEvent(QKeyEvent* e) {
    WindowPtr rec = lookupQuiet(hwnd_);
    if (!rec)
        return;
    if (e->key() == Qt::Key_F1) {
        USHORT id = 0;
        if (WindowPtr fr = lookupQuiet(hwndFromWidget(window()->focusWidget())))
            if (fr->hwnd != hwnd_)
                id = static_cast<USHORT>(fr->id);
        WinPostMsg(hwnd_, WM_HELP, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return;
    }
    if (e->key() == Qt::Key_Menu ||
        (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier))) {
        WinPostMsg(
            hwnd_, WM_CONTEXTMENU,
            MPFROM2SHORT(static_cast<USHORT>(width() / 2), static_cast<USHORT>(height() / 2)),
            MPFROM2SHORT(0, FALSE));
        return;
    }
    if (rec->kind == Kind::Dialog) {
        if (e->key() == Qt::Key_Escape) {
            WinPostMsg(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // The push button with the focus acts as the default button.
            HWND target = 0;
            if (WindowPtr f = lookupQuiet(hwndFromWidget(window()->focusWidget())))
                if (f->kind == Kind::Button && (f->style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON &&
                    f->parent == hwnd_)
                    target = f->hwnd;
            if (!target) {
                std::lock_guard lock(Core::get().mutex);
                for (HWND c : rec->children)
                    if (WindowPtr cr = lookupQuiet(c))
                        if (cr->kind == Kind::Button && (cr->style & BS_DEFAULT) && cr->enabled)
                            target = c;
            }
            if (target)
                WinSendMsg(target, BM_CLICK, 0, 0);
            return;
        }
    }
    USHORT fs = KC_CHAR | KC_VIRTUALKEY;
    USHORT vk = virtualKey(e->key());
    QByteArray text = e->text().toUtf8();
    USHORT ch = text.size() == 1 ? static_cast<BYTE>(text[0]) : 0;
    if (!vk)
        fs &= ~KC_VIRTUALKEY;
    if (!ch)
        fs &= ~KC_CHAR;
    if (e->modifiers() & Qt::ShiftModifier)
        fs |= KC_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        fs |= KC_CTRL;
    if (e->modifiers() & Qt::AltModifier)
        fs |= KC_ALT;
    WinPostMsg(hwnd_, WM_CHAR, MPFROMSH2CH(fs, 1, static_cast<BYTE>(e->nativeScanCode())),
               MPFROM2SHORT(ch, vk));
}

void PmWindowWidget::resizeEvent(QResizeEvent*) {
    WindowPtr rec = lookupQuiet(hwnd_);
    if (!rec)
        return;
    LONG oldCx = rec->cx, oldCy = rec->cy;
    if (oldCx == width() && oldCy == height())
        return;
    {
        std::lock_guard lock(Core::get().mutex);
        rec->cx = width();
        rec->cy = height();
    }
    relayoutChildren(*rec);
    callFromQt(hwnd_, WM_SIZE, MPFROM2SHORT(static_cast<USHORT>(oldCx), static_cast<USHORT>(oldCy)),
               MPFROM2SHORT(static_cast<USHORT>(width()), static_cast<USHORT>(height())));
    if (rec->kind == Kind::Frame)
        if (WindowPtr client = clientOf(*rec))
            WinSetWindowPos(client->hwnd, 0, 0, 0, width(), height(), SWP_SIZE | SWP_MOVE);
}

void PmWindowWidget::moveEvent(QMoveEvent*) {
    if (!isWindow())
        return;
    WindowPtr rec = lookupQuiet(hwnd_);
    if (!rec)
        return;
    LONG x = geometry().x();
    LONG y = screenHeight() - geometry().y() - height();
    if (x == rec->x && y == rec->y)
        return;
    {
        std::lock_guard lock(Core::get().mutex);
        rec->x = x;
        rec->y = y;
    }
    callFromQt(hwnd_, WM_MOVE, 0, 0);
    if (rec->kind == Kind::Frame)
        if (WindowPtr client = clientOf(*rec))
            callFromQt(client->hwnd, WM_MOVE, 0, 0);
}

void PmWindowWidget::closeEvent(QCloseEvent* e) {
    // The window procedure decides; the window stays until it is destroyed.
    e->ignore();
    WindowPtr rec = lookupQuiet(hwnd_);
    if (!rec)
        return;
    HWND target = hwnd_;
    if (rec->kind == Kind::Frame)
        if (WindowPtr client = clientOf(*rec))
            target = client->hwnd;
    WinPostMsg(target, WM_CLOSE, 0, 0);
}

} // namespace pm
