// One event line of a router's call monitor:
//   <date>;RING;<connId>;<caller>;<calledOwnNumber>;<line>;
//   <date>;CALL;<connId>;<extension>;<ownNumber>;<calledNumber>;<line>;
//   <date>;CONNECT;<connId>;<extension>;<remoteNumber>;
//   <date>;DISCONNECT;<connId>;<durationSeconds>;
#ifndef RINGTRAK_DRIVERS_CALL_MONITOR_EVENT_H
#define RINGTRAK_DRIVERS_CALL_MONITOR_EVENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::callmonitor {

struct CallMonitorEvent {
    enum class Kind { Ring, Call, Connect, Disconnect };
    Kind kind;
    std::string connId;
    // RING only: the caller's number (empty: withheld) and the own number called,
    // both without the '#' some routers append.
    std::string caller;
    std::string called;
    // CONNECT only: the extension that took the call, empty when its field
    // is not a short printable text.
    std::string extension;
    // DISCONNECT only: the seconds talked; none when the field is not a
    // whole number of seconds that a dword holds (negative, garbage, huge).
    std::optional<uint32_t> duration;

    // Nothing for a line that is not one of the four events, or whose fields
    // do not read as they should: such lines are dropped.
    static std::optional<CallMonitorEvent> parse(std::string_view line);
};

} // namespace bridge::callmonitor

#endif
