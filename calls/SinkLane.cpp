/*
 * Runs a sink's jobs on a thread of its own, or inside hand when onMonitor is set. hand numbers
 * each queued job and waits until finished reaches that number; run takes the jobs in order and
 * raises finished after each. One overrun sets stuck, which ends the waiting until run has emptied
 * the queue.
 */
#include "calls/SinkLane.h"

#include "lib/base/OException.h"

#include <exception>

SinkLane::SinkLane(CallSink& sink, std::string name, Problems& problems, bool onMonitor)
    : sink(sink), name(std::move(name)), problems(problems), onMonitor(onMonitor) {
    if (!onMonitor) {
        thread = std::thread([this] { run(); });
    }
}

SinkLane::~SinkLane() {
    if (!thread.joinable()) {
        return;
    }
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void SinkLane::perform(const Job& job) {
    std::string failure;
    // What a job throws is caught here, since an exception leaving the lane's thread would end the
    // program.
    try {
        job(sink);
    } catch (const OException& e) {
        failure = e.text.getText() ? e.text.getText() : "an error of the library";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    if (!failure.empty()) {
        problems.say("the " + name + " failed on a call: " + failure);
    }
}

void SinkLane::hand(Job job, std::chrono::milliseconds budget) {
    if (onMonitor) {
        perform(job);
        return;
    }
    std::unique_lock guard(lock);
    if (jobs.size() >= BOUND) {
        // Only the first drop is said; later ones are just counted until the lane catches up.
        if (dropped++ == 0) {
            guard.unlock();
            problems.say("the " + name + " is too far behind: calls do not reach it");
        }
        return;
    }
    jobs.push_back(std::move(job));
    // With handed at 7 and finished at 5, this job is number 8, and the wait ends once the two
    // before it and this one are done. Dropped jobs get no number, so they cannot hold finished
    // back.
    const std::uint64_t mine = ++handed;
    wake.notify_one();
    if (stuck) {
        return;
    }
    if (!done.wait_for(guard, budget, [&] { return finished >= mine; })) {
        stuck = true;
        guard.unlock();
        problems.say("the " + name + " has not returned from a call for " +
                     std::to_string(budget.count()) + " ms: calls go on without waiting for it");
    }
}

void SinkLane::settle() {
    if (onMonitor) {
        return;
    }
    std::unique_lock guard(lock);
    // Jobs handed later do not lengthen this wait.
    const std::uint64_t target = handed;
    done.wait(guard, [&] { return finished >= target; });
}

void SinkLane::run() {
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            return;
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        guard.unlock();
        perform(job);
        guard.lock();
        // Said before the job counts as done, so that whoever waits for the
        // lane finds it said.
        if (jobs.empty() && (stuck || dropped)) {
            // Copied and reset under the lock, because the message is said without it and hand may
            // count new drops meanwhile.
            const std::uint64_t lost = dropped;
            stuck = false;
            dropped = 0;
            guard.unlock();
            problems.say("the " + name + " has caught up" +
                         (lost ? ", " + std::to_string(lost) + " calls did not reach it" : ""));
            guard.lock();
        }
        ++finished;
        done.notify_all();
    }
}
