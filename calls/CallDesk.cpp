#include "calls/CallDesk.h"

#include "calls/CallStamp.h"
#include "capi/CapiCallDetails.h"
#include "capi/CapiIndication.h"
#include "capi/CapiLineState.h"
#include "capi/OCapi11.h"
#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"

namespace {

// Every byte that is not plain as '?'; a number cut short ends in "...".
std::string shownNumber(const char* digits, bool whole) {
    std::string text(digits ? digits : "");
    for (char& c : text) {
        if (!NumberPlan::isPlainByte(c)) {
            c = '?';
        }
    }
    if (!whole) {
        text += "...";
    }
    return text;
}

class BindingLine : public CallDesk::Line {
public:
    explicit BindingLine(OCapi11& binding) : binding(binding) {}
    unsigned short applicationId() override { return binding.applId; }
    std::string alias(unsigned char eazOctet) override {
        char text[OCapi11::ALIAS_SIZE];
        binding.copyAlias(eazOctet & 0x0F, text);
        return text;
    }
    std::string name() override { return binding.manufacturerName(); }
    void respond(const unsigned char* response) override {
        // A refused response changes nothing for the program.
        binding.putMessage(response);
    }

private:
    OCapi11& binding;
};

double secondsBetween(const CallTime::Moment& from, const CallTime::Moment& to) {
    // A clock set back between the two counts as no time at all.
    return to.utc > from.utc ? double(to.utc - from.utc) : 0.0;
}

} // namespace

const char* outcomeWord(CallOutcome outcome) {
    switch (outcome) {
    case CallOutcome::MISSED:
        return "missed";
    case CallOutcome::ANSWERED:
        return "answered";
    case CallOutcome::UNKNOWN:
        return "unknown";
    case CallOutcome::RINGING:
        break;
    }
    return "";
}

std::unique_ptr<CallDesk::Line> CallDesk::lineOf(OCapi11& binding) {
    return std::make_unique<BindingLine>(binding);
}

CallDesk::CallDesk(Line& line, Sources sources, Problems& problems,
                   std::chrono::milliseconds budget)
    : line(line), sources(std::move(sources)), problems(problems), budget(budget) {
    if (!this->sources.now) {
        this->sources.now = CallTime::now;
    }
}

CallDesk::~CallDesk() {
    endAll();
}

void CallDesk::addSink(CallSink& sink, const std::string& name, bool onMonitor) {
    lanes.push_back(std::make_unique<SinkLane>(sink, name, problems, onMonitor));
}

void CallDesk::settle() {
    for (auto& lane : lanes) {
        lane->settle();
    }
}

void CallDesk::toSinks(const SinkLane::Job& job) {
    for (auto& lane : lanes) {
        lane->hand(job, budget);
    }
}

void CallDesk::handle(const void* message) {
    if (!message) {
        return;
    }
    CapiIndication indication(message, line.applicationId());
    switch (indication.kind) {
    case CapiIndication::INCOMING_CALL:
        report(indication);
        break;
    case CapiIndication::ANSWER:
        line.respond(indication.response);
        break;
    case CapiIndication::IGNORED:
        // Among what calls ignore: the driver's word about its line, and
        // what it tells of a call.
        showLineState(CapiLineState(message));
        details(message);
        break;
    }
    if (indication.hangUp) {
        const auto found = open.find(indication.plci);
        // A call never rung, or one already ended, has nothing to end.
        if (found != open.end()) {
            CallOutcome outcome = CallOutcome::UNKNOWN;
            switch (CapiCallDetails::endingOf(indication.info)) {
            case CapiCallDetails::ANSWERED_ELSEWHERE:
                outcome = CallOutcome::ANSWERED;
                break;
            case CapiCallDetails::NOT_TAKEN:
                // A line that said it was answered, then ends it normally.
                outcome = found->second.answered ? CallOutcome::ANSWERED : CallOutcome::MISSED;
                break;
            case CapiCallDetails::NOT_SAID:
                outcome = found->second.answered ? CallOutcome::ANSWERED : CallOutcome::UNKNOWN;
                break;
            }
            end(indication.plci, outcome);
        }
    }
}

void CallDesk::details(const void* message) {
    CapiCallDetails said(message);
    if (said.kind == CapiCallDetails::NONE) {
        return;
    }
    const auto found = open.find(said.plci);
    if (found == open.end()) {
        return;
    }
    Open& call = found->second;
    switch (said.kind) {
    case CapiCallDetails::ANSWERED: {
        // Only the first answer counts.
        if (call.answered) {
            return;
        }
        call.answered = true;
        call.answeredAt = sources.now();
        call.answeredBy = said.text.safeText();
        auto change = std::make_shared<const CallChange>(
            CallChange{CallChange::ANSWERED, call.answeredAt, call.call, call.answeredBy});
        toSinks([change](CallSink& sink) { sink.callChanged(*change); });
        break;
    }
    case CapiCallDetails::ENDED:
        if (said.seconds != CapiCallDetails::UNKNOWN_SECONDS) {
            call.talkSeconds = long(said.seconds);
        }
        break;
    case CapiCallDetails::CALLER_NAME: {
        const std::string name = said.text.safeText();
        if (name.empty() || name == call.call->networkName) {
            return;
        }
        auto named = std::make_shared<CallReport>(*call.call);
        named->networkName = name;
        call.call = named;
        auto change = std::make_shared<const CallChange>(
            CallChange{CallChange::NAMED, sources.now(), call.call, call.answeredBy});
        toSinks([change](CallSink& sink) { sink.callChanged(*change); });
        break;
    }
    case CapiCallDetails::NONE:
        break;
    }
}

void CallDesk::end(int plci, CallOutcome outcome) {
    const auto found = open.find(plci);
    if (found == open.end()) {
        return;
    }
    Open call = std::move(found->second);
    open.erase(found);
    // An answer the line said stays known when its end is not.
    if (call.answered && outcome == CallOutcome::UNKNOWN) {
        outcome = CallOutcome::ANSWERED;
    }
    auto ended = std::make_shared<CallEnd>();
    ended->plci = plci;
    ended->time = sources.now();
    ended->outcome = outcome;
    ended->ringSeconds =
        secondsBetween(call.call->time, call.answered ? call.answeredAt : ended->time);
    if (outcome == CallOutcome::ANSWERED) {
        ended->talkSeconds = call.talkSeconds;
        ended->answeredBy = call.answeredBy;
    }
    ended->call = call.call;
    std::shared_ptr<const CallEnd> shared = std::move(ended);
    toSinks([shared](CallSink& sink) { sink.callEnded(*shared); });
}

void CallDesk::expire() {
    if (open.empty()) {
        return;
    }
    const CallTime::Moment now = sources.now();
    std::vector<int> late;
    for (const auto& [plci, call] : open) {
        const auto limit = call.answered ? std::chrono::seconds(TALK_LIMIT).count()
                                         : std::chrono::seconds(RING_LIMIT).count();
        if (secondsBetween(call.call->time, now) >= double(limit)) {
            late.push_back(plci);
        }
    }
    for (int plci : late) {
        end(plci, CallOutcome::UNKNOWN);
    }
}

void CallDesk::endAll() {
    while (!open.empty()) {
        end(open.begin()->first, CallOutcome::UNKNOWN);
    }
}

void CallDesk::report(const CapiIndication& in) {
    CallReport call;
    call.time = sources.now();
    call.digits = in.number;
    call.whole = in.numberWhole != FALSE;
    call.plain = call.whole && NumberPlan::isPlainNumber(call.digits);
    // A number that is not plain is shown so that nobody takes it for a
    // number: it is neither looked up nor offered for naming, and no byte of
    // it can break a line of the log or of the phone book.
    call.number = call.plain ? call.digits : shownNumber(in.number, call.whole);
    call.dialBack = call.number;
    if (in.typeOctet >= 0) {
        call.typeOctet = in.typeOctet;
    }
    if (in.hasPlci) {
        call.plci = in.plci;
    }
    if ((in.eazOctet & 0x0F) <= 9) {
        call.slot = in.eazOctet & 0x0F;
    }
    call.alias = line.alias(in.eazOctet);
    // The line's own name as its latest state said it ("router
    // 192.168.178.1:1012"); the driver's class for a driver that reports no
    // state.
    call.lineName = shownWhat.empty() ? line.name() : shownWhat;
    call.callerText = call.number;
    if (!call.plain) {
        call.kind = CallReport::DAMAGED;
    } else if (call.number.empty()) {
        call.kind = CallReport::ANONYMOUS;
        call.callerText = "Anonymous";
    } else {
        // The number to call back: as the plan writes it where the number
        // has an E.164 form, as delivered otherwise.
        if (std::shared_ptr<const NumberPlan> plan = sources.plan ? sources.plan() : nullptr) {
            call.e164 = plan->toE164(call.number, in.typeOctet);
            if (!call.e164.empty()) {
                call.dialBack = plan->dialBack(call.e164);
            }
        }
        call.kind = CallReport::UNKNOWN;
        OString description;
        if (Phonebook* book = sources.book ? sources.book() : nullptr;
            book && book->lookUp(call.number.c_str(), call.e164.c_str(), description)) {
            call.kind = CallReport::KNOWN;
            call.caller = description.safeText();
            call.callerText = *call.caller;
        } else if (std::optional<Contact> contact =
                       sources.contacts ? sources.contacts(call.number, call.e164) : std::nullopt;
                   contact && !contact->name.empty()) {
            call.kind = CallReport::KNOWN;
            call.caller = contact->name;
            call.callerSource = contact->source;
            call.callerText = *call.caller;
        }
        call.blocked = sources.blocked && sources.blocked(call.number, call.e164);
    }
    call.text = CallStamp::of(static_cast<std::time_t>(call.time.utc));
    call.callerFrom = call.text.size();
    call.text += call.callerText;
    call.callerTo = call.text.size();
    call.text += " calling " + call.alias;
    // Shared: a sink that has fallen behind gets it later.
    auto shared = std::make_shared<const CallReport>(std::move(call));
    if (shared->plci) {
        // A second ring for a PLCI still open ends the first: the line
        // lost its end.
        end(*shared->plci, CallOutcome::UNKNOWN);
        Open fresh;
        fresh.call = shared;
        open[*shared->plci] = std::move(fresh);
    }
    toSinks([shared](CallSink& sink) { sink.callRang(*shared); });
}

void CallDesk::showLineState(const CapiLineState& state) {
    if (state.state == CapiLineState::NONE) {
        return;
    }
    // A line that fails again for another reason says nothing new; a
    // connected line gives a reason only for news (calls it lost).
    if (state.state == shownState && state.what.safeText() == shownWhat &&
        (state.state != CapiLineState::CONNECTED || state.reason.safeText() == shownReason)) {
        return;
    }
    const bool lost =
        shownState == CapiLineState::CONNECTED && state.state != CapiLineState::CONNECTED;
    shownState = state.state;
    shownWhat = state.what.safeText();
    shownReason = state.reason.safeText();
    LineReport change;
    change.state = state.state;
    change.stateText = "Line: " + std::string(state.describe().safeText());
    change.text = CallStamp::of(static_cast<std::time_t>(sources.now().utc)) + change.stateText;
    auto shared = std::make_shared<const LineReport>(std::move(change));
    toSinks([shared](CallSink& sink) { sink.lineChanged(*shared); });
    if (lost) {
        // Whatever the line would have said of its calls is gone with it.
        endAll();
    }
}

void CallDesk::messageLost() {
    const LossReport loss{CallStamp::of(static_cast<std::time_t>(sources.now().utc)) +
                          "<Message lost>"};
    toSinks([loss](CallSink& sink) { sink.messageLost(loss); });
}
