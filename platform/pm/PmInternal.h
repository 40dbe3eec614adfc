#pragma once
// The layer's own state behind the Win* calls: thread queues, the handle
// table, and the machinery that runs work on a window's owner thread.
// Not for use outside platform/pm.

#include "platform/dos/Dos.h"
#include "platform/pm/PmControls.h"
#include "platform/pm/PmGpi.h"
#include "platform/pm/PmWin.h"

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QPainter;

namespace pm {

struct ThreadQueue;

// A piece of work that must run on another thread: a sent message or a call
// marshalled to a window's owner. The sender waits for done.
struct SendWork {
    std::function<MRESULT()> work;
    MRESULT result = 0;
    bool done = false;
    bool failed = false;
    TID senderTid = 0;
};

struct Timer {
    HWND hwnd = 0;
    ULONG id = 0;
    ULONG interval = 0;
    long long due = 0; // milliseconds on the steady clock
    bool messagePending = false;
};

struct ErrorEntry {
    ERRORID id;
    std::string text;
};

// One per thread that has used the layer. Guarded by Core::mutex.
struct ThreadQueue {
    TID tid = 0;
    HAB hab = 0;
    HMQ hmq = 0; // 0 until WinCreateMsgQueue
    bool isGui = false;
    bool destroyed = false;
    std::deque<QMSG> posted;
    std::deque<std::shared_ptr<SendWork>> incoming;
    std::vector<Timer> timers; // timers of threads other than the GUI thread
    std::exception_ptr pendingException;
    ERRORID lastError = 0;
    std::deque<ErrorEntry> errors;
};

enum class Kind {
    Object, // no widget: HWND_OBJECT children, help instances
    Frame,  // WC_FRAME
    Client, // a registered class below a frame or another window
    Dialog, // a dialog frame
    Button,
    Static,
    Entry,
    ListBox,
    Mle,
    Menu,
};

struct HpsRecord;
struct ControlState;

struct WindowRecord {
    HWND hwnd = 0;
    Kind kind = Kind::Object;
    std::string className;
    PFNWP proc = nullptr;
    ULONG classStyle = 0;
    HWND parent = 0;
    HWND owner = 0;
    ULONG id = 0;
    ULONG style = 0;
    ULONG frameFlags = 0;
    HMODULE resModule = 0;
    std::string text;
    std::vector<uintptr_t> words;
    std::map<ULONG, std::vector<BYTE>> presParams;
    ThreadQueue* queue = nullptr;
    TID ownerTid = 0;
    QPointer<QWidget> widget;
    LONG x = 0, y = 0, cx = 0, cy = 0; // PM geometry, relative to the parent
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    std::vector<HWND> children; // creation order
    // Dialogs.
    bool dismissed = false;
    ULONG dismissResult = 0;
    // Painting.
    HpsRecord* paintHps = nullptr;
    std::shared_ptr<ControlState> control;
    std::shared_ptr<void> extra; // menus and help instances keep their own state here
};

using WindowPtr = std::shared_ptr<WindowRecord>;

// A presentation space: over a painter during WM_PAINT, or for measuring only.
struct HpsRecord {
    HPS hps = 0;
    HWND hwnd = 0;
    QPainter* painter = nullptr;
    int height = 0; // of the window, to turn PM's y into Qt's
    bool rgbMode = false;
    LONG color = CLR_DEFAULT;
    LONG backColor = CLR_BACKGROUND;
    POINTL position{0, 0};
    QFont font;
    std::map<LONG, LONG> logTable; // LCOLF_CONSECRGB: index -> RGB
    RECTL update{0, 0, 0, 0};
};

class Core {
public:
    static Core& get();

    std::recursive_mutex mutex; // handle table, queues, records' fields
    std::map<TID, std::shared_ptr<ThreadQueue>> threads;
    std::map<HWND, WindowPtr> windows;
    HWND nextHwnd = 0x00010000;
    ThreadQueue* gui = nullptr;
    TID guiTid = 0;

    struct ClassInfo {
        PFNWP proc;
        ULONG style;
        ULONG cbWords;
    };
    std::map<std::string, ClassInfo> classes;

    std::map<HPS, std::unique_ptr<HpsRecord>> hpss;
    HPS nextHps = 0x1000;
};

// The calling thread's queue record (made on first use).
ThreadQueue& self();
bool onGuiThread();
WindowPtr lookup(HWND hwnd);      // null (and PMERR_INVALID_HWND) for a stale handle
WindowPtr lookupQuiet(HWND hwnd); // null, nothing recorded
void setError(ERRORID code);
void setErrorOn(ThreadQueue& q, ERRORID code);

// Wakes a thread that waits for posted messages or sends.
void wakeThread(ThreadQueue& q, bool forSend);
// Runs the sends queued for the calling thread.
void serveIncoming();
// Runs fn on the owner thread of rec and returns its result; failValue when the
// owner's queue is gone. Same thread: a direct call.
MRESULT runOnOwner(const WindowPtr& rec, const std::function<MRESULT()>& fn, MRESULT failValue = 0);
// Runs fn on the GUI thread and waits for its result (failValue without one).
MRESULT runOnGui(const std::function<MRESULT()>& fn, MRESULT failValue = 0);
// Runs fn on the GUI thread without waiting; false, and dropped, when there
// is none.
bool postToGui(std::function<void()> fn);
// Calls a window procedure on behalf of Qt: an exception is kept for the next
// WinGetMsg/WinDispatchMsg of this thread instead of crossing Qt.
MRESULT callFromQt(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window procedure directly (the caller is the owner thread).
MRESULT callProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void rethrowPending();
// Keeps the exception being handled for the next WinGetMsg/WinDispatchMsg of
// the thread of q (the first one wins). Never for abi::__forced_unwind: a
// thread being ended must unwind on, which every catch-all here lets pass.
void keepPending(ThreadQueue& q);
// For a function that catches abi::__forced_unwind to pass it on. That
// unwinding (a thread ended by DosKillThread or DosExit) carries no exception
// object, so the reference the catch binds is null by the C++ runtime's
// design; the undefined-behaviour sanitizer's null check would end the
// program at it. Only that check is left out, and only in these functions.
#define PM_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))
// Posts into a queue; FALSE when it is full or gone.
bool postTo(ThreadQueue& q, const QMSG& m);
// One step of a modal loop on the calling (GUI) thread: serve sends, dispatch
// posted messages, wait for Qt events. Returns false when WM_QUIT is queued (it
// stays queued for the outer loop).
bool modalStep();
void runModal(const std::function<bool()>& done);

// The primary screen's size, in pixels; a default one without a screen.
int screenHeight();
int screenWidth();
// HWND_DESKTOP or HWND_OBJECT.
bool isSpecial(HWND hwnd);
// A frame's client window (FID_CLIENT), or null.
WindowPtr clientOf(const WindowRecord& frame);
// Places every child of a window again from its own position record:
// after the parent changed size, since the records count from its lower
// left corner.
void relayoutChildren(WindowRecord& rec);

// Widgets.
QWidget* widgetOf(HWND hwnd);
QWidget* parentWidgetFor(HWND parent);
int parentHeight(const WindowRecord& rec);
void applyGeometry(WindowRecord& rec);
void raiseWindow(QWidget* w, bool activate);
// Shows or hides a widget; a top-level window shown without activate does
// not take the keyboard from the window that has it.
void setWidgetVisible(QWidget* w, bool visible, bool activate);
void applyTextToWidget(WindowRecord& rec);
// The first mouse button as the user moves it, and the WM_BUTTON1DOWN being
// handled: a drag that starts from a press the user has already let go of
// is a click, and WinTrackRect ends it at once (see there).
void noteButton1(bool down);
void noteDispatchingButton1Down(bool dispatching);
// A dialog's static texts with DT_MNEMONIC lead their letter to the next
// control that takes the focus, as the dialog manager moves it there.
void bindMnemonicTexts(WindowRecord& dialog);
std::string readTextFromWidget(WindowRecord& rec);
void destroyWindowNow(HWND hwnd);
HWND hwndFromWidget(const QWidget* w);

// Presentation parameters and fonts.
QFont fontFromName(const std::string& name);
QFont effectiveFont(HWND hwnd);
void applyPresParams(WindowRecord& rec);
QColor colorFromValue(LONG value, bool rgbMode);

// Controls.
MRESULT controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
QWidget* createControlWidget(WindowRecord& rec, QWidget* parent);
Kind kindForClass(const std::string& cls);

// Window creation shared by WinCreateWindow and the dialog loader.
struct CreateRequest {
    Kind kind = Kind::Object;
    PFNWP proc = nullptr;
    std::string className;
    ULONG classStyle = 0;
    ULONG cbWords = 4;
    ULONG frameFlags = 0;
    HMODULE resModule = 0;
    bool sendCreate = true;
};
HWND createWindowOfKind(const CreateRequest& request, HWND hwndParent, PCSZ pszName, ULONG flStyle,
                        LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                        ULONG id, PVOID pCtlData);

// Frames.
MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
QWidget* createWindowWidget(WindowRecord& rec, QWidget* parent);

// Menus, help, timers.
MRESULT menuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT helpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void stopTimersOf(HWND hwnd);
void serviceThreadTimers(ThreadQueue& q, long long now);
long long nextTimerDue(ThreadQueue& q);
long long nowMs();
void helpForWindow(HWND hwnd, USHORT itemId);

// Signals, on the GUI thread once: handled through owner's thread.
void installSignalHandlers(QObject* owner);
// Qt's messages through the layer's filter; before the application object.
void installQtMessageFilter();
// Timers: the GUI thread's looked at again; the layer's clock moved on.
void rearmGuiTimers();
void advanceClock(ULONG ms);
// The thread queue of an anchor block; the caller holds Core::mutex.
ThreadQueue* queueByHab(HAB hab);

// Icons of the resource registry, and pointer handles made from them.
QPixmap iconPixmap(HMODULE hmod, ULONG id);
QPixmap pointerPixmap(HPOINTER hptr);

std::string toLocal(const QString& s);
QString fromLocal(const char* s, LONG len = -1);
// How many of the first `size` bytes of a UTF-8 text fit in `room` bytes
// without cutting a character in two.
size_t fitLocal(const char* text, size_t size, size_t room);
QString mnemonicText(const char* pmText);

} // namespace pm
