// Thread queues, posted and sent messages, and running work on a window's
// owner thread. Beside it: signals and Qt's own messages (PmSignals.cpp),
// errors (PmErrors.cpp), the clock and timers (PmTimers.cpp).
//
// One recursive mutex guards the queues and the handle table; it is never
// held while a window procedure runs or while a thread waits. A send to a
// window of the calling thread is a direct call. Otherwise the work is queued
// on the owner's queue, the owner is woken (the GUI thread through one Qt
// event type, a worker through its waiter, and either of them, when blocked in
// a wait of the base services, through its wait hook), and the sender waits,
// serving sends addressed to itself meanwhile.

#include "platform/pm/PmHandOff.h"
#include "platform/pm/PmInternal.h"
#include "platform/pm/PmTestSeam.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cxxabi.h>
#include <unistd.h>

namespace pm {

namespace {

// The cap far beyond any queue size the program asks for: only a runaway
// producer reaches it.
constexpr size_t kPostedCap = 65536;

// True from the posting of a wake event until the GUI thread starts to serve it, so a burst of
// wakes costs one Qt event.
std::atomic<bool> wakePending{false};
QEvent::Type wakeEventType = QEvent::None;

// The one event type the layer posts to the GUI thread: without a call it
// wakes the thread to serve its sends, with one it runs the call there.
class WakeEvent : public QEvent {
public:
    explicit WakeEvent(std::function<void()> call = {})
        : QEvent(wakeEventType), call(std::move(call)) {}
    std::function<void()> call;
};

// Posts a wake event; it is written in full before it is handed over.
void postWake(QObject* receiver, std::function<void()> call = {}) {
    auto* e = new WakeEvent(std::move(call));
    handOff(e);
    QCoreApplication::postEvent(receiver, e);
}

// Lives on the GUI thread: its events serve the sends queued for that thread
// and run the calls posted to it, and its timer drives the GUI thread's
// window timers.
class Waker : public QObject {
public:
    Waker() {
        // One shot per due time: rearm works out the next delay after every firing, since the
        // window timers have different intervals.
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { fireTimers(); });
    }
    bool event(QEvent* e) override {
        if (e->type() == wakeEventType) {
            // Events with a call come from postToGui and leave wakePending alone, because only
            // wakeThread sets that flag.
            if (auto& call = static_cast<WakeEvent*>(e)->call) {
                call();
                return true;
            }
            // Cleared before serving. If it were cleared afterwards, a send queued just after
            // serveIncoming found the queue empty would see the flag still set, post no event, and
            // could be left unserved while the GUI thread sleeps in Qt.
            wakePending = false;
            serveIncoming();
            return true;
        }
        return QObject::event(e);
    }
    void fireTimers() {
        Core& core = Core::get();
        {
            std::lock_guard lock(core.mutex);
            // This only puts WM_TIMER messages in the queue; the thread's message loop takes and
            // dispatches them later, so no window procedure runs under this lock.
            if (core.gui)
                serviceThreadTimers(*core.gui, nowMs());
        }
        rearm();
    }
    void rearm() {
        Core& core = Core::get();
        long long due = -1;
        {
            std::lock_guard lock(core.mutex);
            if (core.gui)
                due = nextTimerDue(*core.gui);
        }
        if (due < 0) {
            timer.stop();
            return;
        }
        long long wait = due - nowMs();
        // An overdue timer fires at once: due 1000 at time 1030 gives -30, which becomes 0.
        timer.start(static_cast<int>(wait < 0 ? 0 : wait));
    }
    QTimer timer;
};

Waker* waker = nullptr;

// Every event reaches the application here first, before any event filter:
// the place to take over what another thread handed off.
class PmApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        takeOver(e);
        return QApplication::notify(receiver, e);
    }
};

// Process arguments for QApplication, which keeps references to them.
int qtArgc = 0;
std::vector<std::string> qtArgStore;
std::vector<char*> qtArgv;

// Splits the NUL-separated command line into strings and builds the argv array from them.
// "app\0-x\0" gives "app", "-x" and an empty tail that is dropped, so qtArgc becomes 2.
void loadProcessArguments() {
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray all = f.readAll();
        for (const QByteArray& a : all.split('\0'))
            if (!a.isEmpty())
                qtArgStore.push_back(a.toStdString());
    }
    if (qtArgStore.empty())
        qtArgStore.push_back("ringtrak");
    // The pointers are taken only after the last push_back, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (auto& s : qtArgStore)
        qtArgv.push_back(s.data());
    // argv ends with a null pointer that qtArgc does not count.
    qtArgv.push_back(nullptr);
    qtArgc = static_cast<int>(qtArgStore.size());
}

// Marks the queue of a thread that ends without destroying it, so that no
// sender waits for it forever.
struct ThreadGuard {
    // Shared with Core::threads, and set by self() on the thread's first use of the layer; null on
    // a thread that never called it.
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadGuard() {
        if (!queue)
            return;
        std::vector<std::shared_ptr<SendWork>> failed;
        {
            // The record stays (windows point at it); its windows go.
            Core& core = Core::get();
            std::lock_guard lock(core.mutex);
            // Set in the same locked step that empties the queue: sendAcross and postTo test these
            // fields under the mutex, so nothing can be added after the clearing.
            queue->destroyed = true;
            queue->hmq = 0;
            for (auto& w : queue->incoming)
                failed.push_back(w);
            queue->incoming.clear();
            queue->posted.clear();
            queue->timers.clear();
            for (auto it = core.windows.begin(); it != core.windows.end();)
                it = it->second->ownerTid == queue->tid ? core.windows.erase(it) : std::next(it);
        }
        // Each waiting sender is released with failure. The result flags change under the mutex,
        // because the sender reads done under it, and the wake follows once the mutex is free.
        for (auto& w : failed) {
            {
                std::lock_guard lock(Core::get().mutex);
                w->failed = true;
                w->done = true;
            }
            DosWakeThread(w->senderTid);
        }
    }
};
thread_local ThreadGuard threadGuard;

void waitHook() {
    serveIncoming();
}

// Zero filters match everything: no window means any window, and a range of 0 to 0 means any
// message. Otherwise the range includes both ends, so 5 to 9 accepts 5 and 9 but not 10. The
// window must be equal; its children do not match.
bool matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
    if (hwndFilter && m.hwnd != hwndFilter)
        return false;
    if ((first || last) && (m.msg < first || m.msg > last))
        return false;
    return true;
}

// Takes the first matching posted message; clears a timer's pending mark.
bool takePosted(ThreadQueue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
    // Searches from the oldest message, so matching messages keep their posting order. The caller
    // must hold the core mutex.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, hwndFilter, first, last))
            continue;
        *out = *it;
        // A message that is only looked at stays queued, and its timer stays marked, so
        // serviceThreadTimers does not add a second WM_TIMER beside it.
        if (remove) {
            if (it->msg == WM_TIMER)
                for (auto& t : q.timers)
                    if (t.hwnd == it->hwnd && t.id == SHORT1FROMMP(it->mp1))
                        t.messagePending = false;
            q.posted.erase(it);
        }
        return true;
    }
    return false;
}

// What readyToWake looks at: the waiting thread's queue, the send it waits for (null when there is
// none), and whether posted messages and timers should end the wait too.
struct WaitContext {
    ThreadQueue* q;
    SendWork* work;
    bool forPosted;
};

// The condition handed to DosWaitUntil. It takes the mutex itself, so a thread must not hold the
// mutex when it starts to wait.
bool readyToWake(void* context) {
    auto* c = static_cast<WaitContext*>(context);
    std::lock_guard lock(Core::get().mutex);
    if (c->work && c->work->done)
        return true;
    // An incoming send ends the wait even for a thread waiting for its own answer. Without this,
    // two threads sending to each other would both wait forever.
    if (!c->q->incoming.empty())
        return true;
    // A sender leaves posted messages and timers alone: its loop does not take them, so waking for
    // them would only make it spin.
    if (c->forPosted) {
        if (!c->q->posted.empty() || c->q->destroyed)
            return true;
        long long due = nextTimerDue(*c->q);
        if (due >= 0 && due <= nowMs())
            return true;
    }
    return false;
}

// The caller holds the mutex while the thread map is walked. A destroyed queue has a handle of 0,
// and the extra test keeps a lookup of 0 from finding it.
ThreadQueue* queueByHmq(HMQ hmq) {
    Core& core = Core::get();
    for (auto& [tid, q] : core.threads)
        if (q->hmq && q->hmq == hmq)
            return q.get();
    return nullptr;
}

const char* errorText(ERRORID code) {
    switch (code) {
    case PMERR_INVALID_HWND:
        return "The window handle is not valid.";
    case PMERR_INVALID_HMQ:
        return "The message queue handle is not valid.";
    case PMERR_PARAMETER_OUT_OF_RANGE:
        return "A parameter is out of range.";
    case PMERR_INVALID_PARAMETER:
        return "A parameter is not valid.";
    case PMERR_NO_MSG_QUEUE:
        return "The thread has no message queue.";
    case PMERR_NOT_IN_A_PM_SESSION:
        return "The display cannot be opened.";
    case PMERR_RESOURCE_NOT_FOUND:
        return "The resource was not found.";
    case PMERR_INVALID_CLASS:
        return "The window class is not registered.";
    case PMERR_QUEUE_FULL:
        return "The message queue is full.";
    case PMERR_QUEUE_DESTROYED:
        return "The message queue has been destroyed.";
    case PMERR_INVALID_HPS:
        return "The presentation space handle is not valid.";
    case PMERR_WRONG_THREAD:
        return "The call must be made on the thread that owns the windows.";
    case PMERR_CREATE_FAILED:
        return "The window could not be created.";
    case PMERR_NOT_SUPPORTED:
        return "The operation is not supported.";
    case PMERR_INVALID_RESOURCE:
        return "The resource is damaged.";
    case PMERR_QUEUE_EXISTS:
        return "The thread already has a message queue.";
    case PMERR_INVALID_HINI:
        return "The profile handle is not valid.";
    case PMERR_PROFILE_WRITE:
        return "The profile could not be written.";
    case PMERR_PROFILE_NOT_FOUND:
        return "The profile entry was not found.";
    case PMERR_BUFFER_TOO_SMALL:
        return "The buffer is too small.";
    default:
        return "The windowing services reported an error.";
    }
}

} // namespace

// Takes no lock although self() may add to the map from other threads, so the caller must hold the
// mutex.
ThreadQueue* queueByHab(HAB hab) {
    Core& core = Core::get();
    for (auto& [tid, q] : core.threads)
        if (q->hab == hab)
            return q.get();
    return nullptr;
}

// A local static is built on first use, and the language makes that safe when several threads
// arrive together.
Core& Core::get() {
    static Core core;
    return core;
}

// Returns the calling thread's record, creating and registering it on the first call. Later calls
// find it through the thread-local guard without taking the mutex.
ThreadQueue& self() {
    if (threadGuard.queue)
        return *threadGuard.queue;
    auto q = std::make_shared<ThreadQueue>();
    q->tid = DosQueryCurrentThreadId();
    // The handle is a fixed base plus the thread number: thread 3 gets 0x00A00003, and its message
    // queue later 0x00B00003.
    q->hab = 0x00A00000u + q->tid;
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    core.threads[q->tid] = q;
    threadGuard.queue = q;
    return *q;
}

// False for every thread until the first message queue has been created, since that call sets
// core.gui.
bool onGuiThread() {
    Core& core = Core::get();
    return core.gui && core.guiTid == DosQueryCurrentThreadId();
}

void setErrorOn(ThreadQueue& q, ERRORID code) {
    std::lock_guard lock(Core::get().mutex);
    q.lastError = PMERRORID(SEVERITY_ERROR, code);
    q.errors.push_back({q.lastError, errorText(code)});
    // Keeps the newest 16 errors; a seventeenth pushes out the oldest.
    while (q.errors.size() > 16)
        q.errors.pop_front();
}

void setError(ERRORID code) {
    setErrorOn(self(), code);
}

void wakeThread(ThreadQueue& q, bool forSend) {
    // The exchange both tests and sets the flag, so of several threads waking the GUI thread at
    // once exactly one posts the event.
    if (q.isGui && waker && !wakePending.exchange(true))
        postWake(waker);
    DosWakeThread(q.tid);
    // Only a send alerts the thread as well: its sender is blocked until the work is done, while a
    // posted message can wait for the owner's next look at its queue.
    if (forSend)
        DosAlertThread(q.tid);
}

// Must be called from inside a catch block, where current_exception has a value. The first
// exception is kept until rethrowPending takes it; later ones are dropped meanwhile.
void keepPending(ThreadQueue& q) {
    std::lock_guard lock(Core::get().mutex);
    if (!q.pendingException)
        q.pendingException = std::current_exception();
}

// Completes a send. The result and the failure flag are written together with done under the
// mutex, so a sender that sees done also sees the matching values.
static void answer(SendWork& w, MRESULT result, bool failed) {
    {
        std::lock_guard lock(Core::get().mutex);
        w.result = result;
        w.failed = failed;
        w.done = true;
    }
    DosWakeThread(w.senderTid);
}

PM_CATCHES_FORCED_UNWIND void serveIncoming() {
    ThreadQueue& q = self();
    Core& core = Core::get();
    for (;;) {
        std::shared_ptr<SendWork> w;
        {
            // One item is taken per round and the mutex released before it runs, because the work
            // may call a window procedure that sends, posts or comes back into this function.
            std::lock_guard lock(core.mutex);
            if (q.incoming.empty())
                return;
            w = q.incoming.front();
            q.incoming.pop_front();
        }
        MRESULT r = 0;
        try {
            r = w->work();
        } catch (abi::__forced_unwind&) {
            // This thread is being ended: the sender is answered with failure
            // and the unwinding goes on.
            answer(*w, 0, true);
            // This unwinding belongs to the C library's thread cancellation and exit; a handler
            // that does not pass it on ends the whole process.
            throw;
        } catch (...) {
            // The exception belongs to this thread and is raised later in its own message loop.
            // The sender is still answered, with 0 and without the failure mark.
            keepPending(q);
        }
        answer(*w, r, false);
    }
}

static MRESULT sendAcross(ThreadQueue* target, const std::function<MRESULT()>& fn,
                          MRESULT failValue) {
    ThreadQueue& me = self();
    // Shared by the sender and the target's queue, so the item lives until both have let go of it.
    auto w = std::make_shared<SendWork>();
    w->work = fn;
    w->senderTid = me.tid;
    Core& core = Core::get();
    {
        std::lock_guard lock(core.mutex);
        // Checked under the same lock as the push below. A queue being destroyed either refuses
        // the item here or finds it in incoming and fails it; it cannot be lost in between.
        if (!target || target->destroyed || !target->hmq) {
            me.lastError = PMERRORID(SEVERITY_ERROR, PMERR_QUEUE_DESTROYED);
            return failValue;
        }
        target->incoming.push_back(w);
    }
    wakeThread(*target, true);
    WaitContext ctx{&me, w.get(), false};
    for (;;) {
        // Sends to this thread are served before each look at done, so a window procedure on the
        // other side may send back here while it works on our request.
        serveIncoming();
        {
            std::lock_guard lock(core.mutex);
            if (w->done)
                break;
        }
        (void)DosWaitUntil(&readyToWake, &ctx, SEM_INDEFINITE_WAIT);
    }
    // The queue ended before the work was completed, so failValue is returned in place of a
    // result.
    if (w->failed) {
        setErrorOn(me, PMERR_QUEUE_DESTROYED);
        return failValue;
    }
    return w->result;
}

MRESULT runOnOwner(const WindowPtr& rec, const std::function<MRESULT()>& fn, MRESULT failValue) {
    if (!rec)
        return failValue;
    // On the owner thread the work runs at once, and its exceptions go straight to the caller
    // instead of being kept pending.
    if (rec->ownerTid == DosQueryCurrentThreadId())
        return fn();
    return sendAcross(rec->queue, fn, failValue);
}

MRESULT runOnGui(const std::function<MRESULT()>& fn, MRESULT failValue) {
    if (onGuiThread())
        return fn();
    ThreadQueue* gui;
    {
        std::lock_guard lock(Core::get().mutex);
        // Only the pointer is read under the lock. Holding the mutex through sendAcross would keep
        // the GUI thread from ever taking the work. A null pointer, before any queue exists, makes
        // sendAcross fail.
        gui = Core::get().gui;
    }
    return sendAcross(gui, fn, failValue);
}

// Does not wait: the function runs later from Waker::event, so whatever it captures must still be
// valid then. False means there is no Waker yet and the function was not queued.
bool postToGui(std::function<void()> fn) {
    if (!waker)
        return false;
    postWake(waker, std::move(fn));
    return true;
}

// Runs the procedure on the calling thread, so callers must already be on the owner thread. The
// handle is looked up again here, so a window destroyed since the work was queued gives 0 instead
// of a call.
MRESULT callProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || !rec->proc)
        return 0;
    return rec->proc(hwnd, msg, mp1, mp2);
}

// The entry for calls that come out of Qt code. Exceptions must not travel through Qt's event
// handling, so they are kept here and thrown again by rethrowPending once control is back in the
// layer's own loop.
PM_CATCHES_FORCED_UNWIND MRESULT callFromQt(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    try {
        return callProc(hwnd, msg, mp1, mp2);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        keepPending(self());
    }
    return 0;
}

void rethrowPending() {
    ThreadQueue& q = self();
    std::exception_ptr e;
    {
        std::lock_guard lock(Core::get().mutex);
        // The swap empties the slot before the throw, so each kept exception is raised once.
        std::swap(e, q.pendingException);
    }
    if (e)
        std::rethrow_exception(e);
}

bool postTo(ThreadQueue& q, const QMSG& m) {
    {
        std::lock_guard lock(Core::get().mutex);
        if (q.destroyed || !q.hmq) {
            // setError locks the mutex again while it is held here, which works only because the
            // mutex is recursive.
            setError(PMERR_NO_MSG_QUEUE);
            return false;
        }
        if (q.posted.size() >= kPostedCap) {
            setError(PMERR_QUEUE_FULL);
            return false;
        }
        q.posted.push_back(m);
    }
    // The message is queued first, so that the woken thread finds it.
    wakeThread(q, false);
    return true;
}

// One round of a nested loop: serves sends, then dispatches one posted message, or else waits for
// Qt events. False means WM_QUIT has been seen.
PM_CATCHES_FORCED_UNWIND bool modalStep() {
    serveIncoming();
    ThreadQueue& q = self();
    QMSG m{};
    bool have = false;
    {
        std::lock_guard lock(Core::get().mutex);
        // WM_QUIT stays in the queue, so that every enclosing modal loop ends in turn and the
        // outermost WinGetMsg still receives it.
        if (!q.posted.empty() && q.posted.front().msg == WM_QUIT)
            return false;
        have = takePosted(q, &m, 0, 0, 0, true);
        if (have && m.msg == WM_QUIT) {
            q.posted.push_front(m);
            return false;
        }
    }
    if (have) {
        try {
            WinDispatchMsg(q.hab, &m);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Kept so that the modal loop can finish in order; the exception comes out at the next
            // rethrowPending.
            keepPending(q);
        }
        return true;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}

// The condition is tested before each step, so one that is already true runs nothing. The loop can
// also end with it still false, when WM_QUIT arrives.
void runModal(const std::function<bool()>& done) {
    while (!done())
        if (!modalStep())
            break;
}

void serviceThreadTimers(ThreadQueue& q, long long now) {
    for (auto& t : q.timers) {
        if (t.due > now)
            continue;
        // At most one WM_TIMER per timer is queued at a time, so a slow thread does not collect a
        // backlog of ticks. The mark is cleared when the message is taken.
        if (!t.messagePending && !q.destroyed) {
            QMSG m{};
            m.hwnd = t.hwnd;
            m.msg = WM_TIMER;
            m.mp1 = MPFROMSHORT(static_cast<USHORT>(t.id));
            m.time = static_cast<ULONG>(now);
            q.posted.push_back(m);
            t.messagePending = true;
        }
        // Counted from now and not from the old due time, so missed ticks are not made up:
        // interval 100, due 1000, served at 1250 gives one message and a next due time of 1350.
        // Interval 0 counts as 1 ms.
        t.due = now + (t.interval ? t.interval : 1);
    }
}

// The earliest due time, or -1 when the thread has no timers; callers test for a negative value.
// The mutex must be held.
long long nextTimerDue(ThreadQueue& q) {
    long long due = -1;
    for (auto& t : q.timers)
        if (due < 0 || t.due < due)
            due = t.due;
    return due;
}

void rearmGuiTimers() {
    // A QTimer may be started and stopped only on its own thread, so the call is posted to the GUI
    // thread whichever thread asks.
    if (waker)
        postToGui([] { waker->rearm(); });
}

} // namespace pm

using namespace pm;

// --- Anchor blocks and queues ---------------------------------------------------

HAB WinInitialize(ULONG) {
    return self().hab;
}

BOOL WinTerminate(HAB hab) {
    ThreadQueue& q = self();
    if (hab != q.hab) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    ThreadQueue& q = self();
    Core& core = Core::get();
    if (hab != q.hab) {
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    {
        std::lock_guard lock(core.mutex);
        if (q.hmq) {
            q.lastError = PMERRORID(SEVERITY_ERROR, PMERR_QUEUE_EXISTS);
            return 0;
        }
    }
    bool makeGui = false;
    {
        std::lock_guard lock(core.mutex);
        // The first thread to create a queue becomes the GUI thread and stays it: it may create
        // its queue again after destroying it, and other threads get worker queues.
        makeGui = !core.gui || core.guiTid == q.tid;
    }
    if (makeGui) {
        if (!QCoreApplication::instance()) {
            loadProcessArguments();
            installQtMessageFilter();
            new PmApplication(qtArgc, qtArgv.data());
        }
        if (!waker) {
            // The type must be registered before the first WakeEvent is built, as its constructor
            // reads it. The application object comes earlier still, because the Waker's timer
            // needs Qt's event handling on this thread.
            wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
            waker = new Waker;
        }
        std::lock_guard lock(core.mutex);
        core.gui = &q;
        core.guiTid = q.tid;
        q.isGui = true;
    }
    {
        std::lock_guard lock(core.mutex);
        q.destroyed = false;
        // Set only now, when the Waker exists: sendAcross and postTo refuse a queue whose handle
        // is 0, so no other thread can queue work before this one can be woken for it.
        q.hmq = 0x00B00000u + q.tid;
    }
    DosSetThreadWaitHook(&waitHook);
    if (makeGui)
        installSignalHandlers(waker);
    return q.hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    ThreadQueue& q = self();
    Core& core = Core::get();
    std::vector<HWND> mine;
    {
        std::lock_guard lock(core.mutex);
        if (!hmq || q.hmq != hmq) {
            q.lastError = PMERRORID(SEVERITY_ERROR, PMERR_INVALID_HMQ);
            return FALSE;
        }
        // Picks this thread's windows that have no living parent. They are collected first, since
        // destroying windows while walking the table would upset the loop.
        for (auto& [h, rec] : core.windows)
            if (rec->ownerTid == q.tid && !lookupQuiet(rec->parent))
                mine.push_back(h);
    }
    // Done while the queue still works and with the mutex free, because destroying a window may
    // run its procedure.
    for (HWND h : mine)
        destroyWindowNow(h);
    std::vector<std::shared_ptr<SendWork>> failed;
    {
        std::lock_guard lock(core.mutex);
        // From here on new sends and posts are refused; those already queued are failed below so
        // that their senders stop waiting.
        q.destroyed = true;
        q.hmq = 0;
        for (auto& w : q.incoming)
            failed.push_back(w);
        q.incoming.clear();
        q.posted.clear();
        q.timers.clear();
    }
    for (auto& w : failed) {
        {
            std::lock_guard lock(core.mutex);
            w->failed = true;
            w->done = true;
        }
        DosWakeThread(w->senderTid);
    }
    DosSetThreadWaitHook(nullptr);
    return TRUE;
}

HAB WinQueryAnchorBlock(HWND hwnd) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT)
        return self().hab;
    WindowPtr rec = lookup(hwnd);
    return rec && rec->queue ? rec->queue->hab : 0;
}

// Each round raises kept exceptions, serves sends, then looks for a matching message, and sleeps
// only when there is none. Returns FALSE when the message taken is WM_QUIT.
BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
    ThreadQueue& q = self();
    Core& core = Core::get();
    if (!pqmsg) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard lock(core.mutex);
        if (!q.hmq) {
            q.lastError = PMERRORID(SEVERITY_ERROR, PMERR_NO_MSG_QUEUE);
            *pqmsg = QMSG{};
            // A thread without a queue is given WM_QUIT, so a loop that looks at the message
            // rather than the return value ends too.
            pqmsg->msg = WM_QUIT;
            return FALSE;
        }
    }
    WaitContext ctx{&q, nullptr, true};
    for (;;) {
        rethrowPending();
        serveIncoming();
        {
            std::lock_guard lock(core.mutex);
            // Worker timers are checked here; those of the GUI thread are driven by the Waker's
            // QTimer.
            if (!q.isGui)
                serviceThreadTimers(q, nowMs());
            if (takePosted(q, pqmsg, hwndFilter, first, last, true))
                return pqmsg->msg != WM_QUIT;
            if (q.destroyed) {
                *pqmsg = QMSG{};
                pqmsg->msg = WM_QUIT;
                return FALSE;
            }
        }
        if (q.isGui) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // processEvents does not deliver deferred deletions, so without this line objects
            // released with deleteLater would pile up in a loop that never enters Qt's exec.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            long long due;
            {
                std::lock_guard lock(core.mutex);
                due = nextTimerDue(q);
            }
            ULONG timeout = SEM_INDEFINITE_WAIT;
            if (due >= 0) {
                long long wait = due - nowMs();
                // Sleeps no longer than until the next timer: due 5000 at time 4800 waits 200 ms,
                // and an overdue timer does not wait at all.
                timeout = static_cast<ULONG>(wait < 0 ? 0 : wait);
            }
            (void)DosWaitUntil(&readyToWake, &ctx, timeout);
        }
    }
}

// The variant that does not wait: it serves sends and handles the Qt events already there, then
// looks once. Unlike WinGetMsg it returns TRUE for WM_QUIT as well.
BOOL WinPeekMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    ThreadQueue& q = self();
    if (!pqmsg) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    serveIncoming();
    if (q.isGui)
        QCoreApplication::processEvents();
    std::lock_guard lock(Core::get().mutex);
    if (!q.isGui)
        serviceThreadTimers(q, nowMs());
    return takePosted(q, pqmsg, hwndFilter, first, last, fl & PM_REMOVE) ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
    if (!pqmsg || !pqmsg->hwnd)
        return 0;
    WindowPtr rec = lookup(pqmsg->hwnd);
    if (!rec)
        return 0;
    MRESULT r;
    const bool press = pqmsg->msg == WM_BUTTON1DOWN;
    // Marks the time during which a button 1 press is being dispatched; the mark is taken off
    // right after the procedure returns.
    if (press)
        noteDispatchingButton1Down(true);
    if (rec->ownerTid == DosQueryCurrentThreadId())
        r = callProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    else
        r = WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    if (press)
        noteDispatchingButton1Down(false);
    // Exceptions kept while Qt code was on the stack during this call are raised here, in the
    // caller's loop.
    rethrowPending();
    return r;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    QMSG m{};
    m.hwnd = hwnd;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = static_cast<ULONG>(nowMs());
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd) {
        ThreadQueue& q = self();
        return postTo(q, m) ? TRUE : FALSE;
    }
    // These two handles accept a post and drop it, and no queue is touched.
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT)
        return TRUE;
    WindowPtr rec = lookup(hwnd);
    if (!rec || !rec->queue)
        return FALSE;
    return postTo(*rec->queue, m) ? TRUE : FALSE;
}

// The message carries no window, so WinDispatchMsg ignores it; the receiving loop has to act on it
// itself.
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ThreadQueue* q;
    {
        std::lock_guard lock(Core::get().mutex);
        q = queueByHmq(hmq);
    }
    if (!q) {
        setError(PMERR_INVALID_HMQ);
        return FALSE;
    }
    QMSG m{};
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = static_cast<ULONG>(nowMs());
    return postTo(*q, m) ? TRUE : FALSE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT)
        return 0;
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    if (rec->ownerTid == DosQueryCurrentThreadId())
        return callProc(hwnd, msg, mp1, mp2);
    // The arguments are captured by value and the window is looked up again on the owner thread. A
    // failed send returns 0, which the caller cannot tell from a procedure's own 0.
    return sendAcross(
        rec->queue, [=] { return callProc(hwnd, msg, mp1, mp2); }, 0);
}

BOOL WinBroadcastMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG rgf) {
    std::vector<HWND> targets;
    {
        Core& core = Core::get();
        std::lock_guard lock(core.mutex);
        for (auto& [h, rec] : core.windows) {
            bool below = rec->parent == hwnd;
            if (!below && (rgf & BMSG_DESCENDANTS)) {
                // Climbs the parents until hwnd is found or the chain ends. For a frame holding a
                // client that holds a button, a broadcast to the frame reaches the client, and
                // with BMSG_DESCENDANTS the button too; the frame itself is left out.
                for (HWND p = rec->parent; p && !below;) {
                    if (p == hwnd)
                        below = true;
                    auto it = core.windows.find(p);
                    p = it == core.windows.end() ? 0 : it->second->parent;
                }
            }
            if (below &&
                (!(rgf & BMSG_FRAMEONLY) || rec->kind == Kind::Frame || rec->kind == Kind::Dialog))
                targets.push_back(h);
        }
    }
    // Works from the collected list with the mutex released, because procedures may create or
    // destroy windows. The result is TRUE whatever the single sends and posts return.
    for (HWND h : targets) {
        if (rgf & BMSG_SEND)
            WinSendMsg(h, msg, mp1, mp2);
        else
            WinPostMsg(h, msg, mp1, mp2);
    }
    return TRUE;
}

// Runs the thread's message loop until done() is true, or returns FALSE at the deadline. The
// condition is tested first, so a timeout of 0 still succeeds when it already holds.
BOOL PmSeamRunUntil(const std::function<bool()>& done, ULONG timeoutMs) {
    ThreadQueue& q = self();
    const long long deadline = nowMs() + timeoutMs;
    // A heartbeat, so that the wait for Qt's events ends in time to look again.
    std::unique_ptr<QTimer> beat;
    if (q.isGui) {
        beat = std::make_unique<QTimer>();
        beat->start(10);
    }
    WaitContext ctx{&q, nullptr, true};
    while (!done()) {
        if (nowMs() >= deadline)
            return FALSE;
        rethrowPending();
        serveIncoming();
        QMSG m{};
        bool have = false;
        {
            std::lock_guard lock(Core::get().mutex);
            if (!q.isGui)
                serviceThreadTimers(q, nowMs());
            // WM_QUIT is passed over and stays queued for the program's own loop, while messages
            // behind it are still dispatched.
            auto it = std::find_if(q.posted.begin(), q.posted.end(),
                                   [](const QMSG& x) { return x.msg != WM_QUIT; });
            if (it != q.posted.end()) {
                m = *it;
                q.posted.erase(it);
                have = true;
                if (m.msg == WM_TIMER)
                    for (auto& t : q.timers)
                        if (t.hwnd == m.hwnd && t.id == SHORT1FROMMP(m.mp1))
                            t.messagePending = false;
            }
        }
        if (have) {
            WinDispatchMsg(q.hab, &m);
            continue;
        }
        if (q.isGui) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            (void)DosWaitUntil(&readyToWake, &ctx, 10);
        }
    }
    return TRUE;
}

ULONG PmSeamPendingSends(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || !rec->queue)
        return 0;
    std::lock_guard lock(Core::get().mutex);
    // Counts sends still waiting in the queue. One being worked on has already been taken out and
    // is not included.
    return static_cast<ULONG>(rec->queue->incoming.size());
}
