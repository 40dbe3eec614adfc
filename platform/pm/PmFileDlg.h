#pragma once
// The file dialog: the user chooses the file to save to (or to open), in the
// desktop's own file dialog where Qt reaches one, else in Qt's.
//
// Modal to its owner's window: WinFileDlg returns once the user has chosen
// or cancelled, and the calling thread's posted messages and sends are
// served meanwhile, as under a message box. Any thread; the dialog runs on
// the GUI thread.

#include "platform/pm/PmWin.h"

// A path with its terminator: as long as the file system allows.
constexpr ULONG CCHMAXPATH = 4096;

// FILEDLG::fl: which dialog.
constexpr ULONG FDS_OPEN_DIALOG = 0x0100;
constexpr ULONG FDS_SAVEAS_DIALOG = 0x0200;

struct FILEDLG {
    ULONG cbSize; // sizeof(FILEDLG)
    ULONG fl;     // FDS_OPEN_DIALOG or FDS_SAVEAS_DIALOG
    // Out: DID_OK when a file was chosen, DID_CANCEL when not.
    LONG lReturn;
    PCSZ pszTitle; // may be null
    // The files listed, "CSV files (*.csv)"; null lists every file.
    PCSZ pszFilter;
    // Given to a name typed without an extension ("csv"); may be null.
    PCSZ pszDefaultExt;
    // In: the file proposed. A name without a folder is proposed in the
    // user's documents folder (the XDG documents folder, else the home
    // folder). Out, after DID_OK: the chosen file's whole path.
    char szFullFile[CCHMAXPATH];
};
using PFILEDLG = FILEDLG*;

// TRUE once the dialog was answered (lReturn says how). FALSE, with the
// reason for WinGetLastError, when none could be shown: a structure of
// another size or without FDS_OPEN_DIALOG or FDS_SAVEAS_DIALOG
// (PMERR_INVALID_PARAMETER), no GUI thread (PMERR_NO_MSG_QUEUE), a chosen
// path longer than szFullFile holds (PMERR_PARAMETER_OUT_OF_RANGE).
// A save dialog asks before it lets the user choose a file that exists.
BOOL WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
