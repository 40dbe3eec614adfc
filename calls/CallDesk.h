#pragma once
// The monitor's handling of the line's messages, without a window: each
// message is read once (CapiIndication), an incoming call's caller looked
// up in the phone book and its number in the user's plan, and one record
// made (CallReport), which every sink gets in the order they were added.
// The program adds them in this order, so that the log has a call before
// anything else does: the log, the window, the publisher, the history, the
// list of last calls. A hang-up (CallEnd), a change of the line's state
// (LineReport) and a loss of messages (LossReport) go the same way.
//
// One desk per run of a line: made before the monitor starts, used by the
// monitor thread alone, gone after it. The sinks outlive it.

#include "calls/CallReport.h"
#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "calls/SinkLane.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CapiIndication;
class CapiLineState;
class NumberPlan;
class OCapi11;
class Phonebook;

class CallDesk {
public:
    // What the desk needs of the line it reads.
    class Line {
    public:
        virtual ~Line() = default;
        // The application id the responses carry.
        virtual unsigned short applicationId() = 0;
        // The alias shown for the called EAZ octet (its low four bits).
        virtual std::string alias(unsigned char eazOctet) = 0;
        // The line's name, the driver's.
        virtual std::string name() = 0;
        // Puts a response of CapiMessage::RESPONSE_RECORD_SIZE bytes; a
        // refused one changes nothing.
        virtual void respond(const unsigned char* response) = 0;
    };
    // The line behind a CAPI binding.
    static std::unique_ptr<Line> lineOf(OCapi11& binding);

    struct Sources {
        // The phone book, once loaded; may answer null: no caller is known.
        std::function<Phonebook*()> book;
        // The user's number plan; may answer null: no number has an E.164 form.
        std::function<std::shared_ptr<const NumberPlan>()> plan;
        // The current moment; a test gives a clock of its own.
        std::function<CallTime::Moment()> now = CallTime::now;
    };

    // How long the monitor waits for a sink before it goes on without it:
    // far beyond what a sink that only posts or queues takes even on a busy
    // machine, so that only a sink that hangs is named.
    static constexpr std::chrono::milliseconds DEFAULT_BUDGET{2000};

    CallDesk(Line& line, Sources sources, Problems& problems,
             std::chrono::milliseconds budget = DEFAULT_BUDGET);
    CallDesk(const CallDesk&) = delete;
    CallDesk& operator=(const CallDesk&) = delete;
    // Lets every sink finish what it was handed.
    ~CallDesk();

    // Before the first message. name says the sink in a problem: "log".
    // onMonitor: a sink that only posts, called on the monitor thread (see
    // SinkLane).
    void addSink(CallSink& sink, const std::string& name, bool onMonitor = false);

    // Monitor thread: one fetched message; null is ignored.
    void handle(const void* message);
    // Monitor thread: the driver lost messages.
    void messageLost();
    // Waits until every sink has done what it was handed so far.
    void settle();

private:
    void report(const CapiIndication& indication);
    void showLineState(const CapiLineState& state);
    void toSinks(const SinkLane::Job& job);

    Line& line;
    Sources sources;
    Problems& problems;
    std::chrono::milliseconds budget;
    std::vector<std::unique_ptr<SinkLane>> lanes;
    // The line state last shown.
    int shownState = 0;
    std::string shownWhat;
    std::string shownReason;
};
