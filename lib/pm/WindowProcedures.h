#pragma once
// How windows reach their objects. A window belongs to an object when its
// window word QWL_USER holds the address of the object's OCommandHandler
// part; the library's classes are registered with 4 bytes of window words for
// it. A window is unbound until its creating message (WM_CREATE, WM_INITDLG)
// binds it, and from its first WM_CLOSE or WM_DESTROY on it is bound to the
// application's inert commandSink: a window stops reaching its object after
// its first WM_CLOSE, even if it stays open. That is what lets a dialog delete
// its own object while it handles WM_CLOSE.
//
// Both procedures run on the window's own thread, as the windowing layer
// calls them.

#include "platform/pm/PmWin.h"

class OCommandHandler;

// The object bound to hwnd gets hwnd stored in its hwnd field and the message;
// a window without an object answers 0 (not handled).
MRESULT dispatchMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The window procedure of every class that OFrame::create registers. The
// object's result means "handled" (not 0) or not, except for:
//   WM_CREATE without creation data: not dispatched, TRUE (creation fails);
//   WM_CONTROL with CN_DRAGOVER, DM_DRAGOVER: 0xBFFF0001 handled, 0xBFFF0000 not;
//   WM_DRAWITEM, HM_QUERY_KEYS_HELP: the object's result itself;
//   WM_ERASEBACKGROUND: default processing when handled, TRUE (erase) when not.
// Everything else answers 0 when handled and gets WinDefWindowProc when not.
MRESULT windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The dialog procedure that ODialog hands to the windowing layer: as
// windowProc with WM_INITDLG (mp2 = the object; none: TRUE, no dispatch) as
// the binding message and WinDefDlgProc as the default.
MRESULT dialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Binds hwnd to object (QWL_USER).
void bindToObject(HWND hwnd, OCommandHandler* object);
