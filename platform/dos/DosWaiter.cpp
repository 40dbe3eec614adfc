// The per-thread waiter. Raw pthread primitives rather than std ones: a wait
// here is where DosKillThread's cancellation lands, and the unwinding it
// starts must pass through functions that are not noexcept.
#include "platform/dos/DosWaiter.h"

#include <cerrno>
#include <ctime>

namespace {

// Unlocks on every way out, cancellation's unwinding included.
class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~MutexHold() { pthread_mutex_unlock(&m_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    pthread_mutex_t& m_;
};

timespec deadlineAfter(ULONG ms) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

} // namespace

DosWaiter::DosWaiter() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

DosWaiter::~DosWaiter() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void DosWaiter::kick() {
    MutexHold hold(mutex_);
    kicked_ = true;
    pthread_cond_signal(&cond_);
}

void DosWaiter::alert() {
    MutexHold hold(mutex_);
    alerted_ = true;
    pthread_cond_signal(&cond_);
}

bool DosWaiter::takeAlert() {
    if (!hook_)
        return false;
    MutexHold hold(mutex_);
    bool was = alerted_;
    alerted_ = false;
    return was;
}

APIRET DosWaiter::waitUntil(DosReadyTest ready, void* context, ULONG timeoutMs) {
    const bool limited = timeoutMs != SEM_INDEFINITE_WAIT;
    const timespec deadline = deadlineAfter(limited ? timeoutMs : 0);
    for (;;) {
        pthread_testcancel();
        // An alert kept from before the wait is served before anything else.
        if (takeAlert()) {
            hook_();
            continue;
        }
        if (ready && ready(context))
            return NO_ERROR;
        bool timedOut = false;
        {
            MutexHold hold(mutex_);
            while (!kicked_ && !(alerted_ && hook_)) {
                int rc = limited ? pthread_cond_timedwait(&cond_, &mutex_, &deadline)
                                 : pthread_cond_wait(&cond_, &mutex_);
                if (rc == ETIMEDOUT) {
                    timedOut = true;
                    break;
                }
            }
            kicked_ = false;
        }
        if (timedOut) {
            pthread_testcancel();
            return ready && ready(context) ? NO_ERROR : ERROR_TIMEOUT;
        }
    }
}
