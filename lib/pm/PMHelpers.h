#pragma once
// Small helpers of the library that the program does not call: starting a
// session, showing and hiding groups of dialog controls, and giving a
// desktop object an id. There are no sessions or desktop objects on this
// platform: startSession answers the base services' error code and
// assignDesktopObjectId FALSE.

#include "platform/dos/Dos.h"
#include "platform/pm/PmWin.h"

// Starts a session from the program fields of startData (Related, FgBg,
// PgmTitle, PgmName, PgmInputs, SessionType, PgmControl); the rest is fixed:
// no trace, no termination queue, no environment, inherit from the shell, at
// 50, 50 and 400 by 400. Returns the system's return code.
APIRET startSession(const STARTDATA& startData);

// Each takes idsBytes / 4 control ids of the dialog hwnd.
void showControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes);
void hideControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes);
// Enable (or disable) every control first, then show them all.
void showEnabledControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes);
void showDisabledControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes);

// Makes the desktop object objectName the desktop; TRUE when that succeeded.
BOOL assignDesktopObjectId(const char* objectName);
