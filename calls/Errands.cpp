/*
 * Runs queued closures on one worker: post and the destructor change the shared state under the
 * lock, then wake run, which signals settle after each job.
 */
#include "calls/Errands.h"

Errands::Errands() : thread([this] { run(); }) {}

Errands::~Errands() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void Errands::post(std::function<void()> job) {
    {
        std::lock_guard guard(lock);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void Errands::settle() {
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return jobs.empty() && !busy; });
}

void Errands::run() {
    std::unique_lock guard(lock);
    for (;;) {
        // Stopping alone does not end the loop: while jobs are left, they are run first.
        wake.wait(guard, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            return;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        // Unlocked so that post need not wait for a job; busy holds settle back though the queue
        // may be empty.
        guard.unlock();
        job();
        guard.lock();
        busy = false;
        done.notify_all();
    }
}
