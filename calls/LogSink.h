#pragma once
// The log as a sink: every call line, line state and loss, one line each,
// appended to the call log (CallLog) once its name is known. The program's
// other lines (its start, its errors) are written through the same sink, so
// that one lock keeps lines whole and in order.

#include "calls/CallSink.h"

#include <mutex>
#include <string>

class LogSink : public CallSink {
public:
    // The log's name; empty until the start-up has read it: lines before
    // are shown only. Any thread.
    void setFile(const std::string& name);
    std::string file() const;
    // Appends text as one line. A log that cannot be written does not keep
    // the line from being shown: the result is only the log's. Any thread.
    bool write(const std::string& text);

    void callRang(const CallReport& call) override { write(call.text); }
    void lineChanged(const LineReport& change) override { write(change.text); }
    void messageLost(const LossReport& loss) override { write(loss.text); }

private:
    mutable std::mutex lock;
    std::string fileName;
};
