#pragma once
// The main window: a one-line status window with a raised look that shows
// the latest line, its commands and dialogs, and the program's start-up:
// settings, phone book, number plan, and the line started on the call
// station (app/CallStation.h), which holds the call side. The window is one
// of the desk's sinks and touches only itself there, by posting.
//
// Threads: the window, its commands and the settings belong to the main
// thread. The start-up thread publishes the phone book once (through an
// atomic pointer, after the object is complete) and starts the line. What
// they share:
// - line and the status line's text: lineLock, held from building a line
//   until it is shown, so that lines reach the log and the status line in
//   the order they were built. It is never held across a call that waits
//   for another thread. The paint does not take it: it copies the text
//   under the status line's own lock, so the window never waits for the log.
// - The window's sink never waits for the main thread: the frame's raise,
//   the identification request, the alert and the status line's repaint
//   are all posted.
// - the phone book and the alias table: their own locks.

#include "app/CallStation.h"
#include "calls/CallSink.h"
#include "dialogs/DialogHost.h"
#include "lib/base/OString.h"
#include "lib/base/OThread.h"
#include "lib/base/Swapped.h"
#include "lib/pm/OHelp.h"
#include "lib/pm/OStatusLine.h"
#include "lib/pm/OTimer.h"
#include "lib/pm/OXApp.h"
#include "lib/profile/OProfile.h"
#include "settings/FilePlaces.h"

#include <atomic>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class BlockList;
class FileSettings;
class ContactsService;
class Contacts;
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
// Posted by the window's sink for a known or anonymous caller: the frame
// goes to the top of the z-order without being activated.
constexpr ULONG WM_RAISEFRAME = WM_USER + 202;
// Posted when a save of the phone book has failed anew: the user is told
// once the dialog that saved has closed.
constexpr ULONG WM_PHONEBOOKNOTSAVED = WM_USER + 203;
// Posted by the one-instance service when the program is started again: the
// window is shown, raised and activated, since the user asked for it.
constexpr ULONG WM_COMEFORWARD = WM_USER + 210;
// Posted by the window's sink once a call line is shown, and for each of the
// call's news (named, answered, ended): mp1 a CallAlert (new) that the window
// deletes. The window shows the call as a notification, replaced where it
// stands as the call goes on, and counts a missed one on the tray icon.
constexpr ULONG WM_ALERTCALL = WM_USER + 220;
// Posted by the tray icon: mp1 DSK_TRAY_CLICK or DSK_TRAY_MENU.
constexpr ULONG WM_TRAYEVENT = WM_USER + 221;
// Posted when the user takes an action of a notification: mp1 a copy of its
// tag (new char[]) that the window frees.
constexpr ULONG WM_NOTIFICATIONACTION = WM_USER + 222;
// Posted by a dialog whose change the program takes up (see DialogHost):
// mp1 one of the SETTINGS_ values below.
constexpr ULONG WM_SETTINGSCHANGED = WM_USER + 223;
constexpr ULONG SETTINGS_LINE = 1;
// Posted by the desktop when nothing on it dials a missed call's tel: link:
// mp1 a copy of the link (new char[]) that the window frees.
constexpr ULONG WM_CALLBACKFAILED = WM_USER + 224;
constexpr ULONG SETTINGS_NUMBERS = 2;
struct CallAlert;
struct RingingAlert;

class MainWindow : public OStatusLine, public OHelp, public CallSink {
public:
    static constexpr const char* SIZING_TEXT =
        "Tue Jul 22 22:22:22 ISDN-Interface started for NCP_ACTIVE!";
    static constexpr ULONG STARTUP_DELAY_MS = 1000;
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

    // The current moment as "Wed Jul  2 09:05:03 1997  ", in local time.
    static void stampLine(OString& target);
    static void stampLine(OString& target, std::time_t when);
    // Appends text and CR LF to the log (once its name is known) and shows it,
    // the whole line in the window's tool tip. When it is wider than the
    // window, its bytes shortenFrom to shortenTo give way (OStatusLine).
    // Any thread.
    void showLine(const char* text, size_t shortenFrom = 0, size_t shortenTo = 0);

    // The window's sink (see CallSink), on its lane: the line shown, the
    // frame raised for a known or anonymous caller, an identification
    // asked for an unknown one, the call alerted on the desktop. Each by
    // posting; never waits for the main thread.
    void callRang(const CallReport& call) override;
    void callChanged(const CallChange& change) override;
    void callEnded(const CallEnd& end) override;
    void lineChanged(const LineReport& change) override;
    void messageLost(const LossReport& loss) override;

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

    // TRUE while the line listens for calls: its monitor runs and the
    // driver has not said that it lost the line. Any thread.
    bool lineListening();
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
    // A line made elsewhere (the desk's) as the current one, shown only:
    // its sink has logged it. As showLine for the rest.
    void showMadeLine(const std::string& text, size_t shortenFrom = 0, size_t shortenTo = 0);
    // Asks the main thread for the desktop's notification and tray of a
    // call just shown. Never waits.
    void alertCall(const CallReport& call);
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
    // Start-up thread: the station's sinks, as the settings want them.
    void startSinks(const OString& logName);
    // Publishes the plan the settings give, and hands it to the phone book.
    void readNumberPlan();
    // Moves the frame onto the primary screen when no screen shows enough
    // of it to reach it.
    void keepOnScreen();

    // The block list (MainWindowBlockList.cpp). startBlockList: the
    // start-up thread loads and publishes it; refreshBlockList: the main
    // thread reads it anew when another program changed it; both say what
    // the reads found wrong, once.
    void startBlockList(const FileSettings& files);
    void refreshBlockList();
    void sayBlockListNews();

    // Desktop alerts, main thread (MainWindowAlerts.cpp). startAlerts starts
    // the notifications and the tray icon and says once on standard error
    // what the desktop lacks.
    void startAlerts();
    // Takes over alert.
    void showAlert(CallAlert* alert);
    // The call's notification while it rings, and once it was answered or
    // has ended, each under the call's key.
    void notifyRinging(const RingingAlert& open);
    void notifyEnd(ULONG key, const CallAlert& end);
    // A plain number the phone book knows in no writing now.
    bool unnamed(const CallAlert& alert);
    void trayEvent(ULONG what);
    // What the user chose in a notification, by its tag.
    void notificationAction(const char* tag);
    // The identification dialog for a notification's caller ("<number>
    // <E.164 form or -> [<the network's name>]"), unless the number has been
    // named in any writing since the notification went out.
    void nameCaller(const std::string& what);
    // Dials an E.164 number: the settings' command, or the desktop's
    // handler for tel: links; the user hears why when neither can.
    void callBack(const std::string& e164);
    // Tells the user that nothing dialled uri, and how to set it up.
    void callBackFailed(const std::string& uri);
    // The window hidden into the tray, or shown from it.
    void hideOrShowWindow();
    // The tray's tooltip and count, and the menu's hide item, brought up to
    // date with the status line.
    void refreshTray();
    // The missed calls counted on the tray icon are looked at.
    void callsSeen();
    // Alerts posted that the window will never show: the desk ends its open
    // calls as the monitor stops, after the window's loop has ended.
    void dropWaitingAlerts();

    OXApp* app;
    // openWindows found no help library; runApplication says so.
    bool helpMissing = false;
    // Where the settings, the data files and the help library are.
    FilePlaces places;
    // What claimInstance found wrong with the runtime folder, for the
    // status line once the line has started; empty when nothing.
    OString instanceNote;
    OString line;
    std::atomic<Phonebook*> phonebook;
    // Published by the start-up thread once loaded; the desk asks it on the
    // monitor thread, which it never keeps waiting.
    std::atomic<BlockList*> blockList{nullptr};
    Swapped<NumberPlan> numbers;
    HWND popupMenu;
    LogLastDlg* lastCalls;
    OThread<MainWindow> startupThread;
    OProfile profile;

    std::recursive_mutex lineLock;
    // The address books the desk asks after the phone book; made with the
    // windows, its sources applied by the start-up thread. It outlives the
    // call side, which asks it.
    std::unique_ptr<ContactsService> contactsService;
    // The call side: binding, monitor, desk and sinks. Its problems go to
    // the status line while the window lives.
    CallStation station;
    // The line state the driver said last (CapiLineState::State), NONE
    // before it said one and after a restart.
    std::atomic<int> lineState{0};
    // Set by restartLine: the start-up thread starts the line only.
    std::atomic<bool> lineOnly;
    // A WM_RAISEFRAME is on its way: calls meanwhile post no other, so a
    // window that is busy for a while finds one request, not one per call.
    std::atomic<bool> raisePending;

    // Main thread only: missed calls since the user last looked and the
    // latest of them as the tooltip lists them, the calls whose notification
    // may still change (by PLCI) and the key last given to one, the tray's
    // tooltip as last set, whether the frame is hidden into the tray.
    ULONG missedUnseen = 0;
    std::deque<std::string> latestMissed;
    std::map<int, std::shared_ptr<RingingAlert>> ringingAlerts;
    ULONG lastAlertKey = 0;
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
        BlockList* blockList() override { return window.blockList.load(); }
        OCapi11* capi() override { return window.station.binding(); }
        HWND frameWindow() override { return window.hwndFrame; }
        Contacts* contacts() override;
        void phonebookNotSaved() override {
            WinPostMsg(window.hwndClient, WM_PHONEBOOKNOTSAVED, 0, 0);
        }
        // Taken up by the window once the dialog's OK has returned.
        // A full queue takes it up at once instead.
        void lineChanged() override {
            if (!WinPostMsg(window.hwndClient, WM_SETTINGSCHANGED, MPFROMLONG(SETTINGS_LINE), 0))
                window.restartLine();
        }
        void numberPlanChanged() override {
            if (!WinPostMsg(window.hwndClient, WM_SETTINGSCHANGED, MPFROMLONG(SETTINGS_NUMBERS), 0))
                window.readNumberPlan();
        }

    private:
        MainWindow& window;
    };
    Host host;
};
