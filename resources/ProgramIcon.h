#pragma once
// The program's icon (icon resource 1) as the lines of an XPM image.

#include "platform/dos/OsTypes.h"

extern const char* const programIconXpm[];
extern const ULONG programIconXpmLines;
