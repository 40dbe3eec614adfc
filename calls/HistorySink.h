#pragma once
// The call history as a sink: each call handed to the history's writer with
// its hang-up, which store them on a thread of their own.

#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "history/HistoryWriter.h"

#include <functional>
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
};
