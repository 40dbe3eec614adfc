#pragma once
// A sink's lane: the thread on which the desk calls one sink, so that a sink
// that hangs holds up neither the monitor nor the sinks after it.
//
// hand queues an event for the sink and waits until the sink is done with
// it, at most the budget; normally each sink is done long before, so the
// sinks see each event one after the other in the desk's order. A sink not
// done within the budget is named as stuck and not waited for again until
// it has caught up; its events wait for it, up to a bound beyond which they
// are dropped and counted. A sink that throws is named; the next event
// reaches it all the same. A sink that only posts or queues may instead be
// called on the monitor thread itself: the window's, the list's and the
// alerts', whose events a burst would otherwise pay a thread's wake-up for
// each.

#include "calls/CallSink.h"
#include "calls/Problems.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SinkLane {
public:
    using Job = std::function<void(CallSink&)>;
    // Events a stuck sink may fall behind by before more are dropped.
    static constexpr std::size_t BOUND = 1000;

    // onMonitor: the sink only posts or queues, and is called on the thread
    // that hands it its events, without a thread of its own to wait for.
    SinkLane(CallSink& sink, std::string name, Problems& problems, bool onMonitor = false);
    SinkLane(const SinkLane&) = delete;
    SinkLane& operator=(const SinkLane&) = delete;
    // Lets the sink do what it was handed, then ends the lane.
    ~SinkLane();

    // Monitor thread.
    void hand(Job job, std::chrono::milliseconds budget);
    // Waits until the sink has done everything handed so far.
    void settle();

private:
    void run();
    // Runs one event's job, naming the sink when it throws.
    void perform(const Job& job);

    CallSink& sink;
    const std::string name;
    Problems& problems;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> jobs;
    std::uint64_t handed = 0;
    std::uint64_t finished = 0;
    std::uint64_t dropped = 0;
    bool stuck = false;
    bool stopping = false;
    const bool onMonitor;
    std::thread thread;
};
