// The handle table, window classes, window creation and destruction, window
// words, the window tree, positions, visibility, texts and presentation
// parameters.

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmWindowWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <optional>

namespace pm {

namespace {

int screenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

int screenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

bool isSpecial(HWND hwnd) {
    return hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT;
}

WindowPtr clientOf(const WindowRecord& frame) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    for (HWND c : frame.children) {
        auto it = core.windows.find(c);
        if (it != core.windows.end() && it->second->id == FID_CLIENT)
            return it->second;
    }
    return nullptr;
}

} // namespace

WindowPtr lookupQuiet(HWND hwnd) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    auto it = core.windows.find(hwnd);
    if (it == core.windows.end())
        return nullptr;
    return it->second;
}

WindowPtr lookup(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec)
        setError(PMERR_INVALID_HWND);
    return rec;
}

HWND hwndFromWidget(const QWidget* w) {
    if (!w)
        return 0;
    return w->property("pmHwnd").toUInt();
}

QWidget* widgetOf(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

QWidget* parentWidgetFor(HWND parent) {
    if (isSpecial(parent))
        return nullptr;
    return widgetOf(parent);
}

int parentHeight(const WindowRecord& rec) {
    if (rec.parent == HWND_DESKTOP)
        return screenHeight();
    WindowPtr p = lookupQuiet(rec.parent);
    return p ? p->cy : 0;
}

void applyGeometry(WindowRecord& rec) {
    if (!rec.widget)
        return;
    // Any LONG may arrive here; Qt takes nothing beyond its widget size limit.
    auto bounded = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    };
    const long long cx = std::min<long long>(rec.cx, QWIDGETSIZE_MAX);
    const long long cy = std::min<long long>(rec.cy, QWIDGETSIZE_MAX);
    QRect r(bounded(rec.x), bounded(parentHeight(rec) - static_cast<long long>(rec.y) - cy),
            static_cast<int>(cx), static_cast<int>(cy));
    // An entry field's margin lies around the rectangle it was given.
    if (rec.kind == Kind::Entry && (rec.style & ES_MARGIN))
        r.adjust(-3, -3, 3, 3);
    // A bordered window without a sizing border keeps the size its program
    // gives it: the window manager offers no resizing, and draws no grip
    // strip for it under the window.
    const ULONG f = rec.frameFlags;
    if (rec.widget->isWindow() && (f & (FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER)) &&
        !(f & FCF_SIZEBORDER))
        rec.widget->setFixedSize(r.size());
    rec.widget->setGeometry(r);
}

void raiseWindow(QWidget* w, bool activate) {
    w->raise();
    if (activate)
        w->activateWindow();
}

// Children keep their distance from the parent's lower edge when it grows.
static void relayoutChildren(WindowRecord& rec) {
    std::vector<HWND> kids;
    {
        std::lock_guard lock(Core::get().mutex);
        kids = rec.children;
    }
    for (HWND c : kids)
        if (WindowPtr child = lookupQuiet(c))
            applyGeometry(*child);
}

// The QWidget of a frame, dialog or registered class.
QWidget* createWindowWidget(WindowRecord& rec, QWidget* parent) {
    Qt::WindowFlags flags;
    if (!parent) {
        flags = Qt::Window;
        ULONG f = rec.frameFlags;
        bool decorated = f & (FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER | FCF_SIZEBORDER);
        if (!decorated) {
            flags |= Qt::FramelessWindowHint;
        } else {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (f & FCF_SYSMENU)
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (f & FCF_MINBUTTON)
                flags |= Qt::WindowMinimizeButtonHint;
            if (f & FCF_MAXBUTTON)
                flags |= Qt::WindowMaximizeButtonHint;
        }
        if (rec.kind != Kind::Dialog && !(f & FCF_TASKLIST))
            flags |= Qt::Tool;
    }
    auto* w = new PmWindowWidget(rec.hwnd, parent, flags);
    if (!parent)
        w->setWindowTitle(fromLocal(rec.text.c_str()));
    if (rec.kind == Kind::Client)
        w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

PM_CATCHES_FORCED_UNWIND void destroyWindowNow(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || rec->destroying)
        return;
    rec->destroying = true;
    try {
        callProc(hwnd, WM_DESTROY, 0, 0);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        keepPending(self());
    }
    std::vector<HWND> kids;
    {
        std::lock_guard lock(Core::get().mutex);
        kids = rec->children;
    }
    for (HWND c : kids)
        destroyWindowNow(c);
    stopTimersOf(hwnd);
    {
        Core& core = Core::get();
        std::lock_guard lock(core.mutex);
        if (WindowPtr p = lookupQuiet(rec->parent)) {
            auto& v = p->children;
            v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        }
        core.windows.erase(hwnd);
    }
    if (QWidget* w = rec->widget.data()) {
        w->setProperty("pmHwnd", 0u);
        w->hide();
        w->deleteLater();
    }
    rec->extra.reset();
    rec->control.reset();
}

QFont fontFromName(const std::string& name) {
    QFont fallback = QApplication::font();
    size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0)
        return fallback;
    int points = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return fallback;
        points = points * 10 + (name[i] - '0');
        if (points > 500)
            return fallback;
    }
    if (points == 0)
        return fallback;
    QStringList parts = QString::fromUtf8(name.c_str() + dot + 1).split('.');
    QString face = parts.value(0).trimmed();
    if (face.isEmpty())
        return fallback;
    QFont f;
    QString lower = face.toLower();
    if (lower == "helv" || lower == "helvetica" || lower.startsWith("system proportional") ||
        lower == "warpsans") {
        f.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        f.setStyleHint(QFont::SansSerif);
    } else if (lower == "courier" || lower.startsWith("system monospaced") ||
               lower == "system vio") {
        f.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        f.setStyleHint(QFont::TypeWriter);
    } else if (lower == "tms rmn" || lower == "times new roman") {
        f.setFamily(QStringLiteral("Serif"));
        f.setStyleHint(QFont::Serif);
    } else {
        f.setFamily(face);
    }
    f.setPointSize(points);
    for (int i = 1; i < parts.size(); ++i) {
        QString attr = parts[i].toLower();
        if (attr == "bold")
            f.setBold(true);
        else if (attr == "italic")
            f.setItalic(true);
        else if (attr == "underscore")
            f.setUnderline(true);
    }
    return f;
}

QFont effectiveFont(HWND hwnd) {
    char name[256] = {};
    ULONG found = 0;
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof name - 1, name, 0) > 0)
        return fontFromName(name);
    if (QWidget* w = widgetOf(hwnd))
        return w->font();
    return QApplication::font();
}

QColor colorFromValue(LONG value, bool rgbMode) {
    QPalette pal = QApplication::palette();
    if (value >= 0 && rgbMode)
        return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    switch (value) {
    case CLR_WHITE:
        return Qt::white;
    case CLR_BLACK:
        return Qt::black;
    case CLR_DEFAULT:
    case CLR_TRUE:
        return pal.color(QPalette::WindowText);
    case CLR_FALSE:
    case CLR_BACKGROUND:
        return pal.color(QPalette::Window);
    case CLR_BLUE:
        return QColor(0, 0, 255);
    case CLR_RED:
        return QColor(255, 0, 0);
    case CLR_PINK:
        return QColor(255, 0, 255);
    case CLR_GREEN:
        return QColor(0, 255, 0);
    case CLR_CYAN:
        return QColor(0, 255, 255);
    case CLR_YELLOW:
        return QColor(255, 255, 0);
    case CLR_NEUTRAL:
        return pal.color(QPalette::WindowText);
    case CLR_DARKGRAY:
        return QColor(128, 128, 128);
    case CLR_DARKBLUE:
        return QColor(0, 0, 128);
    case CLR_DARKRED:
        return QColor(128, 0, 0);
    case CLR_DARKPINK:
        return QColor(128, 0, 128);
    case CLR_DARKGREEN:
        return QColor(0, 128, 0);
    case CLR_DARKCYAN:
        return QColor(0, 128, 128);
    case CLR_BROWN:
        return QColor(128, 128, 0);
    case CLR_PALEGRAY:
        return QColor(204, 204, 204);
    case SYSCLR_DIALOGBACKGROUND:
        return pal.color(QPalette::Window);
    case SYSCLR_MENU:
        return pal.color(QPalette::Window);
    case SYSCLR_WINDOWTEXT:
    case SYSCLR_MENUTEXT:
        return pal.color(QPalette::WindowText);
    case SYSCLR_WINDOWFRAME:
        return pal.color(QPalette::Dark);
    case SYSCLR_WINDOW:
        return pal.color(QPalette::Base);
    case SYSCLR_HILITEFOREGROUND:
        return pal.color(QPalette::HighlightedText);
    case SYSCLR_HILITEBACKGROUND:
        return pal.color(QPalette::Highlight);
    case SYSCLR_BUTTONMIDDLE:
        return pal.color(QPalette::Button);
    case SYSCLR_BUTTONLIGHT:
        return pal.color(QPalette::Light);
    case SYSCLR_BUTTONDARK:
        return pal.color(QPalette::Dark);
    case SYSCLR_SHADOW:
        return pal.color(QPalette::Shadow);
    default:
        return pal.color(QPalette::WindowText);
    }
}

static bool presColor(const WindowRecord& rec, ULONG attr, QColor* out) {
    auto it = rec.presParams.find(attr);
    if (it == rec.presParams.end() || it->second.size() < 4)
        return false;
    LONG v;
    std::memcpy(&v, it->second.data(), 4);
    *out = colorFromValue(v, true);
    return true;
}

void applyPresParams(WindowRecord& rec) {
    QWidget* w = rec.widget.data();
    if (!w)
        return;
    auto font = rec.presParams.find(PP_FONTNAMESIZE);
    if (font != rec.presParams.end()) {
        std::string name(reinterpret_cast<const char*>(font->second.data()), font->second.size());
        name = name.c_str();
        w->setFont(fontFromName(name));
    } else {
        w->setFont(QFont());
    }
    QPalette pal = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette();
    QColor c;
    if (presColor(rec, PP_FOREGROUNDCOLOR, &c))
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, c);
    if (presColor(rec, PP_BACKGROUNDCOLOR, &c))
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            pal.setColor(role, c);
    w->setPalette(pal);
}

std::string toLocal(const QString& s) {
    return s.toUtf8().toStdString();
}

size_t fitLocal(const char* text, size_t size, size_t room) {
    if (size <= room)
        return size;
    size_t n = room;
    // Back to the first byte of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

QString fromLocal(const char* s, LONG len) {
    if (!s)
        return QString();
    return QString::fromUtf8(s, len < 0 ? static_cast<qsizetype>(std::strlen(s)) : len);
}

QString mnemonicText(const char* pmText) {
    QString out;
    for (QChar c : fromLocal(pmText)) {
        if (c == '~')
            out += '&';
        else if (c == '&')
            out += "&&";
        else
            out += c;
    }
    return out;
}

// --- PmWindowWidget ----------------------------------------------------------------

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

// The frame's own procedure: commands, help and closing reach the client.
MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec)
        return 0;
    switch (msg) {
    case WM_COMMAND:
    case WM_HELP:
    case WM_CONTROL:
    case WM_CLOSE:
    case WM_CHAR:
    case WM_CONTEXTMENU:
        if (WindowPtr client = clientOf(*rec))
            return WinSendMsg(client->hwnd, msg, mp1, mp2);
        break;
    default:
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace pm

using namespace pm;

// --- Classes and windows ------------------------------------------------------------

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
    if (!pszClassName || !*pszClassName || !pfnWndProc || pszClassName[0] == '#') {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    core.classes[pszClassName] = Core::ClassInfo{pfnWndProc, flStyle, cbWindowData};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID) {
    if (!pszClass) {
        setError(PMERR_INVALID_CLASS);
        return 0;
    }
    Core& core = Core::get();
    std::string cls = pszClass;
    CreateRequest request;
    if (cls == WC_FRAME) {
        request.kind = Kind::Frame;
        request.proc = frameProc;
        if (auto* fcd = static_cast<const FRAMECDATA*>(pCtlData)) {
            request.frameFlags = fcd->flCreateFlags;
            request.resModule = fcd->hmodResources;
        }
    } else if (cls == WC_MENU) {
        request.kind = Kind::Menu;
        request.proc = menuProc;
    } else if (Kind k = kindForClass(cls); k != Kind::Object) {
        request.kind = k;
        request.proc = controlProc;
    } else {
        std::lock_guard lock(core.mutex);
        auto it = core.classes.find(cls);
        if (it == core.classes.end()) {
            setError(PMERR_INVALID_CLASS);
            return 0;
        }
        request.kind = hwndParent == HWND_OBJECT ? Kind::Object : Kind::Client;
        request.proc = it->second.proc;
        request.classStyle = it->second.style;
        request.cbWords = it->second.cbWords;
    }
    request.className = cls;
    return createWindowOfKind(request, hwndParent, pszName, flStyle, x, y, cx, cy, hwndOwner,
                              hwndInsertBehind, id, pCtlData);
}

namespace pm {

HWND createWindowOfKind(const CreateRequest& request, HWND hwndParent, PCSZ pszName, ULONG flStyle,
                        LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                        ULONG id, PVOID pCtlData) {
    ThreadQueue& q = self();
    Core& core = Core::get();
    {
        std::lock_guard lock(core.mutex);
        if (!q.hmq) {
            q.lastError = PMERRORID(SEVERITY_ERROR, PMERR_NO_MSG_QUEUE);
            return 0;
        }
    }
    if (!isSpecial(hwndParent) && !lookup(hwndParent))
        return 0;
    auto rec = std::make_shared<WindowRecord>();
    rec->kind = request.kind;
    rec->proc = request.proc;
    rec->classStyle = request.classStyle;
    rec->frameFlags = request.frameFlags;
    rec->resModule = request.resModule;
    bool needsWidget =
        hwndParent != HWND_OBJECT && rec->kind != Kind::Object && rec->kind != Kind::Menu;
    if (needsWidget && !onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    rec->className = request.className;
    rec->words.assign(std::max<ULONG>(1, (request.cbWords + 3) / 4), 0);
    rec->parent = hwndParent;
    rec->owner = hwndOwner;
    rec->id = id;
    rec->style = flStyle;
    rec->text = pszName ? pszName : "";
    rec->queue = &q;
    rec->ownerTid = q.tid;
    rec->x = x;
    rec->y = y;
    rec->cx = cx;
    rec->cy = cy;
    rec->visible = flStyle & WS_VISIBLE;
    rec->enabled = !(flStyle & WS_DISABLED);
    WindowPtr parentRec = lookupQuiet(hwndParent);
    if (parentRec && parentRec->kind == Kind::Frame && id == FID_CLIENT) {
        rec->x = rec->y = 0;
        rec->cx = parentRec->cx;
        rec->cy = parentRec->cy;
    }
    {
        std::lock_guard lock(core.mutex);
        rec->hwnd = core.nextHwnd++;
        core.windows[rec->hwnd] = rec;
        if (parentRec)
            parentRec->children.push_back(rec->hwnd);
    }
    if (needsWidget) {
        QWidget* parentWidget = parentWidgetFor(hwndParent);
        QWidget* w =
            (rec->kind == Kind::Frame || rec->kind == Kind::Client || rec->kind == Kind::Dialog)
                ? createWindowWidget(*rec, parentWidget)
                : createControlWidget(*rec, parentWidget);
        w->setProperty("pmHwnd", static_cast<uint>(rec->hwnd));
        rec->widget = w;
        applyGeometry(*rec);
        if (hwndInsertBehind == HWND_BOTTOM)
            w->lower();
        w->setEnabled(rec->enabled);
        w->setVisible(rec->visible);
    }
    HWND hwnd = rec->hwnd;
    if (request.sendCreate) {
        CREATESTRUCT cs{nullptr,   pCtlData, id,      hwndInsertBehind,
                        hwndOwner, rec->cy,  rec->cx, rec->y,
                        rec->x,    flStyle,  pszName, request.className.c_str(),
                        hwndParent};
        MRESULT refused;
        try {
            refused = callProc(hwnd, WM_CREATE, MPFROMP(pCtlData), MPFROMP(&cs));
        } catch (...) {
            destroyWindowNow(hwnd);
            throw;
        }
        if (refused) {
            destroyWindowNow(hwnd);
            setError(PMERR_CREATE_FAILED);
            return 0;
        }
        if (rec->cx || rec->cy)
            callProc(hwnd, WM_SIZE, 0,
                     MPFROM2SHORT(static_cast<USHORT>(rec->cx), static_cast<USHORT>(rec->cy)));
        if (rec->visible)
            callProc(hwnd, WM_SHOW, TRUE, 0);
    }
    return lookupQuiet(hwnd) ? hwnd : 0;
}

} // namespace pm

BOOL WinDestroyWindow(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [hwnd] {
        destroyWindowNow(hwnd);
        return MRESULT(TRUE);
    }));
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    return lookupQuiet(hwnd) ? TRUE : FALSE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec)
        return 0;
    switch (msg) {
    case WM_CLOSE:
        // An unhandled close ends the message loop of the window's thread.
        if (rec->queue) {
            QMSG m{};
            m.msg = WM_QUIT;
            postTo(*rec->queue, m);
        }
        return 0;
    case WM_HELP:
        helpForWindow(hwnd, SHORT1FROMMP(mp1));
        return 0;
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == CN_DRAGOVER)
            return MRFROM2SHORT(DOR_NODROP, DO_UNKNOWN);
        return 0;
    case DM_DRAGOVER:
        return MRFROM2SHORT(DOR_NODROP, DO_UNKNOWN);
    case WM_ERASEBACKGROUND:
        return FALSE;
    default:
        return 0;
    }
}

// --- Window words -------------------------------------------------------------------

static uintptr_t* wordSlot(WindowRecord& rec, LONG index) {
    if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= rec.words.size())
        return nullptr;
    return &rec.words[static_cast<size_t>(index / 4)];
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::lock_guard lock(Core::get().mutex);
    if (index == QWL_STYLE) {
        rec->style = ul;
        return TRUE;
    }
    if (index == QWS_ID) {
        rec->id = ul;
        return TRUE;
    }
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return FALSE;
    }
    *slot = ul;
    return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    std::lock_guard lock(Core::get().mutex);
    if (index == QWL_STYLE)
        return rec->style | (rec->visible ? WS_VISIBLE : 0) | (rec->enabled ? 0 : WS_DISABLED);
    if (index == QWS_ID)
        return rec->id;
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return 0;
    }
    return static_cast<ULONG>(*slot);
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
    return WinSetWindowULong(hwnd, index, us);
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    return static_cast<USHORT>(WinQueryWindowULong(hwnd, index));
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::lock_guard lock(Core::get().mutex);
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return FALSE;
    }
    *slot = reinterpret_cast<uintptr_t>(p);
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return nullptr;
    std::lock_guard lock(Core::get().mutex);
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return nullptr;
    }
    return reinterpret_cast<PVOID>(*slot);
}

// --- The window tree ------------------------------------------------------------------

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    if (isSpecial(hwndParent)) {
        for (auto& [h, rec] : core.windows)
            if (rec->parent == hwndParent && rec->id == id)
                return h;
        return 0;
    }
    WindowPtr parent = lookup(hwndParent);
    if (!parent)
        return 0;
    for (HWND c : parent->children)
        if (WindowPtr rec = lookupQuiet(c); rec && rec->id == id)
            return c;
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    switch (cmd) {
    case QW_PARENT:
        return rec->parent;
    case QW_OWNER:
    case QW_FRAMEOWNER:
        return rec->owner;
    case QW_TOP:
        return rec->children.empty() ? 0 : rec->children.front();
    case QW_BOTTOM:
        return rec->children.empty() ? 0 : rec->children.back();
    case QW_NEXT:
    case QW_PREV: {
        WindowPtr parent = lookupQuiet(rec->parent);
        if (!parent)
            return 0;
        auto& v = parent->children;
        auto it = std::find(v.begin(), v.end(), hwnd);
        if (it == v.end())
            return 0;
        if (cmd == QW_NEXT)
            return ++it == v.end() ? 0 : *it;
        return it == v.begin() ? 0 : *--it;
    }
    default:
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    if (!isSpecial(hwndNewParent) && !lookup(hwndNewParent))
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [rec, hwndNewParent] {
        Core& core = Core::get();
        {
            std::lock_guard lock(core.mutex);
            if (WindowPtr old = lookupQuiet(rec->parent)) {
                auto& v = old->children;
                v.erase(std::remove(v.begin(), v.end(), rec->hwnd), v.end());
            }
            rec->parent = hwndNewParent;
            if (WindowPtr np = lookupQuiet(hwndNewParent))
                np->children.push_back(rec->hwnd);
        }
        if (QWidget* w = rec->widget.data()) {
            if (hwndNewParent == HWND_OBJECT) {
                w->hide();
            } else {
                bool shown = rec->visible;
                w->setParent(parentWidgetFor(hwndNewParent),
                             hwndNewParent == HWND_DESKTOP ? Qt::Window : Qt::Widget);
                applyGeometry(*rec);
                w->setVisible(shown);
            }
        }
        return MRESULT(TRUE);
    }));
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::lock_guard lock(Core::get().mutex);
    rec->owner = hwndNewOwner;
    return TRUE;
}

// --- Positions ----------------------------------------------------------------------------

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        LONG oldX = rec->x, oldY = rec->y, oldCx = rec->cx, oldCy = rec->cy;
        bool wasVisible = rec->visible;
        {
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
            if (fl & SWP_HIDE)
                rec->visible = false;
        }
        bool sized = rec->cx != oldCx || rec->cy != oldCy;
        bool moved = rec->x != oldX || rec->y != oldY;
        QWidget* w = rec->widget.data();
        if (w && (sized || moved)) {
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
        if (w && (fl & SWP_RESTORE) && (w->isMinimized() || w->isMaximized()))
            w->showNormal();
        if (w && (fl & SWP_ACTIVATE) && rec->visible)
            raiseWindow(w->window(), true);
        if (sized) {
            callProc(hwnd, WM_SIZE,
                     MPFROM2SHORT(static_cast<USHORT>(oldCx), static_cast<USHORT>(oldCy)),
                     MPFROM2SHORT(static_cast<USHORT>(rec->cx), static_cast<USHORT>(rec->cy)));
            if (rec->kind == Kind::Frame)
                if (WindowPtr client = clientOf(*rec))
                    WinSetWindowPos(client->hwnd, 0, 0, 0, rec->cx, rec->cy, SWP_SIZE | SWP_MOVE);
        }
        if (moved) {
            callProc(hwnd, WM_MOVE, 0, 0);
            if (rec->kind == Kind::Frame)
                if (WindowPtr client = clientOf(*rec))
                    callProc(client->hwnd, WM_MOVE, 0, 0);
        }
        if (wasVisible != rec->visible)
            callProc(hwnd, WM_SHOW, rec->visible, 0);
        return MRESULT(TRUE);
    }));
}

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
    std::lock_guard lock(Core::get().mutex);
    *pswp = SWP{
        rec->visible ? SWP_SHOW : SWP_HIDE, rec->cy, rec->cx, rec->y, rec->x, HWND_TOP, hwnd, 0, 0};
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
    SWP swp;
    if (!prcl || !WinQueryWindowPos(hwnd, &swp))
        return FALSE;
    *prcl = RECTL{0, 0, swp.cx, swp.cy};
    return TRUE;
}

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

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt) {
    POINTL from, to;
    std::lock_guard lock(Core::get().mutex);
    if (!pptl || cwpt < 0 || !absoluteOrigin(hwndFrom, &from) || !absoluteOrigin(hwndTo, &to))
        return FALSE;
    for (LONG i = 0; i < cwpt; ++i) {
        pptl[i].x += from.x - to.x;
        pptl[i].y += from.y - to.y;
    }
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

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

BOOL WinIsWindowEnabled(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    return rec && rec->enabled ? TRUE : FALSE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::string text = pszText ? pszText : "";
    return static_cast<BOOL>(runOnOwner(rec, [rec, text] {
        rec->text = text;
        applyTextToWidget(*rec);
        return MRESULT(TRUE);
    }));
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer) {
    WindowPtr rec = lookup(hwnd);
    if (!rec || !pchBuffer || cchBufferMax <= 0) {
        if (pchBuffer && cchBufferMax > 0)
            pchBuffer[0] = 0;
        return 0;
    }
    std::string text;
    runOnOwner(rec, [&] {
        text = readTextFromWidget(*rec);
        return MRESULT(TRUE);
    });
    size_t n = fitLocal(text.data(), text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = 0;
    return static_cast<LONG>(n);
}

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

BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL) {
    if (hwnd == HWND_DESKTOP)
        return TRUE;
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::optional<RECTL> area;
    if (prcl)
        area = *prcl;
    auto update = [hwnd, area] {
        WindowPtr r = lookupQuiet(hwnd);
        if (!r || !r->widget)
            return;
        if (!area) {
            r->widget->update();
            return;
        }
        int h = r->widget->height();
        r->widget->update(QRect(area->xLeft, h - area->yTop, area->xRight - area->xLeft,
                                area->yTop - area->yBottom));
    };
    if (onGuiThread())
        update();
    else
        postToGui(update);
    return TRUE;
}

BOOL WinSetToolTip(HWND hwnd, PCSZ pszText) {
    if (!lookup(hwnd))
        return FALSE;
    const QString tip = fromLocal(pszText ? pszText : "");
    auto apply = [hwnd, tip] {
        if (QWidget* w = widgetOf(hwnd))
            w->setToolTip(tip);
    };
    if (onGuiThread())
        apply();
    else
        postToGui(apply);
    return TRUE;
}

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

static HWND hwndAbove(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (HWND h = hwndFromWidget(w))
            return h;
    return 0;
}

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
    return static_cast<BOOL>(runOnGui([pptl] {
        QPoint p = QCursor::pos();
        *pptl = POINTL{p.x(), screenHeight() - 1 - p.y()};
        return MRESULT(TRUE);
    }));
}

// --- Presentation parameters ------------------------------------------------------------

BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValueLen, PVOID pAttrValue) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    if (!pAttrValue || cbAttrValueLen == 0) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> value(static_cast<BYTE*>(pAttrValue),
                            static_cast<BYTE*>(pAttrValue) + cbAttrValueLen);
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        {
            std::lock_guard lock(Core::get().mutex);
            rec->presParams[idAttrType] = value;
        }
        applyPresParams(*rec);
        callProc(hwnd, WM_PRESPARAMCHANGED, idAttrType, 0);
        return MRESULT(TRUE);
    }));
}

ULONG WinQueryPresParam(HWND hwnd, ULONG idAttrType1, ULONG idAttrType2, ULONG* pidAttrTypeFound,
                        ULONG cbAttrValueLen, PVOID pAttrValue, ULONG flOptions) {
    std::lock_guard lock(Core::get().mutex);
    if (pidAttrTypeFound)
        *pidAttrTypeFound = 0;
    WindowPtr rec = lookup(hwnd);
    while (rec) {
        for (ULONG attr : {idAttrType1, idAttrType2}) {
            if (!attr)
                continue;
            auto it = rec->presParams.find(attr);
            if (it == rec->presParams.end())
                continue;
            ULONG n = std::min<ULONG>(cbAttrValueLen, static_cast<ULONG>(it->second.size()));
            if (pAttrValue)
                std::memcpy(pAttrValue, it->second.data(), n);
            if (pidAttrTypeFound)
                *pidAttrTypeFound = attr;
            return n;
        }
        if (flOptions & QPF_NOINHERIT)
            break;
        rec = lookupQuiet(rec->parent);
    }
    return 0;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG idAttrType) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        bool had;
        {
            std::lock_guard lock(Core::get().mutex);
            had = rec->presParams.erase(idAttrType) > 0;
        }
        if (!had)
            return MRESULT(FALSE);
        applyPresParams(*rec);
        callProc(hwnd, WM_PRESPARAMCHANGED, idAttrType, 0);
        return MRESULT(TRUE);
    }));
}

// --- The desktop --------------------------------------------------------------------------

LONG WinQuerySysValue(HWND hwnd, LONG iSysValue) {
    if (!QGuiApplication::instance()) {
        setError(PMERR_NOT_IN_A_PM_SESSION);
        return 0;
    }
    // Screens and styles are Qt's, read on the GUI thread.
    if (!onGuiThread())
        return static_cast<LONG>(
            runOnGui([=] { return static_cast<MRESULT>(WinQuerySysValue(hwnd, iSysValue)); }));
    switch (iSysValue) {
    case SV_CXSCREEN:
        return screenWidth();
    case SV_CYSCREEN:
        return screenHeight();
    case SV_CXPOINTER:
    case SV_CYPOINTER:
        return 32;
    case SV_CYTITLEBAR:
        return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME:
        return 2;
    default:
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return 0;
    }
}

ULONG WinQueryScreenRects(HWND hwnd, RECTL* prcl, ULONG count) {
    if (!QGuiApplication::instance()) {
        setError(PMERR_NOT_IN_A_PM_SESSION);
        return 0;
    }
    if (!onGuiThread())
        return static_cast<ULONG>(
            runOnGui([=] { return static_cast<MRESULT>(WinQueryScreenRects(hwnd, prcl, count)); }));
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    // Frames are placed from the primary screen's height, as applyGeometry does.
    const int height = screenHeight();
    for (ULONG i = 0; prcl && i < count && i < static_cast<ULONG>(screens.size()); ++i) {
        QRect g = screens[static_cast<qsizetype>(i)]->geometry();
        prcl[i] = RECTL{g.x(), height - (g.y() + g.height()), g.x() + g.width(), height - g.y()};
    }
    return static_cast<ULONG>(screens.size());
}

LONG WinQuerySysColor(HWND hwnd, LONG clr, LONG lReserved) {
    if (!QGuiApplication::instance())
        return 0;
    if (!onGuiThread())
        return static_cast<LONG>(
            runOnGui([=] { return static_cast<MRESULT>(WinQuerySysColor(hwnd, clr, lReserved)); }));
    return static_cast<LONG>(colorFromValue(clr, true).rgb() & 0xFFFFFF);
}

BOOL WinAlarm(HWND, ULONG) {
    if (QGuiApplication::instance())
        postToGui([] { QApplication::beep(); });
    return TRUE;
}

BOOL WinShutdownSystem(HAB, HMQ) {
    setError(PMERR_NOT_SUPPORTED);
    return FALSE;
}

HOBJECT WinQueryObject(PCSZ) {
    setError(PMERR_NOT_SUPPORTED);
    return 0;
}

BOOL WinSetObjectData(HOBJECT, PCSZ) {
    setError(PMERR_NOT_SUPPORTED);
    return FALSE;
}
