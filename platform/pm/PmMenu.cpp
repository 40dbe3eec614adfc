// Menus and pop-up menus, message boxes, and WinTrackRect; with the parts of
// the test seam that answer them.

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmResources.h"
#include "platform/pm/PmTestSeam.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

namespace pm {
namespace {

// Loads menus from resources, shows pop-up menus and message boxes, and lets the user drag a
// rectangle, with a seam through which a test answers each of them in advance. A menu's QMenu and
// its actions by id hang on the window record; choosing an item posts WM_COMMAND to the record's
// owner. WinMessageBox, WinPopupMenu and WinTrackRect first look for a prepared answer under
// seamMutex and turn to Qt only when none waits. The box and the drag then run a modal loop until
// they are done, while a pop-up menu returns at once.
struct MenuState {
    QMenu* menu = nullptr;
    std::map<ULONG, QAction*> actions;
    // The QMenu has no parent widget, so this is what frees it. deleteLater leaves the deletion to
    // the event loop, so a menu whose signal is still being handled outlives the handler.
    ~MenuState() {
        if (menu)
            menu->deleteLater();
    }
};

// Guards the seam's state below: answers, recorded boxes, the next pick, the open menu and the
// next track. It is not recursive, so it must be released before a menu is shown or hidden: the
// aboutToHide handler takes it too.
std::mutex seamMutex;
// Answers still to be given, one for each message box, from the front.
std::deque<ULONG> boxAnswers;
// Boxes that were answered, whether from boxAnswers or on the screen; they stay until
// PmSeamClearMessageBoxes.
std::vector<PmSeamMessageBox> boxes;
// Used up by the next WinPopupMenu, even when that menu has no such item.
std::optional<ULONG> nextMenuPick;
HWND openMenu = 0;
struct TrackPlan {
    LONG dx;
    LONG dy;
    BOOL accept;
};
// Used up by the next WinTrackRect with a valid pointer.
std::optional<TrackPlan> nextTrack;
// The first button went down on one of our windows and has not come up.
std::atomic<bool> button1Down{false};
// Set while the GUI thread handles a WM_BUTTON1DOWN.
int button1DownDispatches = 0;

// Fills menu from the template and calls itself for submenus. Items of all levels go into the one
// map st.actions, so a lookup by id needs no path; where an id occurs twice, the one entered later
// wins. Depths 0 to 8 are filled, which bounds the recursion: a submenu below that stays empty.
void buildMenu(QMenu* menu, MenuState& st, HWND hwnd, const MenuItemDef* items, ULONG count,
               int depth) {
    if (!items || depth > 8)
        return;
    for (ULONG i = 0; i < count; ++i) {
        const MenuItemDef& item = items[i];
        // A separator gets no entry in the map, so no message or pick can reach it.
        if (item.afStyle & MIS_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QString text = mnemonicText(item.pszText ? item.pszText : "");
        if (item.afStyle & MIS_SUBMENU) {
            QMenu* sub = menu->addMenu(text);
            // The submenu's own entry is kept under its id as well, so its text and attributes can
            // be queried and set like an item's.
            st.actions[item.id] = sub->menuAction();
            buildMenu(sub, st, hwnd, item.submenu, item.cSubmenu, depth + 1);
            continue;
        }
        QAction* a = menu->addAction(text);
        a->setEnabled(!(item.afAttribute & MIA_DISABLED));
        if (item.afAttribute & MIA_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        ULONG id = item.id;
        // Captures the handle, not the record: a menu destroyed meanwhile is simply not found, and
        // nothing is posted. The owner is read when the item is chosen, so the one last given to
        // WinPopupMenu gets the command. WM_COMMAND carries the id in 16 bits.
        QObject::connect(a, &QAction::triggered, a, [hwnd, id] {
            WindowPtr rec = lookupQuiet(hwnd);
            if (rec)
                WinPostMsg(rec->owner, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(id)),
                           MPFROM2SHORT(CMDSRC_MENU, FALSE));
        });
        st.actions[id] = a;
    }
}

// The state of a menu window, or null for a stale handle, another kind of window, or a menu whose
// state is not attached yet. extra is untyped, so the check of kind is what makes the cast valid.
// The record keeps ownership of what is returned.
MenuState* menuState(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || rec->kind != Kind::Menu)
        return nullptr;
    return static_cast<MenuState*>(rec->extra.get());
}

// Any other value, NoButton included, becomes MBID_ERROR; showBox then checks whether a button was
// clicked at all.
ULONG boxAnswerFor(QMessageBox::StandardButton b) {
    switch (b) {
    case QMessageBox::Ok:
        return MBID_OK;
    case QMessageBox::Cancel:
        return MBID_CANCEL;
    case QMessageBox::Abort:
        return MBID_ABORT;
    case QMessageBox::Retry:
        return MBID_RETRY;
    case QMessageBox::Ignore:
        return MBID_IGNORE;
    case QMessageBox::Yes:
        return MBID_YES;
    case QMessageBox::No:
        return MBID_NO;
    default:
        return MBID_ERROR;
    }
}

// Must run on the GUI thread. The box is opened without blocking and runModal waits for it, so
// that the layer's sends and posted messages are still served while it is up.
ULONG showBox(HWND owner, const std::string& text, const std::string& title, ULONG style) {
    QWidget* parent = widgetOf(owner);
    QMessageBox box(parent ? parent->window() : nullptr);
    box.setWindowTitle(fromLocal(title.c_str()));
    box.setText(fromLocal(text.c_str()));
    // The style packs separate choices: bits 4 to 7 select the icon, bits 0 to 3 the set of
    // buttons.
    switch (style & 0x00F0) {
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons;
    // Nonzero when the Ok button stands for Enter, which Qt's standard buttons lack; the answer is
    // turned back into MBID_ENTER below.
    ULONG enter = 0;
    switch (style & 0x000F) {
    case MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MB_RETRYCANCEL:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case MB_CANCEL:
        buttons = QMessageBox::Cancel;
        break;
    case MB_ENTER:
    case MB_ENTERCANCEL:
        buttons = QMessageBox::Ok | ((style & 0x000F) == MB_ENTERCANCEL ? QMessageBox::Cancel
                                                                        : QMessageBox::NoButton);
        enter = MBID_ENTER;
        break;
    default:
        buttons = QMessageBox::Ok;
        break;
    }
    box.setStandardButtons(buttons);
    QList<QAbstractButton*> list = box.buttons();
    // Index of the default button. One past the end is ignored and leaves the choice to Qt:
    // MB_DEFBUTTON3 with MB_OKCANCEL gives 2, but there are only two buttons.
    int def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (def < list.size())
        if (auto* p = qobject_cast<QPushButton*>(list[def]))
            box.setDefaultButton(p);
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, &box, [&done] { done = true; });
    box.setWindowModality(Qt::ApplicationModal);
    box.open();
    runModal([&] { return done; });
    // The loop came back with the box still unanswered. It is closed here, and the caller gets
    // MBID_ERROR instead of a made-up choice.
    if (!done) {
        box.close();
        return MBID_ERROR;
    }
    ULONG r = boxAnswerFor(box.standardButton(box.clickedButton()));
    if (enter && r == MBID_OK)
        r = enter;
    // Closed without a button: that counts as Cancel if the box offers it, otherwise as an error.
    if (r == MBID_ERROR && box.clickedButton() == nullptr)
        r = (buttons & QMessageBox::Cancel) ? MBID_CANCEL : MBID_ERROR;
    return r;
}

// Pushes the tracked rectangle back inside the boundary without changing its size, and only with
// TF_ALLINBOUNDARY. With a boundary from 0 to 100, a width of 30 and xLeft 90, the limit is 70 and
// the rectangle becomes 70 to 100.
void clampTrack(TRACKINFO& ti) {
    if (!(ti.fs & TF_ALLINBOUNDARY))
        return;
    RECTL& r = ti.rclTrack;
    const RECTL& b = ti.rclBoundary;
    LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. A rectangle of width 120 in a boundary from 0 to 100 is set to xLeft 0 and sticks
    // out on the right.
    LONG x = std::clamp(r.xLeft, b.xLeft, std::max(b.xLeft, b.xRight - w));
    LONG y = std::clamp(r.yBottom, b.yBottom, std::max(b.yBottom, b.yTop - h));
    r = RECTL{x, y, x + w, y + h};
}

// The outline that follows the pointer during WinTrackRect.
class Tracker : public QWidget {
public:
    // Keeps a reference to ti and writes each new position into its rclTrack, where the caller
    // reads the result, so ti must outlive the tracker. start_ and origin_ hold the rectangle and
    // the pointer as they were at the beginning.
    Tracker(TRACKINFO& ti)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint),
          ti_(ti), start_(ti.rclTrack), origin_(QCursor::pos()) {
        setObjectName(QStringLiteral("PmTracker"));
        setAttribute(Qt::WA_TranslucentBackground);
        // Without this, Qt reports moves only while a button is held, and a drag begun without a
        // press would not follow the pointer.
        setMouseTracking(true);
        place();
    }
    // Ends the modal loop in WinTrackRect; accepted counts only once this is set.
    bool done = false;
    bool accepted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn until the rectangle has moved: a press that is
        // let go where it was leaves no outline behind.
        const RECTL& r = ti_.rclTrack;
        if (r.xLeft == start_.xLeft && r.yBottom == start_.yBottom && r.xRight == start_.xRight &&
            r.yTop == start_.yTop)
            return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), ti_.cxBorder > 0 ? ti_.cxBorder : 1));
        // drawRect's outline reaches one pixel past the given width and height, so the rectangle
        // is made smaller by one to keep the right and bottom edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mouseMoveEvent(QMouseEvent* e) override { follow(e->globalPosition().toPoint()); }
    // With the mouse grabbed, the release arrives here and not at the window that was pressed, so
    // the button's state has to be noted here.
    void mouseReleaseEvent(QMouseEvent*) override {
        noteButton1(false);
        finish(true);
    }
    // Arrow keys move by the steps in TRACKINFO, or by one pixel where none is given. Up adds to y
    // because PM counts from the bottom. Enter accepts and Escape gives up.
    void keyPressEvent(QKeyEvent* e) override {
        LONG dx = ti_.cxKeyboard > 0 ? ti_.cxKeyboard : 1;
        LONG dy = ti_.cyKeyboard > 0 ? ti_.cyKeyboard : 1;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            finish(true);
            return;
        case Qt::Key_Escape:
            finish(false);
            return;
        case Qt::Key_Left:
            moveBy(-dx, 0);
            return;
        case Qt::Key_Right:
            moveBy(dx, 0);
            return;
        case Qt::Key_Up:
            moveBy(0, dy);
            return;
        case Qt::Key_Down:
            moveBy(0, -dy);
            return;
        default:
            return;
        }
    }

private:
    // Works from the start, not from the last position, so whatever clamping cut off does not add
    // up. With start xLeft 100 and the pointer gone from 500 to 530, xLeft is 130. dy is reversed
    // because Qt's y grows downwards: from 400 to 390 is 10 up.
    void follow(QPoint now) {
        LONG dx = now.x() - origin_.x(), dy = origin_.y() - now.y();
        ti_.rclTrack =
            RECTL{start_.xLeft + dx, start_.yBottom + dy, start_.xRight + dx, start_.yTop + dy};
        clampTrack(ti_);
        place();
    }
    // Steps from the current rectangle, as a key press has no pointer position to measure from.
    void moveBy(LONG dx, LONG dy) {
        RECTL& r = ti_.rclTrack;
        r = RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
        clampTrack(ti_);
        place();
    }
    // Turns the screen rectangle into Qt's top-left form: on a screen 1000 high, yTop 300 puts the
    // widget at 700. An empty rectangle still gets a widget of one pixel.
    void place() {
        const RECTL& r = ti_.rclTrack;
        setGeometry(r.xLeft, screenHeight() - r.yTop, std::max<LONG>(1, r.xRight - r.xLeft),
                    std::max<LONG>(1, r.yTop - r.yBottom));
    }
    // Only sets the flags; WinTrackRect gives back the mouse and the keyboard once its loop sees
    // done.
    void finish(bool ok) {
        accepted = ok;
        done = true;
    }
    TRACKINFO& ti_;
    RECTL start_;
    QPoint origin_;
};

} // namespace

void noteButton1(bool down) {
    button1Down = down;
}

// Calls must come in pairs, true before the handling and false after it. A count is kept because a
// modal loop may dispatch another press inside the first: 1, 2, then 1 again still means one is
// being handled. It is a plain int, so calls from other threads are ignored.
void noteDispatchingButton1Down(bool dispatching) {
    if (onGuiThread())
        button1DownDispatches += dispatching ? 1 : -1;
}

// Serves queries and changes of items by id, at whatever level they are. Until WinLoadMenu has
// attached the state, everything goes to the default procedure.
MRESULT menuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MenuState* st = menuState(hwnd);
    if (!st)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    auto find = [st](ULONG id) -> QAction* {
        auto it = st->actions.find(id);
        return it == st->actions.end() ? nullptr : it->second;
    };
    switch (msg) {
    // Counts the top level only, separators included.
    case MM_QUERYITEMCOUNT:
        return static_cast<MRESULT>(st->menu->actions().size());
    case MM_QUERYITEMTEXT: {
        QAction* a = find(SHORT1FROMMP(mp1));
        auto* buf = reinterpret_cast<char*>(mp2);
        // The upper half of mp1 is the size of the buffer, terminator included.
        LONG room = SHORT2FROMMP(mp1);
        if (!a || !buf || room <= 0)
            return 0;
        QString t = a->text();
        // Turns Qt's mnemonic marks back into PM's. Doubled ampersands are parked as \x01 first,
        // or they would be taken for marks: "A && E&xit" becomes "A & E~xit".
        t.replace("&&", "\x01").replace('&', '~').replace('\x01', '&');
        QByteArray b = t.toUtf8();
        // Leaves a byte for the terminator: a buffer of 5 takes at most 4 bytes of text. The count
        // returned leaves the terminator out.
        LONG n = std::min<LONG>(static_cast<LONG>(b.size()), room - 1);
        std::memcpy(buf, b.constData(), static_cast<size_t>(n));
        buf[n] = 0;
        return static_cast<MRESULT>(n);
    }
    case MM_SETITEMATTR: {
        QAction* a = find(SHORT1FROMMP(mp1));
        if (!a)
            return FALSE;
        // mask names the attributes to change and value their new state; those outside mask stay
        // as they are. MIA_CHECKED in mask with 0 in value removes the tick.
        USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        if (mask & MIA_DISABLED)
            a->setEnabled(!(value & MIA_DISABLED));
        if (mask & MIA_CHECKED) {
            a->setCheckable(true);
            a->setChecked(value & MIA_CHECKED);
        }
        return TRUE;
    }
    case MM_QUERYITEMATTR: {
        QAction* a = find(SHORT1FROMMP(mp1));
        if (!a)
            return 0;
        // Both attributes are worked out from the action, then cut down to those asked for in mp2.
        USHORT attr = (a->isEnabled() ? 0 : MIA_DISABLED) | (a->isChecked() ? MIA_CHECKED : 0);
        return attr & SHORT1FROMMP(mp2);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm

using namespace pm;

// Runs on the GUI thread only, since it creates a QMenu. The resource is checked before any window
// exists, so a bad one leaves nothing to undo.
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    if (!onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    PVOID p = nullptr;
    ULONG size = 0;
    if (DosGetResource(hmod, RT_MENU, idMenu, &p) != NO_ERROR) {
        setError(PMERR_RESOURCE_NOT_FOUND);
        return 0;
    }
    const auto* t = static_cast<const MenuTemplate*>(p);
    // The size is compared before magic is read, so a resource shorter than the header is refused
    // without reading past its end.
    bool valid = DosQueryResourceSize(hmod, RT_MENU, idMenu, &size) == NO_ERROR &&
                 size >= sizeof(MenuTemplate) && t->magic == PM_MENUTEMPLATE_MAGIC;
    DosFreeResource(p);
    if (!valid) {
        setError(PMERR_INVALID_RESOURCE);
        return 0;
    }
    CreateRequest request;
    request.kind = Kind::Menu;
    request.proc = menuProc;
    request.className = WC_MENU;
    request.resModule = hmod;
    // The menu's state is attached only further down, so menuProc could do nothing with a create
    // message yet.
    request.sendCreate = false;
    // The window comes before the QMenu because the actions capture its handle. The frame is
    // parent and owner, and gets the commands until WinPopupMenu names another owner.
    HWND hwnd = createWindowOfKind(request, hwndFrame, nullptr, 0, 0, 0, 0, 0, hwndFrame, HWND_TOP,
                                   idMenu, nullptr);
    if (!hwnd)
        return 0;
    auto st = std::make_shared<MenuState>();
    st->menu = new QMenu;
    st->menu->setProperty("pmHwnd", static_cast<uint>(hwnd));
    buildMenu(st->menu, *st, hwnd, t->items, t->cItems, 0);
    // Forgets the open menu however it was closed. The comparison keeps a menu that hides late
    // from wiping out the entry of another one opened since.
    QObject::connect(st->menu, &QMenu::aboutToHide, st->menu, [hwnd] {
        std::lock_guard lock(seamMutex);
        if (openMenu == hwnd)
            openMenu = 0;
    });
    WindowPtr rec = lookupQuiet(hwnd);
    rec->extra = st;
    rec->widget = st->menu;
    return hwnd;
}

// Shows the menu and returns without waiting; the choice reaches hwndOwner later as WM_COMMAND.
// FALSE for a handle that is no menu and on any thread but the GUI thread.
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem,
                  ULONG fs) {
    WindowPtr rec = lookup(hwndMenu);
    if (!rec || rec->kind != Kind::Menu || !onGuiThread())
        return FALSE;
    MenuState* st = menuState(hwndMenu);
    {
        std::lock_guard lock(Core::get().mutex);
        rec->owner = hwndOwner;
    }
    std::optional<ULONG> pick;
    {
        std::lock_guard lock(seamMutex);
        // Swapping with an empty value takes the prepared pick away in the same step, so it serves
        // one call only.
        std::swap(pick, nextMenuPick);
    }
    if (pick) {
        // A prepared pick triggers its item without showing the menu; an id the menu lacks gives
        // FALSE.
        auto it = st->actions.find(*pick);
        if (it == st->actions.end())
            return FALSE;
        it->second->trigger();
        return TRUE;
    }
    QPoint global;
    // x and y count from the parent's lower left corner: in a widget 200 high, y 0 is Qt's row
    // 199. Without a parent widget they are taken as screen coordinates.
    if (QWidget* pw = widgetOf(hwndParent))
        global = pw->mapToGlobal(QPoint(x, pw->height() - 1 - y));
    else
        global = QPoint(x, screenHeight() - 1 - y);
    QAction* at = nullptr;
    if (auto it = st->actions.find(static_cast<ULONG>(idItem)); it != st->actions.end())
        at = it->second;
    // Without PU_POSITIONONITEM the item is only highlighted; with it, popup places the menu so
    // that the item lies at the point.
    if (at && !(fs & PU_POSITIONONITEM))
        st->menu->setActiveAction(at);
    {
        // Set before the menu shows, since hiding clears it: set afterwards, it could name a menu
        // already closed.
        std::lock_guard lock(seamMutex);
        openMenu = hwndMenu;
    }
    st->menu->popup(global, (fs & PU_POSITIONONITEM) ? at : nullptr);
    return TRUE;
}

// May be called from any thread: the box runs on the GUI thread while the caller waits. A prepared
// answer is used first and needs no application object.
ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG flStyle) {
    std::string text = pszText ? pszText : "";
    std::string title = pszCaption ? pszCaption : "";
    {
        std::lock_guard lock(seamMutex);
        if (!boxAnswers.empty()) {
            ULONG answer = boxAnswers.front();
            boxAnswers.pop_front();
            boxes.push_back({title, text, flStyle, answer});
            return answer;
        }
    }
    if (!QCoreApplication::instance() || !Core::get().gui) {
        setError(PMERR_NO_MSG_QUEUE);
        return MBID_ERROR;
    }
    // The strings are captured by value. MBID_ERROR also comes back when the GUI thread gives no
    // result.
    ULONG answer = static_cast<ULONG>(
        runOnGui([=] { return static_cast<MRESULT>(showBox(hwndOwner, text, title, flStyle)); },
                 MBID_ERROR));
    std::lock_guard lock(seamMutex);
    boxes.push_back({title, text, flStyle, answer});
    return answer;
}

// Lets the user drag ptinfo's rectangle and returns TRUE once it is accepted. A plan from the seam
// replaces the drag and is taken before the thread check, so it works on any thread.
BOOL WinTrackRect(HWND hwnd, HPS, TRACKINFO* ptinfo) {
    if (!ptinfo) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<TrackPlan> plan;
    {
        std::lock_guard lock(seamMutex);
        std::swap(plan, nextTrack);
    }
    if (plan) {
        RECTL& r = ptinfo->rclTrack;
        r = RECTL{r.xLeft + plan->dx, r.yBottom + plan->dy, r.xRight + plan->dx, r.yTop + plan->dy};
        clampTrack(*ptinfo);
        return plan->accept;
    }
    if (!onGuiThread()) {
        setError(PMERR_WRONG_THREAD);
        return FALSE;
    }
    // The press that asked for the drag was let go before its message was
    // handled: a click, not a drag. Tracking it would wait for a release
    // that has already been, holding the pointer and the keyboard meanwhile.
    if (button1DownDispatches > 0 && !button1Down)
        return FALSE;
    // The rectangle is in hwnd's coordinates; the tracker works in the screen's.
    POINTL corners[2] = {{ptinfo->rclTrack.xLeft, ptinfo->rclTrack.yBottom},
                         {ptinfo->rclTrack.xRight, ptinfo->rclTrack.yTop}};
    if (hwnd != HWND_DESKTOP && !WinMapWindowPoints(hwnd, HWND_DESKTOP, corners, 2))
        return FALSE;
    // The tracker writes into this copy, so a drag that is given up leaves the caller's rectangle
    // untouched.
    TRACKINFO screen = *ptinfo;
    screen.rclTrack = RECTL{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    Tracker tracker(screen);
    tracker.show();
    // Qt lets only visible widgets grab the mouse, so show comes first.
    tracker.grabMouse();
    tracker.grabKeyboard();
    runModal([&] { return tracker.done; });
    tracker.releaseKeyboard();
    tracker.releaseMouse();
    if (!tracker.accepted)
        return FALSE;
    // Only the distance moved goes back, so no second mapping is needed. With the window at 200,
    // xLeft 10 starts as 210 on the screen; dropped at 240, dx is 30 and the caller gets 40.
    LONG dx = screen.rclTrack.xLeft - corners[0].x, dy = screen.rclTrack.yBottom - corners[0].y;
    RECTL& r = ptinfo->rclTrack;
    r = RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
    return TRUE;
}

// --- The seam ------------------------------------------------------------------------

void PmSeamAnswerMessageBoxes(std::vector<ULONG> answers) {
    // Adds behind answers still waiting from earlier calls.
    std::lock_guard lock(seamMutex);
    for (ULONG a : answers)
        boxAnswers.push_back(a);
}

// Returns a copy, which boxes answered later do not change.
std::vector<PmSeamMessageBox> PmSeamMessageBoxes() {
    std::lock_guard lock(seamMutex);
    return boxes;
}

// Drops unused answers too, so none is left for a later box.
void PmSeamClearMessageBoxes() {
    std::lock_guard lock(seamMutex);
    boxes.clear();
    boxAnswers.clear();
}

// With a menu open, closes it and triggers the item; FALSE if it has no such id. With none open,
// keeps the id for the next WinPopupMenu, and TRUE then only says that it was kept.
BOOL PmSeamPickMenuItem(ULONG id) {
    HWND open;
    {
        std::lock_guard lock(seamMutex);
        open = openMenu;
    }
    if (!open) {
        std::lock_guard lock(seamMutex);
        nextMenuPick = id;
        return TRUE;
    }
    MenuState* st = menuState(open);
    if (!st)
        return FALSE;
    auto it = st->actions.find(id);
    if (it == st->actions.end())
        return FALSE;
    // seamMutex must be free here, because hide runs the aboutToHide handler, which locks it.
    st->menu->hide();
    it->second->trigger();
    return TRUE;
}

HWND PmSeamOpenMenu() {
    std::lock_guard lock(seamMutex);
    return openMenu;
}

// A second call before the next WinTrackRect replaces the first.
void PmSeamTrackRect(LONG dx, LONG dy, BOOL accept) {
    std::lock_guard lock(seamMutex);
    nextTrack = TrackPlan{dx, dy, accept};
}
