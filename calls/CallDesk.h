#pragma once
// The monitor's handling of the line's messages, without a window: each
// message is read once (CapiIndication), an incoming call's caller looked
// up in the phone book and its number in the user's plan, and one record
// made (CallReport), which every sink gets in the order they were added.
// The program adds them in this order, so that the log has a call before
// anything else does: the log, the window, the publisher, the history, the
// list of last calls. A call lives from its ring to its end: what the line
// says of it meanwhile (answered, the caller's name: CallChange) and its end
// with its outcome (CallEnd, once per call, from DISCONNECT_IND's info word
// and the call details indication, or "unknown" when the line never says),
// a change of the line's state (LineReport) and a loss of messages
// (LossReport) go the same way.
//
// One desk per run of a line: made before the monitor starts, used by the
// monitor thread alone, gone after it. The sinks outlive it.

#include "calls/CallReport.h"
#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "calls/SinkLane.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // A caller an address book knows.
    struct Contact {
        std::string name;
        // The address book's label, shown with the name.
        std::string source;
    };

    struct Sources {
        // The phone book, once loaded; may answer null: no caller is known.
        std::function<Phonebook*()> book;
        // The address books, asked after the phone book; may be empty. Must
        // answer at once: never waits for a sync.
        std::function<std::optional<Contact>(const std::string& number, const std::string& e164)>
            contacts;
        // The block list: true when the call's number or E.164 form is on
        // it; may be empty.
        std::function<bool(const std::string& number, const std::string& e164)> blocked;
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
    // Monitor thread, now and then: a call that rang longer ago than the
    // limit and never ended, ends "unknown".
    void expire();
    // Monitor thread, when the line goes: every call still open ends
    // "unknown". The desk's end does the same.
    void endAll();

    // A ringing call the line never ends is given up after this long; one
    // the line said was answered, after TALK_LIMIT.
    static constexpr std::chrono::minutes RING_LIMIT{10};
    static constexpr std::chrono::hours TALK_LIMIT{12};
    // Waits until every sink has done what it was handed so far.
    void settle();

private:
    // A call between its ring and its end.
    struct Open {
        std::shared_ptr<const CallReport> call;
        bool answered = false;
        CallTime::Moment answeredAt{0, 0};
        std::string answeredBy;
        std::optional<long> talkSeconds;
    };

    void report(const CapiIndication& indication);
    void details(const void* message);
    void end(int plci, CallOutcome outcome);
    void showLineState(const CapiLineState& state);
    void toSinks(const SinkLane::Job& job);

    Line& line;
    Sources sources;
    Problems& problems;
    std::chrono::milliseconds budget;
    std::vector<std::unique_ptr<SinkLane>> lanes;
    // By PLCI; a call without one has no end.
    std::map<int, Open> open;
    // The line state last shown.
    int shownState = 0;
    std::string shownWhat;
    std::string shownReason;
};
