#include "app/MainWindow.h"

#include "app/ContactsService.h"
#include "app/SettingsChecks.h"
#include "blocklist/BlockList.h"
#include "capi/OCapi11.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/CfgDlg.h"
#include "dialogs/HistoryDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "dialogs/LineDlg.h"
#include "dialogs/LogDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/NetworkDlg.h"
#include "dialogs/PhonebookDlg.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OMsgs.h"
#include "lib/pm/OPMException.h"
#include "phonebook/Phonebook.h"
#include "platform/desktop/Desktop.h"
#include "platform/dos/Dos.h"
#include "resources/ResourceIds.h"
#include "settings/FileSettings.h"
#include "settings/NumberSettings.h"
#include "settings/SlotSettings.h"
#include "settings/WindowSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* WINDOW_TITLE = "Ring Tracker";
constexpr const char* CLIENT_CLASS = "RingTrak";
constexpr const char* HELP_TITLE = "RingTrak Help";
// The status line's own font, for a first start that has no stored one.
constexpr const char* DEFAULT_FONT = "8.Helv";

// Help commands of the help part.
constexpr ULONG HELP_USING = 0;
constexpr ULONG HELP_EXTENDED = 547;
constexpr ULONG HELP_CONTENTS = 555;

} // namespace

MainWindow::MainWindow(OXApp* app)
    : OStatusLine(ResourceIds::MAIN_WINDOW_ID, HWND_DESKTOP, TRUE),
      OHelp(ResourceIds::HELPTABLE_MAIN), app(app), places(app->modulePath()), phonebook(nullptr),
      popupMenu(0), lastCalls(nullptr), startupThread(this, &MainWindow::startup, 65535, TRUE),
      station(
          [this](const std::string& stamped) {
              std::lock_guard guard(lineLock);
              setText(stamped.c_str());
          },
          [this](const std::string& stamped) { showLine(stamped.c_str()); }),
      lineOnly(false), raisePending(false), host(*this) {
    // The window list shows the frame under its title.
    style |= FCF_TASKLIST;
}

MainWindow::~MainWindow() {
    station.stopMonitor();
    dropWaitingAlerts();
    station.stopSinks();
    // Dialogs left open use the help, settings and phone book that go next.
    SelfOwnedDialog::deleteOpenDialogs();
    if (lastCalls) {
        lastCalls->destroyWindow();
        delete lastCalls;
        lastCalls = nullptr;
    }
    station.releaseBinding();
    contactsService.reset();
    delete phonebook.exchange(nullptr);
    delete blockList.exchange(nullptr);
}

Contacts* MainWindow::Host::contacts() {
    return window.contactsService ? &window.contactsService->contacts() : nullptr;
}

BOOL MainWindow::claimInstance() {
    if (places.problem().length()) {
        std::fprintf(stderr, "ringtrak: %s\n", places.problem().getText());
    }
    const OString key = places.instanceKey();
    DSKINSTANCEPLACE where{};
    const APIRET rc = DskClaimInstance(key.getText(), &where);
    if (where.fFallback) {
        // Anyone could stand in for the running one in a folder open to
        // others: the check uses a folder of our own, and the user learns why.
        const bool used =
            rc == NO_ERROR || rc == DSK_INSTANCE_RUNNING || rc == DSK_INSTANCE_UNREACHED;
        const std::string note = std::string("The runtime folder ") + where.szRuntime + " " +
                                 where.szWhy + "; the check for a running RingTrak " +
                                 (used ? "uses " : "could not use ") + where.szFolder +
                                 (used ? " instead." : " either.");
        std::fprintf(stderr, "ringtrak: %s\n", note.c_str());
        instanceNote = note.c_str();
    }
    if (rc == DSK_INSTANCE_RUNNING || rc == DSK_INSTANCE_UNREACHED) {
        std::fprintf(stderr, "ringtrak: RingTrak is already running with the settings %s; %s\n",
                     places.settingsFile().getText(),
                     rc == DSK_INSTANCE_RUNNING
                         ? "its window was brought to the front."
                         : "it did not answer the request to bring its window to the front.");
        return FALSE;
    }
    // Any other trouble with the key's files leaves this start alone: one
    // instance more is better than none.
    return TRUE;
}

void MainWindow::runApplication() {
    openWindows();
    if (!startupThread.start()) {
        showLine("ERROR: the start-up thread could not be started.");
    }
    // The box waits for the user; the line must not.
    if (helpMissing) {
        OMsgs(0, HWND_DESKTOP, HWND_DESKTOP)
            .warning("Ooops!", "Missing help file. Life is one of the hardest!");
    }
    app->run();
    // However the loop ended, a start-up still under way is cut short.
    station.stopFlag() = TRUE;
}

void MainWindow::openWindows() {
    // A file that cannot be opened leaves every setting at its default.
    if (places.settingsFile().length()) {
        (void)profile.open(places.settingsFile().getText());
    }

    setDrawFlags(DT_VCENTER);
    title = WINDOW_TITLE;
    OFrame::create(CLIENT_CLASS);
    // The contacts' caches live in the data folder; their sources are read
    // by the start-up thread, and later starts may ask about them as soon
    // as the instance is served.
    std::error_code noFolder;
    contactsService = std::make_unique<ContactsService>(
        std::filesystem::absolute(places.dataFile("contacts").safeText(), noFolder).string(),
        profile, [this] { return numberPlan(); });
    contactsService->serve();
    // A later start of the program with these settings brings this window
    // forward instead of running beside it.
    (void)DskServeInstance(hwndClient, WM_COMEFORWARD);
    // Entries that another program (an import) writes to the phone book
    // reach the lookups without a restart.
    WinStartTimer(0, hwndClient, TIMER_PHONEBOOK_REFRESH, PHONEBOOK_REFRESH_MS);

    popupMenu = WinLoadMenu(hwndFrame, 0, ResourceIds::MENU_POPUP);
    WinSetParent(popupMenu, HWND_OBJECT, FALSE);
    startAlerts();

    const OString& helpName = places.helpFile();
    helpMissing = false;
    try {
        initialize(helpName.getText(), HELP_TITLE, hwndFrame);
    } catch (OPMException&) {
        helpMissing = true;
    }

    // A record of another size, or with a place no screen has, is damaged:
    // it counts as missing.
    SWP stored{};
    if (WindowSettings::read(profile, WindowSettings::PLACE, stored) && isPlausiblePlace(stored)) {
        swp = stored;
    } else {
        swp.x = 0;
        swp.y = 0;
    }
    setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE, swp.cy, swp.cx, swp.y, swp.x);

    PresParams presParams{};
    PresParams current{};
    getPresParams(current);
    if (WindowSettings::read(profile, WindowSettings::LOOKS, presParams)) {
        checkPresParams(presParams, current);
    } else {
        presParams = current;
    }
    // The font is read as a text: it must end within its field.
    presParams.font[sizeof presParams.font - 1] = '\0';
    if (!presParams.font[0]) {
        std::strcpy(presParams.font, DEFAULT_FONT);
    }
    // Applying the font sizes the frame and shows it.
    setPresParams(presParams);
    keepOnScreen();

    showLine(SIZING_TEXT);
    {
        std::lock_guard guard(lineLock);
        line = "Initializing. Please stand by...";
        showCurrentLine();
    }
    lastCalls = new LogLastDlg(&host);
}

void MainWindow::saveSettings() {
    WinQueryWindowPos(hwndFrame, &swp);
    PresParams presParams{};
    getPresParams(presParams);
    WindowSettings::write(profile, WindowSettings::PLACE, swp);
    WindowSettings::write(profile, WindowSettings::LOOKS, presParams);
    profile.close();
}

void MainWindow::keepOnScreen() {
    constexpr ULONG MOST_SCREENS = 16;
    RECTL screens[MOST_SCREENS];
    const ULONG count =
        std::min(WinQueryScreenRects(HWND_DESKTOP, screens, MOST_SCREENS), MOST_SCREENS);
    WinQueryWindowPos(hwndFrame, &swp);
    const POINTL place = reachablePlace(swp.x, swp.y, swp.cx, swp.cy, screens, count);
    if (place.x != swp.x || place.y != swp.y) {
        setWindowPos(HWND_TOP, SWP_MOVE, swp.cy, swp.cx, place.y, place.x);
    }
}

void MainWindow::readNumberPlan() {
    numbers.store(NumberSettings::read(profile));
    if (Phonebook* book = phonebook.load()) {
        book->setNumberPlan(numbers.load());
    }
    if (BlockList* list = blockList.load()) {
        list->setNumberPlan(numbers.load());
    }
}

OString MainWindow::logFile() {
    if (const std::string name = station.log().file(); !name.empty()) {
        return OString(name.c_str());
    }
    return FileSettings::read(profile).logFile(places);
}

int MainWindow::startup() {
    if (lineOnly.exchange(false)) {
        startLine();
        return 0;
    }
    DosSleep(STARTUP_DELAY_MS);

    const FileSettings files = FileSettings::read(profile);
    OString logName = files.logFile(places);
    {
        std::lock_guard guard(lineLock);
        station.log().setFile(logName.getText() ? logName.getText() : "");
    }
    readNumberPlan();
    OString bookName = files.phonebookFile(places);
    auto book = std::make_unique<Phonebook>(bookName.getText());
    // Before the load, so that it indexes the E.164 forms once.
    book->setNumberPlan(numbers.load());
    book->load();
    phonebook.store(book.release());
    startBlockList(files);
    startSinks(logName);
    // Closed meanwhile: the line is not started, so nothing says it was.
    if (station.stopFlag()) {
        return 0;
    }
    startLine();
    // After the started line, which stays the log's first.
    if (instanceNote.length()) {
        OString said;
        stampLine(said);
        said.append(instanceNote.getText());
        showLine(said.getText());
    }
    sayBlockListNews();
    return 0;
}

void MainWindow::adoptBinding(OCapi11* binding) {
    static_assert(sizeof SlotSettings::aliases == OCapi11::ALIAS_TABLE_SIZE);
    static_assert(sizeof SlotSettings::flags == OCapi11::ACTIVATION_FLAGS_SIZE);
    const SlotSettings slots = SlotSettings::read(profile);
    if (slots.aliasesStored) {
        binding->setAliases(slots.aliases);
    }
    binding->setActivationFlags(slots.flags);
    station.adopt(binding);
}

MRESULT MainWindow::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_MOVE:
        WinInvalidateRect(hwndClient, nullptr, TRUE);
        return 1;
    case WM_COMMAND:
        if (command(SHORT1FROMMP(mp1))) {
            return 1;
        }
        return OStatusLine::handleMessage(msg, mp1, mp2);
    case WM_PRESPARAMCHANGED:
        if (LONGFROMMP(mp1) == PP_FONTNAMESIZE) {
            sizeToFont();
            return 1;
        }
        return OStatusLine::handleMessage(msg, mp1, mp2);
    case WM_BUTTON1DOWN:
        trackMove();
        return 1;
    case WM_BUTTON2DOWN:
    case WM_CONTEXTMENU: // the Menu key, Shift+F10
        popUpMenu(mp1);
        return 1;
    case WM_IDENTIFYCALLER: {
        std::unique_ptr<char[]> number(static_cast<char*>(PVOIDFROMMP(mp1)));
        std::unique_ptr<char[]> e164(static_cast<char*>(PVOIDFROMMP(mp2)));
        // None when too many are open: the call is logged and listed all the same.
        IdentifyDlg::offer(&host, phonebook.load(), number.get(), e164.get());
        return 1;
    }
    case WM_RAISEFRAME:
        // To the top of the z-order, without activating it. A call from now
        // on asks again.
        raisePending = false;
        WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        return 1;
    case WM_COMEFORWARD:
        WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
        return 1;
    case WM_ADOPTBINDING:
        adoptBinding(static_cast<OCapi11*>(PVOIDFROMMP(mp1)));
        return 1;
    case WM_SETTINGSCHANGED:
        if (LONGFROMMP(mp1) == SETTINGS_LINE) {
            restartLine();
        } else if (LONGFROMMP(mp1) == SETTINGS_NUMBERS) {
            readNumberPlan();
        }
        return 1;
    case WM_PHONEBOOKNOTSAVED:
        tellPhonebookNotSaved();
        return 1;
    case WM_ALERTCALL:
        showAlert(static_cast<CallAlert*>(PVOIDFROMMP(mp1)));
        return 1;
    case WM_TRAYEVENT:
        trayEvent(LONGFROMMP(mp1));
        return 1;
    case WM_CALLBACKFAILED: {
        std::unique_ptr<char[]> uri(static_cast<char*>(PVOIDFROMMP(mp1)));
        callBackFailed(uri ? uri.get() : "");
        return 1;
    }
    case WM_NOTIFICATIONACTION: {
        std::unique_ptr<char[]> tag(static_cast<char*>(PVOIDFROMMP(mp1)));
        notificationAction(tag.get());
        return 1;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == ResourceIds::TIMER_TRAY) {
            refreshTray();
            return 1;
        }
        if (SHORT1FROMMP(mp1) == TIMER_PHONEBOOK_REFRESH) {
            if (Phonebook* book = phonebook.load()) {
                book->refresh();
            }
            refreshBlockList();
            return 1;
        }
        return OStatusLine::handleMessage(msg, mp1, mp2);
    default:
        return OStatusLine::handleMessage(msg, mp1, mp2);
    }
}

void MainWindow::sizeToFont() {
    hide();
    {
        // Another thread's line must not slip in between the measurement
        // and the current line shown again.
        std::lock_guard guard(lineLock);
        showLine(SIZING_TEXT);
        queryFont();
        swp.cx = textWidth();
        swp.cy = textHeight();
        showCurrentLine();
    }
    setWindowPos(HWND_TOP, SWP_SIZE | SWP_SHOW, swp.cy, swp.cx, swp.y, swp.x);
}

void MainWindow::popUpMenu(MPARAM position) {
    WinSetFocus(HWND_DESKTOP, hwndClient);
    WinPopupMenu(hwndFrame, hwndFrame, popupMenu, static_cast<SHORT>(SHORT1FROMMP(position)),
                 static_cast<SHORT>(SHORT2FROMMP(position)), ResourceIds::CMD_ABOUT,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
}

BOOL MainWindow::command(USHORT id) {
    switch (id) {
    case ResourceIds::CMD_GENERAL_HELP:
        showHelp(HELP_EXTENDED);
        return TRUE;
    case ResourceIds::CMD_USING_HELP:
        showHelp(HELP_USING);
        return TRUE;
    case ResourceIds::CMD_HELP_CONTENTS:
        showHelp(HELP_CONTENTS);
        return TRUE;
    case ResourceIds::CMD_ABOUT:
        new AboutDlg();
        return TRUE;
    case ResourceIds::CMD_CLOSE:
        if (mayClose()) {
            station.stopFlag() = TRUE;
            close();
        }
        return TRUE;
    case ResourceIds::CMD_OPTIONS:
        new CfgDlg(&host);
        return TRUE;
    case ResourceIds::CMD_LINE:
        new LineDlg(&host, app->modulePath());
        return TRUE;
    case ResourceIds::CMD_LOGFILE:
        new LogDlg(&host, logFile().getText());
        return TRUE;
    case ResourceIds::CMD_LAST_CALLS:
        lastCalls->show();
        callsSeen();
        return TRUE;
    case ResourceIds::CMD_HIDE_WINDOW:
        hideOrShowWindow();
        return TRUE;
    case ResourceIds::CMD_CALL_HISTORY:
        callsSeen();
        new HistoryDlg(&host, FileSettings::read(profile).historyFile(places).getText());
        return TRUE;
    case ResourceIds::CMD_PHONEBOOK:
        PhonebookDlg::open(&host);
        return TRUE;
    case ResourceIds::CMD_NETWORK:
        new NetworkDlg(&host);
        return TRUE;
    default:
        return FALSE;
    }
}
