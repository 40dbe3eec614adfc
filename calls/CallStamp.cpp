#include "calls/CallStamp.h"

#include <cstdio>
#include <mutex>

namespace CallStamp {

std::string of(std::time_t when) {
    // The asctime form, in English whatever the locale says. The text of the
    // latest second is kept: calls in a burst share it.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static std::mutex stampLock;
    static std::time_t stampSecond = -1;
    static char stamp[100];

    std::lock_guard guard(stampLock);
    if (when != stampSecond) {
        // localtime_r: the history's clock reads the local time on another
        // thread at the same moment.
        std::tm local{};
        localtime_r(&when, &local);
        std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d %d  ",
                      days[unsigned(local.tm_wday) % 7], months[unsigned(local.tm_mon) % 12],
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      local.tm_year + 1900);
        stampSecond = when;
    }
    return stamp;
}

} // namespace CallStamp
