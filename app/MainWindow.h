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

#include "app/FilePlaces.h"
#include "dialogs/DialogHost.h"
#include "history/HistoryWriter.h"
#include "lib/base/OString.h"
#include "lib/base/OThread.h"
#include "lib/pm/OHelp.h"
#include "lib/pm/OProfile.h"

#include "lib/pm/OStatusLine.h"
#include "lib/pm/OTimer.h"
#include "lib/pm/OXApp.h"
#include <map>
#include <string>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

class CapiLineState;
class NumberPlan;
class OCapi11;
class Phonebook;
class LogLastDlg;

// Asks the main window to offer the identification dialog of a number (see
// IdentifyDlg::offer); mp1 is a copy of the number, mp2 one of its E.164
// form or 0 (each new char[]), which the window frees.
constexpr ULONG WM_IDENTIFYCALLER = WM_USER + 200;
// Sent by the start-up thread with a new OCapi11 in mp1: the main thread
// fills its table from the settings and publishes it.
constexpr ULONG WM_ADOPTBINDING = WM_USER + 201;
// Posted by call handling for a known or anonymous caller: the frame goes to
// the top of the z-order without being activated.
constexpr ULONG WM_RAISEFRAME = WM_USER + 202;
// Posted when a save of the phone book has failed anew: the user is told
// once the dialog that saved has closed.
constexpr ULONG WM_PHONEBOOKNOTSAVED = WM_USER + 203;
// Posted by the one-instance service when the program is started again: the
// window is shown, raised and activated, since the user asked for it.
constexpr ULONG WM_COMEFORWARD = WM_USER + 210;
// Posted by call handling once a call line is shown: mp1 a CallAlert (new)
// that the window deletes. The window shows the call as a notification and
// counts it on the tray icon.
constexpr ULONG WM_ALERTCALL = WM_USER + 220;
// Posted by the tray icon: mp1 DSK_TRAY_CLICK or DSK_TRAY_MENU.
constexpr ULONG WM_TRAYEVENT = WM_USER + 221;
// Posted when the user takes the action of an unknown caller's notification:
// mp1 a copy of the number (new char[]) that the window frees.
constexpr ULONG WM_NAMECALLER = WM_USER + 222;
struct CallAlert;

class CallPublisher;

class MainWindow : public OStatusLine, public OHelp {
public:
    static constexpr const char* SIZING_TEXT =
        "Tue Jul 22 22:22:22 ISDN-Interface started for NCP_ACTIVE!";
    static constexpr const char* DEFAULT_LOG_FILE = "RINGTRAK.LOG";
    static constexpr ULONG STARTUP_DELAY_MS = 1000;
    static constexpr ULONG POLL_INTERVAL_MS = 5;
    static constexpr ULONG SIGNAL_TIMEOUT_MS = 10000;
    static constexpr ULONG ALL_ACTIVE = 0x01010101;
    // How often the main thread looks whether another program changed the
    // phone book file.
    static constexpr USHORT TIMER_PHONEBOOK_REFRESH = 0x5042;
    static constexpr ULONG PHONEBOOK_REFRESH_MS = 2000;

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
    // Main thread: the first step of runApplication, the windows built and the
    // settings applied to them. The settings' fuzz target calls it alone.
    void openWindows();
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
    // Appends text and CR LF to the log (once its name is known) and shows it,
    // the whole line in the window's tool tip. When it is wider than the
    // window, its bytes shortenFrom to shortenTo give way (OStatusLine).
    // Any thread.
    void showLine(const char* text, size_t shortenFrom = 0, size_t shortenTo = 0);
    // Replaces number by the caller's text; raises the window for a known or
    // anonymous caller, asks for an identification otherwise. Monitor thread.
    // e164 is the number's E.164 form, matched when the exact number is not
    // in the book; null or empty when it has none.
    void lookUpCaller(OString& number, const char* e164 = nullptr);
    // One incoming call, on the monitor thread. whole is FALSE when digits
    // are only the first ones of a longer number.
    void reportCall(const char* digits, BYTE eazOctet, BOOL whole);
    // After a call line is shown: hands the call to the main thread for the
    // desktop's notification and tray. line is the call line as shown;
    // number is the one that may be named (empty when it cannot be), e164
    // its E.164 form (null or empty: none). Never waits. Monitor thread.
    void alertCall(const char* line, const char* caller, const char* alias, const char* number,
                   const char* e164 = nullptr);

    // How the history works out a number's E.164 form; set before
    // runApplication. Without one the form stays unknown.
    void setE164(HistoryWriter::E164 hook);
    // are only the first ones of a longer number; typeOctet is octet 3 of
    // the calling party number, or -1.
    void reportCall(const char* digits, BYTE eazOctet, BOOL whole, int typeOctet = -1);
    // The plan the settings give; set by the start-up thread before the
    // line starts, null before. Any thread.
    std::shared_ptr<const NumberPlan> numberPlan() const { return numbers.load(); }

    // The log file name in use: the settings' or the default until the
    // start-up thread has read it.
    OString logFile();
    // One program per set of settings: FALSE when another instance already
    // uses this one's, which has been asked to come to the front. Before
    // runApplication, on the main thread.
    BOOL claimInstance();

    // The latest line state as shown ("Line: router 192.168.178.1:1012
    // connected"), without its stamp; empty until the driver has said one.
    // Any thread.
    OString lineStateText();
    // The line's own name as its latest state said it ("router
    // 192.168.178.1:1012"), for the calls it brings; the driver's
    // manufacturer class for a driver that reports no state. Any thread.
    std::string lineName();
    // TRUE while the line listens for calls: its monitor runs and the
    // driver has not said that it lost the line. Any thread.
    bool lineListening();
    // A driver's line state indication: shown and logged when the state or
    // the line differs from the last one shown. Monitor thread.
    void showLineState(const CapiLineState& state);
    // Main thread: stops the monitor, releases the line and starts the one
    // the settings now name, without restarting the program.
    void restartLine();
    // After the loop, however it ended: names the phone book could not take
    // are saved once more, and said on standard error if they still cannot.
    void saveBookAtExit();
    // Waited for by the main routine before the window goes.
    OThread<MainWindow>& startupWork() { return startupThread; }

private:
    // Start-up's second half, and the whole of a restart: loads the chosen
    // driver module, hands it the line's settings, registers, listens and
    // starts the monitor. Start-up thread.
    void startLine();
    // The line under lineLock, then shown.
    void showCurrentLine();
    // Reports "<Message lost>" with a stamp.
    void reportLoss();
    // Resizes the frame to the sizing text in the current font.
    void sizeToFont();
    void popUpMenu(MPARAM position);
    // FALSE for a command the window does not know.
    BOOL command(USHORT id);
    // Tells the user why the phone book could not be saved; nothing once it
    // has been saved meanwhile.
    void tellPhonebookNotSaved();
    // Close's question: TRUE when nothing would be lost, or the user chose
    // to lose the names that could not be saved. Saves once more first.
    BOOL mayClose();
    // Fills the binding's table from the settings and publishes it. On the
    // main thread, where the Options dialog writes the table and the
    // settings, so a change confirmed meanwhile is never lost between them.
    void adoptBinding(OCapi11* binding);
    // A file name of the settings, of any length; FALSE when missing or empty.
    BOOL readFileName(const char* key, OString& name);
    // Start-up thread: the history's writer, which reads the log into a new
    // history.
    void startHistory(const OString& logName);
    // Stores what is queued and ends the writer; after the monitor.
    void stopHistory();
    // Monitor thread, for each fetched message: a ringing call's id and type
    // of number, a hang-up.
    void noteCallMessage(const void* message);
    // Monitor thread: hands the call just shown to the history.
    void recordCall(const OString& number, const OString& caller, BYTE eazOctet, const char* alias);
    // Publishes the plan the settings give, and hands it to the phone book.
    void readNumberPlan();
    // Start-up thread: the publisher, when the Network settings want one.
    void startPublisher();
    // After the monitor: says offline and ends the publisher.
    void stopPublisher();
    // Monitor thread: hands the call just shown to the publisher; never
    // waits for the network.
    void publishCall(const OString& number, const OString& caller, BYTE eazOctet,
                     const char* alias);
    // Monitor thread: the hang-up of a published call.
    void publishHangUp(int callId);
    // Moves the frame onto the primary screen when no screen shows enough
    // of it to reach it.
    void keepOnScreen();

    // Desktop alerts, main thread (MainWindowAlerts.cpp). startAlerts starts
    // the notifications and the tray icon and says once on standard error
    // what the desktop lacks.
    void startAlerts();
    // Takes over alert.
    void showAlert(CallAlert* alert);
    void trayEvent(ULONG what);
    // The identification dialog for a notification's caller (its tag: the
    // number, and its E.164 form after a blank), unless the number has been
    // named in any writing since the notification went out.
    void nameCaller(const char* tag);
    // The window hidden into the tray, or shown from it.
    void hideOrShowWindow();
    // The tray's tooltip and count, and the menu's hide item, brought up to
    // date with the status line.
    void refreshTray();
    // The calls counted on the tray icon are seen.
    void callsSeen();

    OXApp* app;
    // openWindows found no help library; runApplication says so.
    bool helpMissing = false;
    // Where the settings, the data files and the help library are.
    FilePlaces places;
    // What claimInstance found wrong with the runtime folder, for the
    // status line once the line has started; empty when nothing.
    OString instanceNote;
    OString line;
    OString logFileName;
    std::atomic<OCapi11*> capi;
    std::atomic<Phonebook*> phonebook;
    std::atomic<std::shared_ptr<const NumberPlan>> numbers;
    HWND popupMenu;
    LogLastDlg* lastCalls;
    OThread<MainWindow> startupThread;
    OThread<MainWindow> monitorThread;
    OProfile profile;
    std::atomic<BOOL> stopFlag;

    std::recursive_mutex lineLock;
    // Published once by the start-up thread; gone after the monitor.
    std::atomic<HistoryWriter*> history{nullptr};
    std::atomic<bool> historyQuiet{false};
    HistoryWriter::E164 e164Hook;
    // Published once by the start-up thread, when publishing is on; gone
    // after the monitor.
    std::atomic<CallPublisher*> publisher{nullptr};
    std::atomic<bool> publisherQuiet{false};
    // The published call ids of the calls still ringing, by their PLCI: the
    // monitor thread's alone.
    std::map<int, std::string> publishedCalls;
    // The call being reported: the monitor thread's alone.
    std::optional<int> ringingCallId;
    std::optional<int> ringingNumberType;
    // Under lineLock: the line state last shown, and its text.
    int shownState;
    OString shownWhat;
    OString shownReason;
    OString stateText;
    // Set by restartLine: the start-up thread starts the line only.
    std::atomic<bool> lineOnly;
    // Set once the monitor thread was started, so that shutdown waits for it.
    std::atomic<bool> monitorStarted;
    // A WM_RAISEFRAME is on its way: calls meanwhile post no other, so a
    // window that is busy for a while finds one request, not one per call.
    std::atomic<bool> raisePending;

    // Main thread only: calls since the user last looked, the tray's
    // tooltip as last set, whether the frame is hidden into the tray.
    ULONG unseenCalls = 0;
    OString trayTooltip;
    bool trayStarted = false;
    bool hiddenInTray = false;
    // The tray asks for attention while the line does not listen.
    bool trayAttention = false;
    std::unique_ptr<OTimer> trayTimer;

    // What the dialogs reach of the window (the window's own names for
    // these members are taken by the members themselves).
    class Host : public DialogHost {
    public:
        explicit Host(MainWindow& window) : window(window) {}
        OHelp* help() override { return &window; }
        OProfile* profile() override { return &window.profile; }
        Phonebook* phonebook() override { return window.phonebook.load(); }
        OCapi11* capi() override { return window.capi.load(); }
        HWND frameWindow() override { return window.hwndFrame; }
        void phonebookNotSaved() override {
            WinPostMsg(window.hwndClient, WM_PHONEBOOKNOTSAVED, 0, 0);
        }
        void lineChanged() override { window.restartLine(); }
        void numberPlanChanged() override { window.readNumberPlan(); }

    private:
        MainWindow& window;
    };
    Host host;
};
