#include "app/SettingsChecks.h"

#include <algorithm>
#include <cstring>

namespace {

// X11 places windows with 16-bit coordinates and sizes.
constexpr LONG COORDINATE_LIMIT = 32767;
// A status line in a larger font would not fit a screen.
constexpr int MAX_FONT_POINTS = 72;

bool isColour(LONG value) {
    // RGB values, and the system colours just below zero.
    return value >= SYSCLR_SHADOW && value <= 0xFFFFFF;
}

// "points.Face": a size of 1 to MAX_FONT_POINTS, a dot, and a face name of
// printable characters. The text ends within its field.
bool isFontName(const char* font, size_t room) {
    const size_t length = strnlen(font, room);
    if (length == room)
        return false;
    size_t i = 0;
    int points = 0;
    for (; i < length && font[i] >= '0' && font[i] <= '9' && i < 3; ++i)
        points = points * 10 + (font[i] - '0');
    if (i == 0 || points < 1 || points > MAX_FONT_POINTS || i >= length || font[i] != '.')
        return false;
    const char* face = font + i + 1;
    if (!*face || *face == ' ')
        return false;
    for (const char* c = face; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// The pixels that two ranges [a0, a1) and [b0, b1) share.
long long overlap(long long a0, long long a1, long long b0, long long b1) {
    return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
}

// x moved as little as needed to put [x, x + size) inside [low, high), or
// to low when the range is narrower.
long long into(long long x, long long size, long long low, long long high) {
    return std::max(low, std::min(x, high - size));
}

} // namespace

BOOL isPlausiblePlace(const SWP& swp) {
    auto coordinate = [](LONG v) { return v >= -COORDINATE_LIMIT - 1 && v <= COORDINATE_LIMIT; };
    auto size = [](LONG v) { return v >= 0 && v <= COORDINATE_LIMIT; };
    return coordinate(swp.x) && coordinate(swp.y) && size(swp.cx) && size(swp.cy);
}

void checkPresParams(PresParams& stored, const PresParams& current) {
    if (!isColour(stored.foreground))
        stored.foreground = current.foreground;
    if (!isColour(stored.background))
        stored.background = current.background;
    if (!isFontName(stored.font, sizeof stored.font))
        std::memcpy(stored.font, current.font, sizeof stored.font);
}

POINTL reachablePlace(LONG x, LONG y, LONG cx, LONG cy, const RECTL* screens, ULONG count) {
    if (!screens || count == 0)
        return POINTL{x, y};
    // 64 bits: the place may be anything a LONG holds.
    const long long left = x, bottom = y;
    const long long width = std::max<LONG>(cx, 0), height = std::max<LONG>(cy, 0);
    const long long wide = std::min<long long>(width, REACHABLE_PART);
    const long long tall = std::min<long long>(height, REACHABLE_PART);
    for (ULONG i = 0; i < count; ++i) {
        const RECTL& s = screens[i];
        if (overlap(left, left + width, s.xLeft, s.xRight) >= std::max(wide, 1LL) &&
            overlap(bottom, bottom + height, s.yBottom, s.yTop) >= std::max(tall, 1LL))
            return POINTL{x, y};
    }
    const RECTL& primary = screens[0];
    return POINTL{static_cast<LONG>(into(left, width, primary.xLeft, primary.xRight)),
                  static_cast<LONG>(into(bottom, height, primary.yBottom, primary.yTop))};
}
