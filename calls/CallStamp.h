#pragma once
// The time stamp that starts every line of the log and the status line:
// "Wed Jul  2 09:05:03 1997  ", the asctime form in local time, in English
// whatever the locale says, with two blanks after the year. Any thread.

#include <ctime>
#include <string>

namespace CallStamp {

std::string of(std::time_t when);

} // namespace CallStamp
