// The handle table, window classes, window creation and destruction, the
// window tree and the desktop. Beside it: fonts and colours (PmFonts.cpp),
// the widget that turns Qt events into messages (PmWindowWidget.cpp), window
// words (PmWindowWords.cpp), positions and what goes with them
// (PmPositions.cpp) and presentation parameters (PmPresParams.cpp).

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmWindowWidget.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <optional>

namespace pm {

// Top-level positions are flipped against this height, so a fixed 768 stands in when there is no
// primary screen, instead of a null dereference.
int screenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

int screenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

// These two handles are accepted as parents without a lookup. Callers test them first, because
// lookup would otherwise record PMERR_INVALID_HWND for them.
bool isSpecial(HWND hwnd) {
    return hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT;
}

// The client is recognised by its id alone, not by its kind. The returned WindowPtr keeps the
// record alive after the lock is released, even if the window is destroyed meanwhile.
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

// Finds a record without recording an error, for internal questions where a missing window is
// normal. WinQueryWindow, WinWindowFromID and destroyWindowNow reach it with core.mutex already
// held, so that mutex has to stay recursive.
WindowPtr lookupQuiet(HWND hwnd) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    auto it = core.windows.find(hwnd);
    if (it == core.windows.end())
        return nullptr;
    return it->second;
}

// The variant for handles that come from the program: a miss becomes visible through
// WinGetLastError.
WindowPtr lookup(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec)
        setError(PMERR_INVALID_HWND);
    return rec;
}

// Reads the property set by createWindowOfKind. A widget without it gives 0, and so does one whose
// window is destroyed, because destroyWindowNow sets the property to 0 before the delayed
// deletion.
HWND hwndFromWidget(const QWidget* w) {
    if (!w)
        return 0;
    return w->property("pmHwnd").toUInt();
}

QWidget* widgetOf(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

// A null result makes the new widget a top-level one, which is what a window on the desktop needs.
QWidget* parentWidgetFor(HWND parent) {
    if (isSpecial(parent))
        return nullptr;
    return widgetOf(parent);
}

// The height against which y is flipped. Windows on the desktop use the primary screen; a parent
// without a record counts as 0.
int parentHeight(const WindowRecord& rec) {
    if (rec.parent == HWND_DESKTOP)
        return screenHeight();
    WindowPtr p = lookupQuiet(rec.parent);
    return p ? p->cy : 0;
}

// Turns the record's rectangle, with y counted upwards from the parent's lower edge, into Qt's,
// counted downwards from the top. In a parent 100 high, a child with y = 10 and cy = 20 gets the
// Qt top 100 - 10 - 20 = 70. The record itself is not changed.
void applyGeometry(WindowRecord& rec) {
    if (!rec.widget)
        return;
    // Any LONG may arrive here; Qt takes nothing beyond its widget size limit.
    auto bounded = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    };
    // The size is capped before the flip, so the top edge is computed from the height the widget
    // really gets. The sums are done in long long so that extreme values cannot overflow before
    // they are bounded.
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
    // This has to come before setGeometry: the fixed size of an earlier call would otherwise limit
    // the new rectangle to the old size.
    if (rec.widget->isWindow() && (f & (FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER)) &&
        !(f & FCF_SIZEBORDER))
        rec.widget->setFixedSize(r.size());
    rec.widget->setGeometry(r);
}

// Raising only changes the stacking order; the keyboard is asked for only when activate is true.
void raiseWindow(QWidget* w, bool activate) {
    w->raise();
    if (activate)
        w->activateWindow();
}

// Children keep their distance from the parent's lower edge when it grows.
void relayoutChildren(WindowRecord& rec) {
    // The stored y does not change, but the Qt top does: when the parent grows from 100 to 150, a
    // child with y = 10 and cy = 20 moves from 70 to 120. The list is copied so that Qt is called
    // without the lock, and a child destroyed in between is skipped by the lookup.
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
    // Only top-level widgets get decorations; a child keeps empty flags and lies inside its
    // parent's widget.
    if (!parent) {
        flags = Qt::Window;
        ULONG f = rec.frameFlags;
        bool decorated = f & (FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER | FCF_SIZEBORDER);
        if (!decorated) {
            flags |= Qt::FramelessWindowHint;
        } else {
            // CustomizeWindowHint switches off Qt's default set of buttons, so the title bar shows
            // only those requested by the flags below.
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (f & FCF_SYSMENU)
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (f & FCF_MINBUTTON)
                flags |= Qt::WindowMinimizeButtonHint;
            if (f & FCF_MAXBUTTON)
                flags |= Qt::WindowMaximizeButtonHint;
        }
        // Qt::Tool keeps a window that did not ask for FCF_TASKLIST out of the task bar. Dialogs
        // are exempt and stay ordinary windows.
        if (rec.kind != Kind::Dialog && !(f & FCF_TASKLIST))
            flags |= Qt::Tool;
    }
    auto* w = new PmWindowWidget(rec.hwnd, parent, flags);
    if (!parent)
        w->setWindowTitle(fromLocal(rec.text.c_str()));
    // Client windows take the focus by click and by Tab, without which they would get no key
    // events of their own.
    if (rec.kind == Kind::Client)
        w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

// Tears a window down on its owner's thread: WM_DESTROY first, while handle, children and widget
// still exist, then the children, the timers, the table entry and last the widget. A parent
// therefore hears WM_DESTROY before its children do.
PM_CATCHES_FORCED_UNWIND void destroyWindowNow(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || rec->destroying)
        return;
    // Set before WM_DESTROY is sent, so a procedure that destroys the same window again from its
    // handler returns at once instead of recursing.
    rec->destroying = true;
    try {
        callProc(hwnd, WM_DESTROY, 0, 0);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Any other exception is handed to keepPending and the teardown goes on; leaving here
        // would strand the children, the timers and the table entry.
        keepPending(self());
    }
    // Copied after WM_DESTROY, so children created by the handler are included. The copy is needed
    // because each child removes itself from rec->children while the loop runs.
    std::vector<HWND> kids;
    {
        std::lock_guard lock(Core::get().mutex);
        kids = rec->children;
    }
    for (HWND c : kids)
        destroyWindowNow(c);
    stopTimersOf(hwnd);
    {
        // Unlinking from the parent and leaving the table happen under one lock, so no other
        // thread finds a child list naming a handle that is already gone. The local WindowPtr
        // keeps the record usable afterwards.
        Core& core = Core::get();
        std::lock_guard lock(core.mutex);
        if (WindowPtr p = lookupQuiet(rec->parent)) {
            auto& v = p->children;
            v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        }
        core.windows.erase(hwnd);
    }
    if (QWidget* w = rec->widget.data()) {
        // Late Qt events can no longer be traced to the old handle. Deletion is postponed because
        // this code may be running inside one of the widget's own event handlers; hiding it takes
        // it off the screen at once.
        w->setProperty("pmHwnd", 0u);
        w->hide();
        w->deleteLater();
    }
    // Other holders of a WindowPtr may keep the record alive for longer, so these parts are
    // released here and not with the last reference.
    rec->extra.reset();
    rec->control.reset();
}

// The local encoding is UTF-8 throughout this layer; fromLocal is the way back.
std::string toLocal(const QString& s) {
    return s.toUtf8().toStdString();
}

// Returns how many bytes of text fit into room without splitting a UTF-8 character. For the bytes
// 61 C3 A9 and room 2, text[2] is the continuation byte A9, so n steps back to 1 and only the
// first character is kept. Reading text[n] stays within the text, because room is smaller than
// size here.
size_t fitLocal(const char* text, size_t size, size_t room) {
    if (size <= room)
        return size;
    size_t n = room;
    // Back to the first byte of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// A negative len means the text runs to its terminating zero. A null pointer gives a null QString.
QString fromLocal(const char* s, LONG len) {
    if (!s)
        return QString();
    return QString::fromUtf8(s, len < 0 ? static_cast<qsizetype>(std::strlen(s)) : len);
}

// Converts the '~' mnemonic mark to Qt's '&' and doubles real ampersands so that Qt does not take
// them for marks: "~Save & exit" becomes "&Save && exit".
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
        // The client's answer is final, and the default processing below is reached only by a
        // frame without a client. WM_CLOSE on such a frame therefore ends the message loop through
        // WinDefWindowProc.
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
    // Names starting with '#' are kept for the system classes such as "#1", which WinCreateWindow
    // tests before the registered ones.
    if (!pszClassName || !*pszClassName || !pfnWndProc || pszClassName[0] == '#') {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    // Registering a name again replaces its entry. Windows that already exist keep the procedure,
    // style and words copied into their records at creation.
    core.classes[pszClassName] = Core::ClassInfo{pfnWndProc, flStyle, cbWindowData};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID) {
    // Only translates the class name into a CreateRequest; createWindowOfKind does the rest.
    // System classes are tried first, then the registered ones.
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
        // The control data is read as FRAMECDATA for frames only. For every other class it is
        // passed on uninterpreted to WM_CREATE.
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
        // The lock covers just the copying of the class fields. It must be released before
        // createWindowOfKind, which calls window procedures.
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

// Common path of window creation: check the caller, fill the record, enter it in the table, build
// the widget, then send WM_CREATE, WM_SIZE and WM_SHOW. The checks come before the table entry, so
// a failed one leaves nothing to undo.
HWND createWindowOfKind(const CreateRequest& request, HWND hwndParent, PCSZ pszName, ULONG flStyle,
                        LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                        ULONG id, PVOID pCtlData) {
    ThreadQueue& q = self();
    Core& core = Core::get();
    {
        std::lock_guard lock(core.mutex);
        // A window belongs to the queue of the thread that creates it, so a thread without one
        // cannot create windows.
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
    // Object windows and menus have no widget at this point, and so they may be created off the
    // GUI thread.
    bool needsWidget =
        hwndParent != HWND_OBJECT && rec->kind != Kind::Object && rec->kind != Kind::Menu;
    if (needsWidget && !onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    rec->className = request.className;
    // Bytes are rounded up to slots of four: 4 bytes give one slot, 5 give two. At least one is
    // made even for 0 bytes, so index 0 (QWL_USER) exists in every window.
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
    // A frame's client starts out filling the whole frame, whatever position and size the caller
    // passed.
    if (parentRec && parentRec->kind == Kind::Frame && id == FID_CLIENT) {
        rec->x = rec->y = 0;
        rec->cx = parentRec->cx;
        rec->cy = parentRec->cy;
    }
    {
        // The handle has to be in the table before the widget is made and the procedure is called,
        // since both find the record through it. A window on the desktop or under HWND_OBJECT has
        // no parent record and is linked by rec->parent alone.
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
        // Handle and geometry are set before setVisible, so the first events can be traced to the
        // window and it appears in its final place.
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
        // The members are filled by position, with cy before cx and y before x. Sizes come from
        // the record, so a client sees the frame's size and not the one passed in. The structure
        // lives on this stack and is valid only during WM_CREATE.
        CREATESTRUCT cs{nullptr,   pCtlData, id,      hwndInsertBehind,
                        hwndOwner, rec->cy,  rec->cx, rec->y,
                        rec->x,    flStyle,  pszName, request.className.c_str(),
                        hwndParent};
        MRESULT refused;
        try {
            refused = callProc(hwnd, WM_CREATE, MPFROMP(pCtlData), MPFROMP(&cs));
        } catch (...) {
            // The window is already in the table and may be on screen, so it is removed before the
            // exception goes on to the caller.
            destroyWindowNow(hwnd);
            throw;
        }
        // A nonzero answer to WM_CREATE refuses the window. The procedure still receives
        // WM_DESTROY, through destroyWindowNow.
        if (refused) {
            destroyWindowNow(hwnd);
            setError(PMERR_CREATE_FAILED);
            return 0;
        }
        // An empty window gets no first WM_SIZE. The new width and height travel as two 16-bit
        // halves of mp2.
        if (rec->cx || rec->cy)
            callProc(hwnd, WM_SIZE, 0,
                     MPFROM2SHORT(static_cast<USHORT>(rec->cx), static_cast<USHORT>(rec->cy)));
        if (rec->visible)
            callProc(hwnd, WM_SHOW, TRUE, 0);
    }
    // A handler may have destroyed the window during these messages; the caller then gets 0 and
    // not a stale handle.
    return lookupQuiet(hwnd) ? hwnd : 0;
}

} // namespace pm

BOOL WinDestroyWindow(HWND hwnd) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    // The teardown touches the widget and calls the procedure, so it runs on the owner's thread.
    // If the window goes away before the lambda runs, destroyWindowNow finds nothing and returns.
    return static_cast<BOOL>(runOnOwner(rec, [hwnd] {
        destroyWindowNow(hwnd);
        return MRESULT(TRUE);
    }));
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    // A dead handle is a valid question here, so the quiet lookup is used and no error is
    // recorded.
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
            // Only the message is posted; the window itself stays until the program destroys it.
            QMSG m{};
            m.msg = WM_QUIT;
            postTo(*rec->queue, m);
        }
        return 0;
    case WM_HELP:
        helpForWindow(hwnd, SHORT1FROMMP(mp1));
        return 0;
    case WM_CONTROL:
        // The notification code sits in the high half of mp1. The answer refuses the drop:
        // DOR_NODROP with DO_UNKNOWN is 0xBFFF0000.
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

// --- The window tree ------------------------------------------------------------------

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    // The desktop and HWND_OBJECT have no child list, so the whole table is searched for windows
    // naming them as parent.
    if (isSpecial(hwndParent)) {
        for (auto& [h, rec] : core.windows)
            if (rec->parent == hwndParent && rec->id == id)
                return h;
        return 0;
    }
    WindowPtr parent = lookup(hwndParent);
    if (!parent)
        return 0;
    // Only direct children are searched, and the first with the id wins. An id that is not found
    // gives 0 without recording an error.
    for (HWND c : parent->children)
        if (WindowPtr rec = lookupQuiet(c); rec && rec->id == id)
            return c;
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    // Held for the whole call, so that parent, owner and child links are read in one consistent
    // state.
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
    // The front of the child list is the top of the order and its back the bottom.
    case QW_TOP:
        return rec->children.empty() ? 0 : rec->children.front();
    case QW_BOTTOM:
        return rec->children.empty() ? 0 : rec->children.back();
    case QW_NEXT:
    case QW_PREV: {
        // Siblings are found through the parent's record, so windows directly on the desktop get 0
        // here.
        WindowPtr parent = lookupQuiet(rec->parent);
        if (!parent)
            return 0;
        auto& v = parent->children;
        auto it = std::find(v.begin(), v.end(), hwnd);
        if (it == v.end())
            return 0;
        // With children 5, 6 and 7, QW_NEXT of 5 is 6 and of 7 is 0, while QW_PREV of 5 is 0. The
        // ends are tested before the iterator is read or moved back.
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
    // Checked on the calling thread, before any switch, so that the error is recorded where the
    // caller asks for it.
    if (!isSpecial(hwndNewParent) && !lookup(hwndNewParent))
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [rec, hwndNewParent] {
        Core& core = Core::get();
        {
            // Both child lists and rec->parent change under one lock, so other threads never see
            // the window under two parents or under none.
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
                // Nothing below HWND_OBJECT is on screen, but the widget is kept so that a later
                // WinSetParent can use it again.
                w->hide();
            } else {
                // QWidget::setParent hides the widget, so the wanted state is read first and
                // restored at the end. The geometry is applied again because the same x and y now
                // count from the new parent's lower left corner.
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
    // Only the record changes, so the lock is enough and the owner's thread is not needed. The new
    // owner is stored as given.
    std::lock_guard lock(Core::get().mutex);
    rec->owner = hwndNewOwner;
    return TRUE;
}

// --- The desktop --------------------------------------------------------------------------

LONG WinQuerySysValue(HWND hwnd, LONG iSysValue) {
    // Without an application object there is neither a screen nor a style to ask, and no GUI
    // thread to run on.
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
    // The primary screen is moved to the front, because Qt's list alone is not relied on for the
    // order promised to callers.
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    // Frames are placed from the primary screen's height, as applyGeometry does.
    const int height = screenHeight();
    // At most count entries are written, but the full number of screens is returned. A caller can
    // therefore pass a null prcl to learn how many rectangles it needs.
    for (ULONG i = 0; prcl && i < count && i < static_cast<ULONG>(screens.size()); ++i) {
        QRect g = screens[static_cast<qsizetype>(i)]->geometry();
        // Stored as left, bottom, right, top with y upwards. With a primary screen 1080 high, a
        // second one of 1280 x 1024 at Qt position (1920, 0) becomes 1920, 56, 3200, 1080.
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
    // rgb() carries the alpha value in its top byte; the mask removes it, so 0xFF336699 becomes
    // 0x00336699.
    return static_cast<LONG>(colorFromValue(clr, true).rgb() & 0xFFFFFF);
}

BOOL WinAlarm(HWND, ULONG) {
    // Posted and not run in place, so any thread can sound the alarm without waiting for the GUI
    // thread.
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
