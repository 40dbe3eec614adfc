/*
 * Passes window and dialog messages to the object bound in QWL_USER and turns its "handled" result
 * into the answer the windowing layer expects. The creating message binds the object before it is
 * dispatched, so the object receives that message too; closing and destroying are dispatched first
 * and rebound to the sink afterwards. The two procedures differ in where the object's pointer
 * arrives, in their default processing and in the extra cases of windowProc.
 */
#include "lib/pm/WindowProcedures.h"

#include "lib/pm/OApp.h"
#include "lib/pm/OCommandHandler.h"
#include "platform/pm/PmHelp.h"

namespace {

// The first argument fills the low half and the second the high half: 1 and 0xBFFF give
// 0xBFFF0001.
constexpr MRESULT dropAnswer = MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);
constexpr MRESULT noDropAnswer = MRFROM2SHORT(DOR_NODROP, DO_UNKNOWN);

// A drag arrives either as a message of its own or as a control's notification, whose code is in
// the high half of mp1.
bool isDragOver(ULONG msg, MPARAM mp1) {
    return msg == DM_DRAGOVER || (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_DRAGOVER);
}

// After WM_CLOSE and WM_DESTROY. While the application itself is being
// destroyed there is no inert handler any more; an unbound window then gets
// the same default processing.
// A dialog that deleted its object on WM_CLOSE has no window left by now.
// Returns whether the window still exists.
bool bindToSink(HWND hwnd) {
    if (!WinIsWindow(0, hwnd))
        return false;
    OApp* app = OApp::currentOrNull();
    bindToObject(hwnd, app ? &app->commandSink() : nullptr);
    return true;
}

} // namespace

void bindToObject(HWND hwnd, OCommandHandler* object) {
    WinSetWindowPtr(hwnd, QWL_USER, object);
}

MRESULT dispatchMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* object = static_cast<OCommandHandler*>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (!object)
        return 0;
    // Stored before the call, so the object can already use hwnd while it handles its creating
    // message.
    object->hwnd = hwnd;
    // The handler may delete the object, so nothing here may touch it after this call.
    return object->handleMessage(msg, mp1, mp2);
}

MRESULT windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT result;
    switch (msg) {
    case WM_CREATE:
        if (!mp1)
            return TRUE;
        bindToObject(hwnd, static_cast<OCommandHandler*>(PVOIDFROMMP(mp1)));
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        break;
    case WM_CLOSE:
    case WM_DESTROY:
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        // A window destroyed by its handler must not reach the default processing below with its
        // dead handle.
        if (!bindToSink(hwnd))
            return 0;
        break;
    case WM_DRAWITEM:
    case HM_QUERY_KEYS_HELP:
        return dispatchMessage(hwnd, msg, mp1, mp2);
    case WM_ERASEBACKGROUND:
        if (dispatchMessage(hwnd, msg, mp1, mp2))
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        return TRUE;
    default:
        if (isDragOver(msg, mp1))
            return dispatchMessage(hwnd, msg, mp1, mp2) ? dropAnswer : noDropAnswer;
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        break;
    }
    // The object's nonzero result is turned round: OStatusLine answers 1 to WM_PAINT, so the
    // system gets 0 and no default painting follows.
    return result ? 0 : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT dialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT result;
    switch (msg) {
    case WM_INITDLG:
        if (!mp2)
            return TRUE;
        bindToObject(hwnd, static_cast<OCommandHandler*>(PVOIDFROMMP(mp2)));
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        break;
    case WM_CLOSE:
    case WM_DESTROY:
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        // As in windowProc, the default procedure is skipped once the dialog is gone.
        if (!bindToSink(hwnd))
            return 0;
        break;
    case WM_DRAWITEM:
        return dispatchMessage(hwnd, msg, mp1, mp2);
    default:
        if (isDragOver(msg, mp1))
            return dispatchMessage(hwnd, msg, mp1, mp2) ? dropAnswer : noDropAnswer;
        result = dispatchMessage(hwnd, msg, mp1, mp2);
        break;
    }
    return result ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
}
