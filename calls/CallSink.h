#pragma once
// An output of calls: the log, the window, the publisher, the history, the
// list of last calls. Adding an output is adding a sink to the desk.
//
// Threads: a sink is called on a lane of its own that the desk keeps for
// it, one event at a time and in the order the line sent them; the monitor
// thread hands each event to the sinks in the desk's fixed order and waits
// for each a short while, so normally they see it one after the other. A
// sink must never wait for the GUI thread, nor for anything else that may
// take long (the network, the disk of a history): it posts or queues. A
// sink that is not back within the desk's budget is named as a fault and
// the desk goes on without it until it is; one that throws is named and
// keeps its place. Never called after the desk is gone.

#include "calls/CallReport.h"

class CallSink {
public:
    virtual ~CallSink() = default;

    virtual void callRang(const CallReport&) {}
    virtual void callChanged(const CallChange&) {}
    virtual void callEnded(const CallEnd&) {}
    virtual void lineChanged(const LineReport&) {}
    virtual void messageLost(const LossReport&) {}
};
