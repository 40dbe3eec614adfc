#pragma once
// Calls as CSV text: fields separated by ';', one call per line (CR LF). A
// field holding ';', ',', '"', CR or LF is quoted, its quotes doubled, so a
// spreadsheet reads descriptions as they are.

#include "history/CallHistory.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace HistoryCsv {

std::string field(const std::string& text);
std::string header();
std::string line(const CallRecord& call);
// Every call the filter lets through, newest first, after the header. The
// number written; -1 when the stream failed.
std::int64_t write(CallHistory& history, const CallFilter& filter, std::ostream& out);

} // namespace HistoryCsv
