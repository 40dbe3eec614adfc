/*
 * Gathers bytes across calls of feed() until an LF ends the line, then hands the line on; the view
 * passed is valid only during that call.
 */
#include "drivers/callmonitor/LineSplitter.h"

namespace bridge::callmonitor {

void LineSplitter::feed(std::string_view data, const std::function<void(std::string_view)>& line) {
    while (!data.empty()) {
        const size_t end = data.find('\n');
        const std::string_view piece = data.substr(0, end);
        if (!overlong) {
            if (partial.size() + piece.size() > MaxLine + 1) { // +1: a CR before the LF
                overlong = true;
                partial.clear();
            } else {
                partial.append(piece);
            }
        }
        // No line end yet: what was gathered waits for the next call.
        if (end == std::string_view::npos)
            return;
        data.remove_prefix(end + 1);
        if (!overlong) {
            std::string_view text = partial;
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            // 1025 bytes pass the test above, but are too long unless the last is a CR.
            if (text.size() <= MaxLine)
                line(text);
        }
        partial.clear();
        overlong = false;
    }
}

void LineSplitter::reset() {
    partial.clear();
    overlong = false;
}

} // namespace bridge::callmonitor
