/*
 * Turns ring and end reports into the history writer's records. The constructor sets up the writer
 * with the log's size and a number formatter. callRang stores a record and keeps its ticket under
 * the line's id; callEnded finds that ticket, removes it and hands the ending on with it. A call
 * without an id is recorded but gets no ending here.
 */
#include "calls/HistorySink.h"

#include "numbers/NumberPlan.h"

#include <filesystem>

HistorySink::HistorySink(const std::string& fileName, const std::string& logFile,
                         Problems& problems, Plan plan) {
    std::string log = logFile;
    std::error_code ec;
    if (!log.empty() && !std::filesystem::is_regular_file(log, ec)) {
        log.clear();
    }
    // Measured before any call is recorded, as the limit of what is read; if the size cannot be
    // had, ec is set and 0 is passed below.
    const std::uintmax_t size = log.empty() ? 0 : std::filesystem::file_size(log, ec);
    auto e164 = [plan = std::move(plan)](const std::string& number,
                                         std::optional<int> type) -> std::optional<std::string> {
        // The plan is asked for at each conversion, and the shared pointer keeps it alive until
        // the form is made.
        if (std::shared_ptr<const NumberPlan> p = plan ? plan() : nullptr) {
            std::string form = p->toE164(number, type.value_or(-1));
            if (!form.empty()) {
                return form;
            }
        }
        return std::nullopt;
    };
    writer = std::make_unique<HistoryWriter>(
        fileName, log, [&problems](const std::string& text) { problems.say(text); }, e164,
        ec ? 0 : std::uint64_t(size));
}

void HistorySink::callRang(const CallReport& report) {
    CallRecord call;
    call.rangUtc = report.time.utc;
    call.utcOffset = report.time.utcOffset;
    call.number = report.number;
    call.caller = report.callerText;
    // Number 0301234 with the caller text 0301234 is UNKNOWN, with the text Anna KNOWN; an empty
    // number is ANONYMOUS whatever the text.
    call.callerKind = call.number.empty()          ? CallRecord::ANONYMOUS
                      : call.caller != call.number ? CallRecord::KNOWN
                                                   : CallRecord::UNKNOWN;
    call.slot = report.slot;
    call.alias = report.alias;
    call.line = report.lineName;
    call.numberType = report.typeOctet;
    call.callId = report.plci;
    call.blocked = report.blocked;
    const HistoryWriter::Ticket ticket = writer->record(std::move(call));
    if (report.plci) {
        if (ticket != HistoryWriter::NO_TICKET) {
            ringing[*report.plci] = {ticket, report.time.utc};
        } else {
            // An older entry left under this id could receive the end of this call.
            ringing.erase(*report.plci);
        }
    }
}

void HistorySink::callEnded(const CallEnd& end) {
    const auto found = ringing.find(end.plci);
    // A call that was never handed over has no end to store; nor has one
    // whose ring this sink did not see, whatever call of its id it did.
    if (found == ringing.end() || (end.call && end.call->time.utc != found->second.rangUtc)) {
        return;
    }
    // Copied first, since erasing makes found invalid.
    const Ringing call = found->second;
    ringing.erase(found);
    CallRecord::Ending ending;
    ending.endedUtc = end.time.utc;
    switch (end.outcome) {
    case CallOutcome::MISSED:
        ending.outcome = CallRecord::MISSED;
        break;
    case CallOutcome::ANSWERED:
        ending.outcome = CallRecord::ANSWERED;
        break;
    case CallOutcome::UNKNOWN:
    case CallOutcome::RINGING:
        ending.outcome = CallRecord::UNKNOWN_END;
        break;
    }
    ending.ringSeconds = end.ringSeconds;
    if (end.talkSeconds) {
        ending.talkSeconds = *end.talkSeconds;
    }
    if (!end.answeredBy.empty()) {
        ending.answeredBy = end.answeredBy;
    }
    writer->ended(call.ticket, ending);
}
