#include "dialogs/LogDlg.h"

#include "settings/FileSettings.h"

#include "platform/dos/Dos.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

using namespace ResourceIds;

LogDlg::LogDlg(DialogHost* mainWindow, const char* logFileName)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_LOG),
      logView(LOG_VIEW, *this, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL),
      logFileName(logFileName ? logFileName : FileSettings::DEFAULT_LOG), mainWindow(mainWindow),
      showTimer(HWND(0), SHOW_TIMER_ID, 0) {
    load();
    center(0);
    logView.attach(hwnd);
    logView.setFont("8.Helv");
    logView.setFileName(this->logFileName.getText());
    // A file that cannot be opened leaves the view empty, without a word.
    static_cast<void>(logView.showFile());
    // The newest lines are at the end: put the cursor there. Whatever goes
    // in before them later moves it along.
    const MPARAM end = MPFROMLONG(logView.textLength());
    WinSendMsg(logView.hwnd, MLM_SETSEL, end, end);
    show();
    if (logView.hasMore()) {
        showTimer.setWindow(hwnd);
        showTimer.start();
    }
}

LogDlg::~LogDlg() = default;

MRESULT LogDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case LOG_CLEAR:
            showTimer.stop();
            logView.stopShowing();
            logView.clearAll();
            // Gone at once; a missing file is no error here. The next line
            // the program logs starts a new file.
            static_cast<void>(DosForceDelete(logFileName.getText()));
            return 1;
        case LOG_HELP:
            showHelpPanel(mainWindow, PANEL_LOG);
            return 1;
        case LOG_CLOSE:
        case DID_CANCEL: // Escape
            hide();
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_LOG);
        return 1;
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) != SHOW_TIMER_ID)
            return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
        if (!logView.showMore())
            showTimer.stop();
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
