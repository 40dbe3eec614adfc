// Threads over pthreads: ids of ours, waiting for an end, cancellation as the
// kill, a signal as the suspension, and the wait hook.
#include "platform/dos/DosWaiter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <sched.h>
#include <semaphore.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct ThreadRecord {
    TID tid = 0;
    pthread_t thread{};
    bool ours = false; // made by DosCreateThread: only those can be killed
    PFNTHREAD pfn = nullptr;
    void* arg = nullptr;
    std::atomic<pid_t> linuxTid{0};
    TIB tib{};

    DosWaiter waiter;

    // Held while signalling or cancelling the pthread, so that it cannot run
    // off its end (after which its pthread_t is no longer valid) meanwhile.
    std::mutex lifeMutex;
    bool exited = false;

    std::mutex endMutex;
    bool ended = false;
    std::vector<DosWaiter*> endWaiters;

    std::atomic<bool> suspended{false};
    sem_t suspendAck;

    std::mutex priorityMutex;
    ULONG priorityClass = PRTYC_REGULAR;
    LONG priorityDelta = 0;

    ThreadRecord() { sem_init(&suspendAck, 0, 0); }
    ~ThreadRecord() { sem_destroy(&suspendAck); }
};

using RecordPtr = std::shared_ptr<ThreadRecord>;

// Never destroyed: threads may still end while static destructors run.
struct ThreadTable {
    std::mutex mutex;
    std::unordered_map<TID, RecordPtr> live;
    TID next = 1;
};

ThreadTable& table() {
    static ThreadTable* t = new ThreadTable;
    return *t;
}

RecordPtr find(TID tid) {
    ThreadTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.live.find(tid);
    return it == t.live.end() ? nullptr : it->second;
}

RecordPtr enrol(RecordPtr rec) {
    ThreadTable& t = table();
    std::lock_guard lock(t.mutex);
    rec->tid = t.next++;
    t.live.emplace(rec->tid, rec);
    return rec;
}

int suspendSignal() {
    return SIGRTMIN + 6;
}
int resumeSignal() {
    return SIGRTMIN + 7;
}

// The record behind the calling thread. The raw pointer is what the signal
// handler reads: it is set before any signal can be aimed at the thread.
thread_local ThreadRecord* currentRaw = nullptr;

void finish(ThreadRecord& rec) {
    // A suspension that has not landed yet must not catch the thread on its
    // way out.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, suspendSignal());
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    {
        std::lock_guard lock(rec.lifeMutex);
        rec.exited = true;
    }
    {
        ThreadTable& t = table();
        std::lock_guard lock(t.mutex);
        t.live.erase(rec.tid);
    }
    std::lock_guard lock(rec.endMutex);
    rec.ended = true;
    for (DosWaiter* w : rec.endWaiters)
        w->kick();
}

void fillStack(TIB& tib) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        tib.tib_pstack = low;
        tib.tib_pstacklimit = static_cast<char*>(low) + size;
    }
    pthread_attr_destroy(&attr);
}

void bind(const RecordPtr& rec);

// Threads that were not made here get their record on first use; it ends
// with the thread.
struct CurrentThread {
    RecordPtr rec;
    ~CurrentThread() {
        if (rec && !rec->ours)
            finish(*rec);
        currentRaw = nullptr;
    }
};
thread_local CurrentThread current;

void bind(const RecordPtr& rec) {
    if (!rec->ours)
        rec->thread = pthread_self(); // ours: set by the creator, under lifeMutex
    rec->linuxTid = static_cast<pid_t>(syscall(SYS_gettid));
    rec->tib.tib_ordinal = rec->tid;
    fillStack(rec->tib);
    current.rec = rec;
    currentRaw = rec.get();
}

ThreadRecord& self() {
    if (!current.rec) {
        auto rec = std::make_shared<ThreadRecord>();
        enrol(rec);
        bind(rec);
    }
    return *current.rec;
}

// The suspended thread waits inside the handler. Cancellation is off there:
// unwinding from a signal handler would leave whatever it interrupted half
// done. A kill resumes the thread, which then ends at its next cancellation
// point.
void onSuspend(int) {
    int savedErrno = errno;
    ThreadRecord* rec = currentRaw;
    if (rec) {
        int oldState = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
        sem_post(&rec->suspendAck);
        sigset_t waitMask;
        pthread_sigmask(SIG_SETMASK, nullptr, &waitMask);
        sigdelset(&waitMask, resumeSignal());
        while (rec->suspended.load())
            sigsuspend(&waitMask);
        pthread_setcancelstate(oldState, nullptr);
    }
    errno = savedErrno;
}

void onResume(int) {}

void installSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onResume;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(resumeSignal(), &sa, nullptr);
        sa.sa_handler = onSuspend;
        // The resume signal stays blocked in the handler until sigsuspend
        // opens it, so a resume that comes early is not lost.
        sigaddset(&sa.sa_mask, resumeSignal());
        sigaction(suspendSignal(), &sa, nullptr);
    });
}

// A thread created suspended waits here before its work starts.
void waitWhileSuspended(ThreadRecord& rec) {
    sigset_t resume, old;
    sigemptyset(&resume);
    sigaddset(&resume, resumeSignal());
    pthread_sigmask(SIG_BLOCK, &resume, &old);
    sigset_t waitMask = old;
    sigdelset(&waitMask, resumeSignal());
    while (rec.suspended.load())
        sigsuspend(&waitMask);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Nice values for the priority classes; the delta moves within a class.
int niceFor(ULONG priorityClass, LONG delta) {
    int base = 0;
    switch (priorityClass) {
    case PRTYC_IDLETIME:
        base = 15;
        break;
    case PRTYC_FOREGROUNDSERVER:
        base = -5;
        break;
    case PRTYC_TIMECRITICAL:
        base = -10;
        break;
    default:
        break;
    }
    return std::clamp(base - static_cast<int>(delta) / 8, -20, 19);
}

void applyPriority(ThreadRecord& rec) {
    pid_t lt = rec.linuxTid.load();
    if (lt == 0)
        return;
    int nice = 0;
    {
        std::lock_guard lock(rec.priorityMutex);
        nice = niceFor(rec.priorityClass, rec.priorityDelta);
    }
    // Refused raises are ignored: see DosSetPriority.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(lt), nice);
}

void* threadStart(void* p) {
    RecordPtr rec = *static_cast<RecordPtr*>(p);
    delete static_cast<RecordPtr*>(p);
    bind(rec);
    struct EndGuard {
        ThreadRecord& rec;
        ~EndGuard() { finish(rec); }
    } guard{*rec};
    applyPriority(*rec);
    if (rec->suspended.load())
        waitWhileSuspended(*rec);
    pthread_testcancel();
    rec->pfn(rec->arg);
    return nullptr;
}

bool threadEnded(void* context) {
    auto* rec = static_cast<ThreadRecord*>(context);
    std::lock_guard lock(rec->endMutex);
    return rec->ended;
}

// Removes a waiter from a list on every way out of a wait.
class EndWaitRegistration {
public:
    EndWaitRegistration(ThreadRecord& rec, DosWaiter& w) : rec_(rec), w_(w) {}
    ~EndWaitRegistration() {
        std::lock_guard lock(rec_.endMutex);
        auto& v = rec_.endWaiters;
        // One entry only: a hook may wait for the same thread again.
        v.erase(std::find(v.begin(), v.end(), &w_));
    }
    EndWaitRegistration(const EndWaitRegistration&) = delete;
    EndWaitRegistration& operator=(const EndWaitRegistration&) = delete;

private:
    ThreadRecord& rec_;
    DosWaiter& w_;
};

} // namespace

DosWaiter& dosCurrentWaiter() {
    return self().waiter;
}

APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, void* arg, ULONG flags, ULONG cbStack) {
    if (!ptid || !pfn)
        return ERROR_INVALID_PARAMETER;
    if (flags & ~(CREATE_SUSPENDED | STACK_COMMITTED))
        return ERROR_INVALID_PARAMETER;
    self(); // the creator gets its id before its child does
    auto rec = std::make_shared<ThreadRecord>();
    rec->ours = true;
    rec->pfn = pfn;
    rec->arg = arg;
    if (flags & CREATE_SUSPENDED) {
        installSignals();
        rec->suspended = true;
    }
    enrol(rec);

    size_t stack = std::max<size_t>(cbStack, DOS_STACK_FLOOR);
    stack = (stack + DOS_PAGE_SIZE - 1) / DOS_PAGE_SIZE * DOS_PAGE_SIZE;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The id is known before the thread runs, so a caller that stores it
    // through ptid has it before the work can look at it.
    *ptid = rec->tid;
    auto* handoff = new RecordPtr(rec);
    int rc = 0;
    {
        // Nobody may signal or cancel the thread before its handle is known.
        std::lock_guard lock(rec->lifeMutex);
        rc = pthread_create(&rec->thread, &attr, threadStart, handoff);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete handoff;
        {
            ThreadTable& t = table();
            std::lock_guard lock(t.mutex);
            t.live.erase(rec->tid);
        }
        *ptid = 0;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return NO_ERROR;
}

APIRET DosWaitThread(TID* ptid, ULONG option) {
    if (!ptid)
        return ERROR_INVALID_PARAMETER;
    if (option != DCWW_WAIT && option != DCWW_NOWAIT)
        return ERROR_INVALID_PARAMETER;
    ThreadRecord& me = self();
    RecordPtr rec = find(*ptid);
    if (!rec || rec.get() == &me)
        return ERROR_INVALID_THREADID;
    {
        std::lock_guard lock(rec->endMutex);
        if (rec->ended)
            return option == DCWW_NOWAIT ? ERROR_INVALID_THREADID : NO_ERROR;
        if (option == DCWW_NOWAIT)
            return ERROR_THREAD_NOT_TERMINATED;
        rec->endWaiters.push_back(&me.waiter);
    }
    // Alerts are served inside the wait, once the caller is registered: a
    // hook that lets the thread end cannot make the wait miss that end.
    EndWaitRegistration registration(*rec, me.waiter);
    return me.waiter.waitUntil(threadEnded, rec.get(), SEM_INDEFINITE_WAIT);
}

APIRET DosKillThread(TID tid) {
    ThreadRecord& me = self();
    RecordPtr rec = find(tid);
    if (!rec || !rec->ours)
        return ERROR_INVALID_THREADID;
    if (rec.get() == &me)
        return ERROR_BUSY;
    {
        std::lock_guard lock(rec->lifeMutex);
        if (rec->exited)
            return ERROR_INVALID_THREADID;
        pthread_cancel(rec->thread);
        if (rec->suspended.exchange(false))
            pthread_kill(rec->thread, resumeSignal());
    }
    // A thread asleep in a wait notices the cancellation when woken.
    rec->waiter.kick();
    return NO_ERROR;
}

APIRET DosSuspendThread(TID tid) {
    self();
    RecordPtr rec = find(tid);
    if (!rec)
        return ERROR_INVALID_THREADID;
    installSignals();
    if (rec->suspended.exchange(true))
        return NO_ERROR;
    {
        std::lock_guard lock(rec->lifeMutex);
        if (rec->exited) {
            rec->suspended = false;
            return ERROR_INVALID_THREADID;
        }
        pthread_kill(rec->thread, suspendSignal());
    }
    // Returns once the thread has stopped, or has ended meanwhile (its end
    // blocks the signal, so no acknowledgement would come).
    for (;;) {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        t.tv_nsec += 20 * 1000000L;
        if (t.tv_nsec >= 1000000000L) {
            t.tv_sec += 1;
            t.tv_nsec -= 1000000000L;
        }
        if (sem_timedwait(&rec->suspendAck, &t) == 0)
            return NO_ERROR;
        std::lock_guard lock(rec->lifeMutex);
        if (rec->exited)
            return ERROR_INVALID_THREADID;
    }
}

APIRET DosResumeThread(TID tid) {
    self();
    RecordPtr rec = find(tid);
    if (!rec)
        return ERROR_INVALID_THREADID;
    std::lock_guard lock(rec->lifeMutex);
    if (rec->exited)
        return ERROR_INVALID_THREADID;
    if (rec->suspended.exchange(false))
        pthread_kill(rec->thread, resumeSignal());
    return NO_ERROR;
}

APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id) {
    if (scope != PRTYS_THREAD)
        return ERROR_INVALID_SCOPE;
    if (priorityClass > PRTYC_FOREGROUNDSERVER)
        return ERROR_INVALID_PCLASS;
    if (delta < PRTYD_MINIMUM || delta > PRTYD_MAXIMUM)
        return ERROR_INVALID_PDELTA;
    RecordPtr rec = id == 0 ? current.rec : find(id);
    if (id == 0 && !rec) {
        self();
        rec = current.rec;
    }
    if (!rec)
        return ERROR_INVALID_THREADID;
    {
        std::lock_guard lock(rec->priorityMutex);
        if (priorityClass == PRTYC_NOCHANGE) {
            rec->priorityDelta =
                std::clamp(rec->priorityDelta + delta, PRTYD_MINIMUM, PRTYD_MAXIMUM);
        } else {
            rec->priorityClass = priorityClass;
            rec->priorityDelta = delta;
        }
    }
    applyPriority(*rec);
    return NO_ERROR;
}

TID DosQueryCurrentThreadId() {
    return self().tid;
}

APIRET DosSleep(ULONG ms) {
    if (ms == 0) {
        self().waiter.serveAlerts();
        pthread_testcancel();
        sched_yield();
        return NO_ERROR;
    }
    (void)self().waiter.waitUntil(nullptr, nullptr, ms);
    return NO_ERROR;
}

APIRET DosBeep(ULONG frequency, ULONG durationMs) {
    if (frequency < 37 || frequency > 32767)
        return ERROR_INVALID_FREQUENCY;
    return DosSleep(durationMs);
}

void DosSetThreadWaitHook(DosWaitHook hook) {
    self().waiter.setHook(hook);
}

void DosAlertThread(TID tid) {
    if (RecordPtr rec = find(tid))
        rec->waiter.alert();
}

APIRET DosWaitUntil(DosReadyTest ready, void* context, ULONG timeoutMs) {
    return self().waiter.waitUntil(ready, context, timeoutMs);
}

void DosWakeThread(TID tid) {
    if (RecordPtr rec = find(tid))
        rec->waiter.kick();
}

namespace {

// The command line as the process block gives it: the program, a NUL, the
// arguments separated by blanks, two NULs.
std::string commandBlock() {
    std::string raw;
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            raw.append(buf, n);
        std::fclose(f);
    }
    std::string block;
    size_t start = 0;
    int index = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        if (index == 0) {
            block.append(raw, start, end - start);
            block.push_back('\0');
        } else {
            if (index > 1)
                block.push_back(' ');
            block.append(raw, start, end - start);
        }
        ++index;
        start = end + 1;
    }
    if (index == 0)
        block.push_back('\0');
    block.push_back('\0');
    block.push_back('\0');
    return block;
}

std::string environmentBlock() {
    std::string block;
    for (char** e = environ; e && *e; ++e) {
        block.append(*e);
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

} // namespace

// The process block is made once (the environment is the one at that
// moment); the parent id is read at each call since a parent may go away.
// The thread block lives in the thread's record.
APIRET DosGetInfoBlocks(TIB** pptib, PIB** ppib) {
    if (pptib)
        *pptib = &self().tib;
    if (ppib) {
        static std::once_flag once;
        static PIB* pib = nullptr;
        std::call_once(once, [] {
            static std::string command = commandBlock();
            static std::string env = environmentBlock();
            pib = new PIB{};
            pib->pib_ulpid = static_cast<ULONG>(getpid());
            pib->pib_hmte = DOS_HMODULE_PROGRAM;
            pib->pib_pchcmd = command.data();
            pib->pib_pchenv = env.data();
            pib->pib_flstatus = 0;
            pib->pib_ultype = 3;
        });
        pib->pib_ulppid = static_cast<ULONG>(getppid());
        *ppib = pib;
    }
    return NO_ERROR;
}
