/*
 * Writes to standard error first, then stamps the text for the status line unless silenced.
 */
#include "calls/Problems.h"

#include "calls/CallStamp.h"

#include <cstdio>
#include <ctime>

void Problems::say(const std::string& text) {
    std::fprintf(stderr, "ringtrak: %s\n", text.c_str());
    if (silent || !statusLine) {
        return;
    }
    statusLine(CallStamp::of(std::time(nullptr)) + text);
}
