// Cuts the call monitor's byte stream into lines (LF or CR LF). A line
// longer than the limit is dropped whole, however long it grows, without
// being buffered.
#ifndef RINGTRAK_DRIVERS_LINE_SPLITTER_H
#define RINGTRAK_DRIVERS_LINE_SPLITTER_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace bridge::callmonitor {

class LineSplitter {
public:
    static constexpr size_t MaxLine = 1024;

    // Calls `line` for every complete line, without its line end.
    void feed(std::string_view data, const std::function<void(std::string_view)>& line);
    // A new connection starts with no half line.
    void reset();

private:
    std::string partial;
    bool overlong = false;
};

} // namespace bridge::callmonitor

#endif
