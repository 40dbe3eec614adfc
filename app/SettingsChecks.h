#pragma once
// Checks of the window records the settings file holds, made before the
// program uses them: the file may be damaged or edited by hand, and a place
// stored on one desktop may lie beyond every screen of the next.

#include "lib/pm/OWindow.h"
#include "platform/pm/Pm.h"

// The least part of a window, in pixels each way, that must lie on a screen
// for the user to reach it (the whole window when it is smaller).
constexpr LONG REACHABLE_PART = 8;

// FALSE for a stored place or size that no desktop has: beyond the 16-bit
// coordinates of the display system, or a negative size.
BOOL isPlausiblePlace(const SWP& swp);

// Puts the matching part of current in place of every part of stored that
// cannot be shown: a colour that is neither RGB nor a system colour, a font
// name that is not "points.Face" with a sensible size.
void checkPresParams(PresParams& stored, const PresParams& current);

// Where a window at x, y of cx by cy goes: where it is while enough of it
// lies on one of the screens, else onto the first screen (the primary one),
// as close to where it was as that screen allows. Without screens, where it is.
POINTL reachablePlace(LONG x, LONG y, LONG cx, LONG cy, const RECTL* screens, ULONG count);
