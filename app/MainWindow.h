#pragma once
// The main window: a one-line status window with a raised look that shows
// the latest line, and the owner of the program's shared state (settings,
// phone book, CAPI binding, last-calls list, the two worker threads).
//
// Threads: the window, its commands and the settings belong to the main
// thread. The start-up thread publishes logFileName, phonebook and capi once
// each (capi and phonebook through atomic pointers, after the object is
// complete); the monitor thread runs monitor, dispatch and reportCall. What
// they share:
// - line, logFileName, the log file and the status line's text: lineLock,
//   held from building a line until showLine has returned, so that lines
//   reach the log and the status line in the order they were built. It is
//   never held across a call that waits for another thread. The paint does
//   not take it: it copies the text under the status line's own lock, so
//   the window never waits for the log file.
// - The monitor thread never waits for the main thread: the frame's raise,
//   the identification request, the status line's repaint and the
//   last-calls list are all posted.
// - the phone book and the alias table: their own locks.
// - stopFlag: atomic.

#include "dialogs/DialogHost.h"
#include "lib/base/OString.h"
#include "lib/base/OThread.h"
#include "lib/pm/OHelp.h"
#include "lib/pm/OProfile.h"
#include "lib/pm/OStatusLine.h"
#include "lib/pm/OXApp.h"

#include <atomic>
#include <ctime>
#include <mutex>

class OCapi11;
class Phonebook;
class LogLastDlg;

// Asks the main window to open the identification dialog; mp1 is a copy of
// the number (new char[]) that the window frees, mp2 is 0.
constexpr ULONG WM_IDENTIFYCALLER = WM_USER + 200;
// Sent by the start-up thread with a new OCapi11 in mp1: the main thread
// fills its table from the settings and publishes it.
constexpr ULONG WM_ADOPTBINDING = WM_USER + 201;
// Posted by call handling for a known or anonymous caller: the frame goes to
// the top of the z-order without being activated.
constexpr ULONG WM_RAISEFRAME = WM_USER + 202;

class MainWindow : public OStatusLine, public OHelp {
public:
    static constexpr const char* SIZING_TEXT =
        "Tue Jul 22 22:22:22 ISDN-Interface started for NCP_ACTIVE!";
    static constexpr const char* DEFAULT_LOG_FILE = "RINGTRAK.LOG";
    // Room for a file name read from the settings, terminator included.
    static constexpr ULONG FILE_NAME_SIZE = 260;
    static constexpr ULONG STARTUP_DELAY_MS = 1000;
    static constexpr ULONG POLL_INTERVAL_MS = 5;
    static constexpr ULONG SIGNAL_TIMEOUT_MS = 10000;
    static constexpr ULONG ALL_ACTIVE = 0x01010101;

    // Creates no window: runApplication does.
    explicit MainWindow(OXApp* app);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    // Stops the monitor, then releases and deletes what the window owns.
    ~MainWindow() override;

    const char* className() const override { return "RingTrak"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Main thread: builds the windows, applies the settings, starts the
    // start-up thread and runs the message loop until it ends.
    void runApplication();
    // Main thread, after the loop: writes "SWP" and "PPARMS", closes the file.
    void saveSettings();

    // The start-up thread's work: file names, phone book, CAPI binding, monitor.
    int startup();
    // The monitor thread's work: the only reader of the CAPI queue.
    int monitor();
    // One fetched message (null is ignored), on the monitor thread.
    void dispatch(const void* message);

    // The current moment as "Wed Jul  2 09:05:03 1997  ", in local time.
    static void stampLine(OString& target);
    static void stampLine(OString& target, std::time_t when);
    // Appends text and CR LF to the log (once its name is known) and shows it.
    // Any thread.
    void showLine(const char* text);
    // Replaces number by the caller's text; raises the window for a known or
    // anonymous caller, asks for an identification otherwise. Monitor thread.
    void lookUpCaller(OString& number);
    // One incoming call, on the monitor thread.
    void reportCall(const char* digits, BYTE eazOctet);

    // The log file name in use: the settings' or the default until the
    // start-up thread has read it.
    OString logFile();
    // Waited for by the main routine before the window goes.
    OThread<MainWindow>& startupWork() { return startupThread; }

private:
    // The line under lineLock, then shown.
    void showCurrentLine();
    // Reports "<Message lost>" with a stamp.
    void reportLoss();
    // Resizes the frame to the sizing text in the current font.
    void sizeToFont();
    void popUpMenu(MPARAM position);
    // FALSE for a command the window does not know.
    BOOL command(USHORT id);
    // Fills the binding's table from the settings and publishes it. On the
    // main thread, where the Options dialog writes the table and the
    // settings, so a change confirmed meanwhile is never lost between them.
    void adoptBinding(OCapi11* binding);
    // Start-up's settings file and help file names.
    OString programFileName(const char* extension) const;
    // A settings text of at most FILE_NAME_SIZE bytes; FALSE when missing.
    BOOL readFileName(const char* key, char (&buffer)[FILE_NAME_SIZE]);

    OXApp* app;
    OString line;
    OString logFileName;
    std::atomic<OCapi11*> capi;
    std::atomic<Phonebook*> phonebook;
    HWND popupMenu;
    LogLastDlg* lastCalls;
    OThread<MainWindow> startupThread;
    OThread<MainWindow> monitorThread;
    OProfile profile;
    std::atomic<BOOL> stopFlag;

    std::recursive_mutex lineLock;
    // Set once the monitor thread was started, so that shutdown waits for it.
    std::atomic<bool> monitorStarted;
    // A WM_RAISEFRAME is on its way: calls meanwhile post no other, so a
    // window that is busy for a while finds one request, not one per call.
    std::atomic<bool> raisePending;

    // What the dialogs reach of the window (the window's own names for
    // these members are taken by the members themselves).
    class Host : public DialogHost {
    public:
        explicit Host(MainWindow& window) : window(window) {}
        OHelp* help() override { return &window; }
        OProfile* profile() override { return &window.profile; }
        Phonebook* phonebook() override { return window.phonebook.load(); }
        OCapi11* capi() override { return window.capi.load(); }

    private:
        MainWindow& window;
    };
    Host host;
};
