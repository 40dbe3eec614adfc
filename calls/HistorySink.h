#pragma once
// The call history as a sink: each call handed to the history's writer with
// its end (outcome, ring and talk lengths, who took it), which store them on
// a thread of their own. An end goes to the call the desk paired it with,
// by the writer's ticket for that ring, never to another call of the same
// id on the line.

#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "history/HistoryWriter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class NumberPlan;

class HistorySink : public CallSink {
public:
    using Plan = std::function<std::shared_ptr<const NumberPlan>()>;

    // fileName: the history. logFile: the call log, read into a history that
    // this start creates; only what it holds now, since the calls rung from
    // now on reach the history by themselves, and only when it is a file of
    // its own (a pipe or a device would keep the reader waiting for a
    // writer). plan: where the E.164 form of a stored number comes from, at
    // the time it is stored.
    HistorySink(const std::string& fileName, const std::string& logFile, Problems& problems,
                Plan plan);

    void callRang(const CallReport& call) override;
    void callEnded(const CallEnd& end) override;

private:
    std::unique_ptr<HistoryWriter> writer;
    // The ringing calls by the line's id (the desk ends a call before
    // another of the same id rings): the writer's ticket and when it rang.
    struct Ringing {
        HistoryWriter::Ticket ticket;
        std::int64_t rangUtc;
    };
    std::map<int, Ringing> ringing;
};
