#pragma once
// The test seam: what tests need to act as a user would without a person at
// the screen. The program never calls it. Call it on the GUI thread.

#include "platform/pm/PmWin.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Message boxes. While answers are queued, WinMessageBox shows nothing and
// returns the next answer; every box asked for (answered or not) is recorded.
struct PmSeamMessageBox {
    std::string title;
    std::string text;
    ULONG style;
    ULONG answer;
};
void PmSeamAnswerMessageBoxes(std::vector<ULONG> answers);
std::vector<PmSeamMessageBox> PmSeamMessageBoxes();
void PmSeamClearMessageBoxes();

// File dialogs. While answers are queued, WinFileDlg shows nothing and takes
// the next one as the user's: a path chooses that file, an empty one
// cancels. Every dialog asked for (answered or not) is recorded with the
// file it proposed, its folder included, and the path chosen (empty: none).
struct PmSeamFileDialog {
    std::string title;
    ULONG style;
    std::string proposed;
    std::string chosen;
};
void PmSeamAnswerFileDialogs(std::vector<std::string> answers);
std::vector<PmSeamFileDialog> PmSeamFileDialogs();
void PmSeamClearFileDialogs();

// The Qt widget behind a window (the top-level widget for a frame or dialog,
// the control's own widget for a control), null for a stale handle; and back.
QWidget* PmSeamWidget(HWND hwnd);
HWND PmSeamWindowFromWidget(const QWidget* widget);

// The picture WinShotToPng would write, as the bytes of a PNG file; FALSE
// when the window has nothing on screen. Nothing is written to disk.
BOOL PmSeamShotPng(HWND hwndFrameOrDialog, std::string& png);

// Pop-up menus: chooses item id of the open pop-up menu as a click would; when
// none is open, the next WinPopupMenu chooses it at once. FALSE when the open
// menu has no such item.
BOOL PmSeamPickMenuItem(ULONG id);
// The menu that is open now, or NULLHANDLE.
HWND PmSeamOpenMenu();

// The help window of an instance: the panel it shows (0 when it is hidden),
// and its title. The built-in panels have the ids below.
constexpr ULONG PM_HELP_PANEL_USING = 0xFFFF0001;
constexpr ULONG PM_HELP_PANEL_INDEX = 0xFFFF0002;
constexpr ULONG PM_HELP_PANEL_CONTENTS = 0xFFFF0003;
ULONG PmSeamHelpPanel(HWND hwndHelpInstance);
std::string PmSeamHelpWindowTitle(HWND hwndHelpInstance);
// What the help window shows as plain text, one line per paragraph or entry
// of a list; empty when it is hidden.
std::string PmSeamHelpText(HWND hwndHelpInstance);

// The next WinTrackRect moves the rectangle by (dx, dy), within its bounds,
// and ends as a release (accept TRUE) or Escape (FALSE) would, without a drag.
void PmSeamTrackRect(LONG dx, LONG dy, BOOL accept);

// How many sends (and calls moved over from other threads) wait to be served
// by the thread that owns hwnd.
ULONG PmSeamPendingSends(HWND hwnd);

// When timer idTimer of hwnd next posts WM_TIMER, in milliseconds of the
// layer's clock (std::chrono::steady_clock, plus what PmSeamAdvanceClock
// added); -1 when the window has no such timer.
long long PmSeamTimerDue(HWND hwnd, ULONG idTimer);

// The clock every timer of the layer runs on, moved on by ms: the timers
// due by then post WM_TIMER at once, so that a test of a wait of a minute
// (the identification dialog's) does not wait a minute.
void PmSeamAdvanceClock(ULONG ms);

// Runs the calling thread's message loop (Qt events, sends, posted messages)
// until done() is true or timeoutMs have passed; TRUE when done() came true.
// Exceptions of window procedures are rethrown as from WinDispatchMsg.
BOOL PmSeamRunUntil(const std::function<bool()>& done, ULONG timeoutMs);
