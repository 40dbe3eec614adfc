// Event semaphores: a post count, a generation that every post moves on (so
// a post followed at once by a reset still releases the threads that were
// waiting), and the waiters to wake.
#include "platform/dos/DosWaiter.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The mutex guards count, generation, waiters and closed; opens belongs to the table's lock, and
// name is settled before the semaphore enters the table. Where both locks are held at once, the
// table's is taken first.
struct EventSem {
    std::mutex mutex;
    ULONG count = 0;
    unsigned long generation = 0;
    std::vector<DosWaiter*> waiters;
    bool closed = false; // set by the last close, so a late waiter is not stranded
    std::string name;    // upper-cased, empty when anonymous
    ULONG opens = 1;     // guarded by the table's lock
};

using SemPtr = std::shared_ptr<EventSem>;

// Handles are never reused, so a stale one can only miss. Never destroyed:
// a driver's thread may post while static destructors run.
struct SemTable {
    std::mutex mutex;
    std::unordered_map<HEV, SemPtr> byHandle;
    std::unordered_map<std::string, HEV> byName;
    HEV next = 1;
};

SemTable& table() {
    static SemTable* t = new SemTable;
    return *t;
}

// The returned reference keeps the semaphore alive after the table's lock is dropped, so a last
// close on another thread cannot destroy it while the caller still uses it.
SemPtr find(HEV hev) {
    SemTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byHandle.find(hev);
    return it == t.byHandle.end() ? nullptr : it->second;
}

constexpr char prefix[] = "\\SEM32\\";

// The table key of a name, or empty when the name is not one.
std::string keyOf(PCSZ name) {
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The length without the closing NUL, 7. "\sem32\print" becomes "\SEM32\PRINT" and passes; the
    // bare prefix, with nothing after it, is refused.
    const size_t plen = sizeof prefix - 1;
    if (key.size() <= plen || key.compare(0, plen, prefix) != 0)
        return {};
    return key;
}

struct WaitContext {
    EventSem* sem;
    unsigned long generation;
};

// The generation catches a post that a reset has already wiped out: a wait that began at
// generation 7 sees count 0 but generation 8 after a post and a reset, and still ends.
bool semPosted(void* context) {
    auto* c = static_cast<WaitContext*>(context);
    std::lock_guard lock(c->sem->mutex);
    return c->sem->count > 0 || c->sem->generation != c->generation;
}

class SemWaitRegistration {
public:
    SemWaitRegistration(EventSem& sem, DosWaiter& w) : sem_(sem), w_(w) {}
    // Runs on every way out of the wait, also when cancellation unwinds the stack, so no post
    // kicks a waiter that has left. One entry goes per registration: if a wait hook waits on the
    // same semaphore, the outer wait keeps its own entry.
    ~SemWaitRegistration() {
        std::lock_guard lock(sem_.mutex);
        auto& v = sem_.waiters;
        v.erase(std::find(v.begin(), v.end(), &w_));
    }
    SemWaitRegistration(const SemWaitRegistration&) = delete;
    SemWaitRegistration& operator=(const SemWaitRegistration&) = delete;

private:
    EventSem& sem_;
    DosWaiter& w_;
};

} // namespace

APIRET DosCreateEventSem(PCSZ name, HEV* phev, ULONG attr, BOOL initiallyPosted) {
    if (!phev || (attr & ~DC_SEM_SHARED))
        return ERROR_INVALID_PARAMETER;
    auto sem = std::make_shared<EventSem>();
    sem->count = initiallyPosted ? 1 : 0;
    if (name) {
        sem->name = keyOf(name);
        if (sem->name.empty())
            return ERROR_INVALID_NAME;
    }
    SemTable& t = table();
    // Held from the duplicate check to both insertions, so two threads creating the same name
    // cannot both succeed.
    std::lock_guard lock(t.mutex);
    if (!sem->name.empty() && t.byName.count(sem->name))
        return ERROR_DUPLICATE_NAME;
    HEV hev = t.next++;
    t.byHandle.emplace(hev, sem);
    if (!sem->name.empty())
        t.byName.emplace(sem->name, hev);
    *phev = hev;
    return NO_ERROR;
}

APIRET DosOpenEventSem(PCSZ name, HEV* phev) {
    if (!phev)
        return ERROR_INVALID_PARAMETER;
    SemTable& t = table();
    std::lock_guard lock(t.mutex);
    HEV hev = *phev;
    if (name) {
        std::string key = keyOf(name);
        if (key.empty())
            return ERROR_INVALID_NAME;
        auto it = t.byName.find(key);
        if (it == t.byName.end())
            return ERROR_SEM_NOT_FOUND;
        hev = it->second;
    }
    auto it = t.byHandle.find(hev);
    if (it == t.byHandle.end())
        return ERROR_INVALID_HANDLE;
    ++it->second->opens;
    *phev = hev;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    SemTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byHandle.find(hev);
    if (it == t.byHandle.end())
        return ERROR_INVALID_HANDLE;
    EventSem& sem = *it->second;
    if (sem.opens == 1) {
        // The check for waiters and the closed mark share one hold of the mutex: a thread that has
        // found the semaphore but not yet registered will see closed and give up. The lock ends
        // with this block, before the erase below may destroy the mutex.
        std::lock_guard semLock(sem.mutex);
        if (!sem.waiters.empty())
            return ERROR_SEM_BUSY;
        sem.closed = true;
    }
    if (--sem.opens == 0) {
        if (!sem.name.empty())
            t.byName.erase(sem.name);
        t.byHandle.erase(it);
    }
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    SemPtr sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(sem->mutex);
    if (sem->count >= DOS_SEM_MAX_POSTS)
        return ERROR_TOO_MANY_POSTS;
    ++sem->count;
    ++sem->generation;
    // Kicking under the mutex keeps the pointers valid, since a waiter needs the same mutex to
    // take itself off the list.
    for (DosWaiter* w : sem->waiters)
        w->kick();
    return sem->count == 1 ? NO_ERROR : ERROR_ALREADY_POSTED;
}

APIRET DosResetEventSem(HEV hev, ULONG* postCount) {
    if (!postCount)
        return ERROR_INVALID_PARAMETER;
    SemPtr sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(sem->mutex);
    *postCount = sem->count;
    if (sem->count == 0)
        return ERROR_ALREADY_RESET;
    // The generation stays as it is, so threads released by an earlier post are not held back by
    // this reset.
    sem->count = 0;
    return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs) {
    SemPtr sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    DosWaiter& me = dosCurrentWaiter();
    // Done before the mutex is taken, because the hook may itself wait or use this semaphore.
    me.serveAlerts();
    WaitContext context{sem.get(), 0};
    {
        std::lock_guard lock(sem->mutex);
        if (sem->closed)
            return ERROR_INVALID_HANDLE;
        if (sem->count > 0)
            return NO_ERROR;
        // Read under the same lock that adds the waiter: a post comes either before, and shows in
        // count, or after, and both moves the generation and kicks this thread.
        context.generation = sem->generation;
        sem->waiters.push_back(&me);
    }
    SemWaitRegistration registration(*sem, me);
    return me.waitUntil(semPosted, &context, timeoutMs);
}

APIRET DosQueryEventSem(HEV hev, ULONG* postCount) {
    if (!postCount)
        return ERROR_INVALID_PARAMETER;
    SemPtr sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(sem->mutex);
    *postCount = sem->count;
    return NO_ERROR;
}
