/*
 * Turns call records into CSV rows and streams a filtered history out page by page. write sends
 * the header, then passes each record through line, which quotes free text with field and leaves
 * numbers, times and fixed words bare. Paging keeps the rows held here to one page, however long
 * the history is.
 */
#include "history/HistoryCsv.h"

#include "history/CallTime.h"

#include <cstdio>

namespace HistoryCsv {

namespace {

constexpr std::size_t PAGE = 1000;

const char* kindText(CallRecord::CallerKind kind) {
    switch (kind) {
    case CallRecord::KNOWN:
        return "known";
    case CallRecord::ANONYMOUS:
        return "anonymous";
    case CallRecord::UNKNOWN:
        break;
    }
    // Also the answer for a value outside the three kinds.
    return "unknown";
}

// Whole seconds as a whole number, others to the millisecond.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    // The point stops the loop, so a whole number keeps its own zeros: 10.000 becomes "10." and
    // then "10", while 2.500 becomes "2.5".
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

} // namespace

std::string field(const std::string& text) {
    if (text.find_first_of(";,\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

std::string header() {
    // Columns are only ever added at the end: readers keep their places.
    return "time;utc offset;caller;kind;number;e164;slot;your number;line;ended;call id;"
           "outcome;ring_seconds;talk_seconds;answered_by;blocked\r\n";
}

// Fields must follow the columns of header() one for one. An absent value still writes its
// separator, so later fields stay in place.
std::string line(const CallRecord& c) {
    std::string out = CallTime::localText(c.rangUtc, c.utcOffset);
    out += ';' + std::to_string(c.utcOffset);
    out += ';' + field(c.caller);
    out += ';' + std::string(kindText(c.callerKind));
    out += ';' + field(c.number);
    out += ';' + field(c.e164.value_or(""));
    out += ';' + (c.slot ? std::to_string(*c.slot) : std::string());
    out += ';' + field(c.alias);
    out += ';' + field(c.line);
    // Uses the offset of the ring, so both times of a row are on the same clock.
    out += ';' + (c.endedUtc ? CallTime::localText(*c.endedUtc, c.utcOffset) : std::string());
    out += ';' + (c.callId ? std::to_string(*c.callId) : std::string());
    out += ';' + std::string(CallRecord::outcomeWord(c.outcome));
    out += ';' + (c.ringSeconds ? seconds(*c.ringSeconds) : std::string());
    out += ';' + (c.talkSeconds ? std::to_string(*c.talkSeconds) : std::string());
    out += ';' + field(c.answeredBy.value_or(""));
    out += c.blocked ? ";1" : ";0";
    return out + "\r\n";
}

std::int64_t write(CallHistory& history, const CallFilter& filter, std::ostream& out) {
    out << header();
    std::int64_t written = 0;
    std::vector<CallRecord> page = history.page(filter, PAGE);
    while (!page.empty() && out && !history.failed()) {
        for (const CallRecord& call : page) {
            out << line(call);
        }
        written += std::int64_t(page.size());
        const CallRecord last = page.back();
        // The last call of this page marks where the next one goes on.
        page = history.page(filter, PAGE, &last);
    }
    // Flushed before the test, so that a failure to write buffered rows also gives -1, as a failed
    // history does.
    out.flush();
    return out && !history.failed() ? written : -1;
}

} // namespace HistoryCsv
