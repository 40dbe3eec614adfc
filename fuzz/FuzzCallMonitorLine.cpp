// The router call monitor's byte stream: cut into lines, however the bytes
// arrive, and each line read as an event.

#include "drivers/callmonitor/CallMonitorEvent.h"
#include "drivers/callmonitor/LineSplitter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using bridge::callmonitor::CallMonitorEvent;
using bridge::callmonitor::LineSplitter;

namespace {

bool dialled(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#'))
            return false;
    return true;
}

void check(std::string_view line) {
    const auto event = CallMonitorEvent::parse(line);
    if (!event)
        return;
    if (event->connId.empty() || line.find(event->connId) == std::string_view::npos)
        std::abort();
    if (event->kind == CallMonitorEvent::Kind::Ring) {
        if (!dialled(event->caller) || !dialled(event->called))
            std::abort();
    } else if (!event->caller.empty() || !event->called.empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses where the stream is cut into reads.
    if (size < 1)
        return 0;
    const size_t step = data[0] + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> whole;
    LineSplitter splitter;
    splitter.feed(stream, [&](std::string_view line) {
        if (line.size() > LineSplitter::MaxLine || line.find('\n') != std::string_view::npos)
            std::abort();
        whole.emplace_back(line);
        check(line);
    });

    std::vector<std::string> pieces;
    LineSplitter cut;
    for (size_t at = 0; at < stream.size(); at += step)
        cut.feed(stream.substr(at, step),
                 [&](std::string_view line) { pieces.emplace_back(line); });
    if (pieces != whole)
        std::abort();

    // After a reset, a fresh line is read on its own.
    cut.reset();
    std::vector<std::string> fresh;
    cut.feed("01.01.24 10:00:00;DISCONNECT;1;0;\n",
             [&](std::string_view line) { fresh.emplace_back(line); });
    if (fresh.size() != 1 || !CallMonitorEvent::parse(fresh[0]))
        std::abort();
    return 0;
}
