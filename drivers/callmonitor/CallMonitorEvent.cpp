#include "drivers/callmonitor/CallMonitorEvent.h"

#include <vector>

namespace bridge::callmonitor {

namespace {

// Longer than any E.164 number with a prefix of a private exchange.
constexpr size_t MaxNumber = 32;
constexpr size_t MaxConnId = 9;

// Empty fields count, also the one after a closing semicolon: "a;;b;" gives four fields, "a", "",
// "b" and "".
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const size_t semicolon = line.find(';');
        out.push_back(line.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            break;
        line.remove_prefix(semicolon + 1);
    }
    return out;
}

bool isDigits(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Checks the characters only, not whether they form a real date.
bool isDate(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ':' || c == ' ' || c == '-' || c == '/'))
            return false;
    return true;
}

// A number field: digits and the '+', '*' and '#' of dialling; a trailing '#'
// is the router's own addition and goes.
std::optional<std::string> number(std::string_view s) {
    // Removed before the length test, so 32 digits and a closing '#' still pass. Only one goes:
    // "12##" becomes "12#".
    if (!s.empty() && s.back() == '#')
        s.remove_suffix(1);
    if (s.size() > MaxNumber)
        return std::nullopt;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#'))
            return std::nullopt;
    // An empty field gives an empty string, not nothing, so a withheld caller does not drop the
    // line.
    return std::string(s);
}

// An extension field: "10", "SIP1", a name a router gives a phone.
std::string extensionField(std::string_view s) {
    if (s.size() > MaxNumber)
        return {};
    for (char c : s)
        if (c < 0x20 || c > 0x7E)
            return {};
    return std::string(s);
}

std::optional<uint32_t> seconds(std::string_view s) {
    if (!isDigits(s, 10))
        return std::nullopt;
    const unsigned long long value = std::stoull(std::string(s));
    // The largest dword stands for a length not known.
    if (value >= 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(value);
}

} // namespace

std::optional<CallMonitorEvent> CallMonitorEvent::parse(std::string_view line) {
    const auto f = fields(line);
    if (f.size() < 4 || !isDate(f[0]) || !isDigits(f[2], MaxConnId))
        return std::nullopt;
    CallMonitorEvent event{Kind::Ring, std::string(f[2]), {}, {}, {}, {}};
    const std::string_view name = f[1];
    if (name == "RING") {
        if (f.size() < 5)
            return std::nullopt;
        auto caller = number(f[3]);
        auto called = number(f[4]);
        if (!caller || !called)
            return std::nullopt;
        event.caller = std::move(*caller);
        event.called = std::move(*called);
    } else if (name == "CALL") {
        if (f.size() < 6)
            return std::nullopt;
        event.kind = Kind::Call;
    } else if (name == "CONNECT") {
        if (f.size() < 5)
            return std::nullopt;
        event.kind = Kind::Connect;
        event.extension = extensionField(f[3]);
    } else if (name == "DISCONNECT") {
        event.kind = Kind::Disconnect;
        event.duration = seconds(f[3]);
    } else {
        return std::nullopt;
    }
    return event;
}

} // namespace bridge::callmonitor
