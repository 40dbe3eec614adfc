#pragma once
// A thread that does a sink's slow work one job after the other, so that the
// sink itself only queues: the bus, a sound server and the like may take
// their time there without holding up a call.
//
// post from any thread; the jobs run in the order posted. The end does what
// is queued, then ends the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Errands {
public:
    Errands();
    Errands(const Errands&) = delete;
    Errands& operator=(const Errands&) = delete;
    ~Errands();

    void post(std::function<void()> job);
    // Waits until every job posted so far is done.
    void settle();

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};
