/*
 * Shows, hides, enables or disables groups of dialog controls, starts a session and sets a desktop
 * object's id. The four control functions are built from two loops over an id array, one for
 * visibility and one for the enabled state, and do nothing when the array is null.
 */
#include "lib/pm/PMHelpers.h"

namespace {

constexpr ULONG objectBufferRoom = 100;

// The flags passed here are only SWP_SHOW or SWP_HIDE, so the zero position and size are ignored.
void positionEach(HWND hwnd, const ULONG* controlIds, ULONG idsBytes, ULONG flags) {
    if (!controlIds)
        return;
    // idsBytes is the array's size in bytes, as sizeof gives it: 12 bytes are three ids, and 0
    // runs no pass.
    for (ULONG i = 0; i < idsBytes / sizeof(ULONG); ++i)
        WinSetWindowPos(WinWindowFromID(hwnd, controlIds[i]), 0, 0, 0, 0, 0, flags);
}

void enableEach(HWND hwnd, const ULONG* controlIds, ULONG idsBytes, BOOL enable) {
    if (!controlIds)
        return;
    for (ULONG i = 0; i < idsBytes / sizeof(ULONG); ++i)
        WinEnableWindow(WinWindowFromID(hwnd, controlIds[i]), enable);
}

} // namespace

APIRET startSession(const STARTDATA& startData) {
    char objectBuffer[objectBufferRoom] = {};
    // Built afresh instead of copying startData, so what the caller put into the fixed fields has
    // no effect.
    STARTDATA session{};
    session.Length = 60;
    session.Related = startData.Related;
    session.FgBg = startData.FgBg;
    session.TraceOpt = 0;
    session.PgmTitle = startData.PgmTitle;
    session.PgmName = startData.PgmName;
    session.PgmInputs = startData.PgmInputs;
    session.TermQ = nullptr;
    session.Environment = nullptr;
    session.InheritOpt = 1;
    session.SessionType = startData.SessionType;
    session.IconFile = nullptr;
    session.PgmHandle = 0;
    session.PgmControl = startData.PgmControl;
    session.InitXPos = 50;
    session.InitYPos = 50;
    session.InitXSize = 400;
    session.InitYSize = 400;
    // The buffer is local: what the system writes there about a failed start is dropped on return,
    // as are the session and process ids.
    session.ObjectBuffer = objectBuffer;
    session.ObjectBuffLen = objectBufferRoom;
    ULONG sessionId = 0;
    PID pid = 0;
    return DosStartSession(&session, &sessionId, &pid);
}

void showControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes) {
    positionEach(hwnd, controlIds, idsBytes, SWP_SHOW);
}

void hideControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes) {
    positionEach(hwnd, controlIds, idsBytes, SWP_HIDE);
}

void showEnabledControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes) {
    // Enabling comes first, so that a hidden control already has its final state when it appears.
    enableEach(hwnd, controlIds, idsBytes, TRUE);
    showControls(hwnd, controlIds, idsBytes);
}

void showDisabledControls(HWND hwnd, const ULONG* controlIds, ULONG idsBytes) {
    enableEach(hwnd, controlIds, idsBytes, FALSE);
    showControls(hwnd, controlIds, idsBytes);
}

BOOL assignDesktopObjectId(const char* objectName) {
    HOBJECT object = WinQueryObject(objectName);
    if (!object)
        return FALSE;
    return WinSetObjectData(object, "OBJECTID=<WP_DESKTOP>");
}
