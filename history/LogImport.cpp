/*
 * Turns the lines of a call log into CallRecord values and stores them in a CallHistory in
 * batches. importFile hands each line it reads to parseLine; a line rejected there goes to
 * looksLikeCall, which tells a call with an unreadable stamp from a line of another kind.
 * parseLine finds the separator and the time stamp, takes the caller from between them and sorts
 * it into anonymous, number, damaged number or name.
 */
#include "history/LogImport.h"

#include "history/CallTime.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace LogImport {

namespace {

constexpr const char* CALLING = " calling ";
constexpr std::size_t BATCH = 5000;

// An unknown name gives 0, which parseLine passes on to CallTime::fromLocal as it is.
int monthOf(const char* name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(name, months[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

bool isPlainByte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
}

bool isPlain(const std::string& text) {
    for (char c : text) {
        if (!isPlainByte(c)) {
            return false;
        }
    }
    return !text.empty();
}

// What call handling shows for a number it cannot take as one: '?' for
// each byte that is not plain, "..." after the first digits of a longer one.
bool isShownNumber(const std::string& text) {
    // "0171..." leaves "0171" and passes. Without the dots a '?' is required, so "01?1" passes and
    // "0171" does not; "..." alone leaves nothing and fails.
    const std::string digits = text.ends_with("...") ? text.substr(0, text.size() - 3) : text;
    if (digits.empty() || (digits.size() == text.size() && digits.find('?') == std::string::npos)) {
        return false;
    }
    for (char c : digits) {
        if (!isPlainByte(c) && c != '?') {
            return false;
        }
    }
    return true;
}

} // namespace

bool looksLikeCall(const std::string& line) {
    return line.find(CALLING) != std::string::npos;
}

std::optional<CallRecord> parseLine(const std::string& line) {
    // The last separator counts, so a caller text that itself contains " calling " stays whole.
    const std::size_t calling = line.rfind(CALLING);
    if (calling == std::string::npos) {
        return std::nullopt;
    }
    // The stamp: "Www Mmm dd hh:mm:ss yyyy" and two blanks.
    char day[4] = {}, month[4] = {};
    int mday = 0, hour = 0, minute = 0, second = 0, year = 0, used = 0;
    // %n is not counted in the result, so 7 means that every field was read. The last check keeps
    // the caller's length below from wrapping when the separator overlaps the two blanks.
    if (std::sscanf(line.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", day, month, &mday, &hour,
                    &minute, &second, &year, &used) != 7 ||
        line.compare(std::size_t(used), 2, "  ") != 0 || std::size_t(used) + 2 > calling) {
        return std::nullopt;
    }
    const auto moment = CallTime::fromLocal(year, monthOf(month), mday, hour, minute, second);
    if (!moment) {
        return std::nullopt;
    }
    CallRecord call;
    call.rangUtc = moment->utc;
    call.utcOffset = moment->utcOffset;
    // With a stamp of 24 bytes and the separator at 29, the caller is the 3 bytes from 26.
    call.caller = line.substr(std::size_t(used) + 2, calling - std::size_t(used) - 2);
    call.alias = line.substr(calling + std::strlen(CALLING));
    if (call.caller == "Anonymous") {
        call.callerKind = CallRecord::ANONYMOUS;
    } else if (isPlain(call.caller)) {
        call.callerKind = CallRecord::UNKNOWN;
        call.number = call.caller;
    } else if (isShownNumber(call.caller)) {
        // A damaged number or the first digits of a longer one: shown, never
        // taken for a number.
        call.callerKind = CallRecord::UNKNOWN;
    } else {
        call.callerKind = CallRecord::KNOWN;
    }
    call.raw = line;
    return call;
}

Result importFile(const std::string& logFile, CallHistory& history, std::uint64_t length) {
    Result result;
    std::ifstream in(logFile, std::ios::binary);
    if (!in) {
        return result;
    }
    std::vector<CallRecord> batch;
    const auto flush = [&] {
        if (!batch.empty()) {
            // A batch that cannot be stored is dropped and the import goes on with the next one.
            if (history.store(batch)) {
                result.imported += std::int64_t(batch.size());
            } else {
                result.ok = false;
            }
            batch.clear();
        }
    };
    std::string line;
    std::uint64_t consumed = 0;
    while (consumed < length && std::getline(in, line)) {
        // Counted before the '\r' is removed, plus 1 for the line feed. A line that reaches past
        // length is left out: with length 100, 45 bytes starting at 60 bring consumed to 106.
        consumed += line.size() + 1;
        if (consumed > length) {
            break;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (auto call = parseLine(line)) {
            batch.push_back(std::move(*call));
            if (batch.size() >= BATCH) {
                flush();
            }
        } else if (looksLikeCall(line)) {
            ++result.unreadable;
        }
    }
    flush();
    // Reaching the end of the file does not set bad(); a read error does.
    if (in.bad()) {
        result.ok = false;
    }
    return result;
}

} // namespace LogImport
