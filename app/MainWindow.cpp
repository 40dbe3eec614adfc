#include "app/MainWindow.h"

#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/CfgDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "dialogs/LogDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OMsgs.h"
#include "lib/pm/OPMException.h"
#include "phonebook/Phonebook.h"
#include "platform/dos/Dos.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <memory>

namespace {

constexpr const char* WINDOW_TITLE = "Ring Tracker";
constexpr const char* CLIENT_CLASS = "RingTrak";
constexpr const char* HELP_TITLE = "RingTrak Help";
constexpr const char* SETUP = "SETUP";
constexpr const char* FILES = "FILES";
// The status line's own font, for a first start that has no stored one.
constexpr const char* DEFAULT_FONT = "8.Helv";

// Help commands of the help part.
constexpr ULONG HELP_USING = 0;
constexpr ULONG HELP_EXTENDED = 547;
constexpr ULONG HELP_CONTENTS = 555;

} // namespace

MainWindow::MainWindow(OXApp* app)
    : OStatusLine(ResourceIds::MAIN_WINDOW_ID, HWND_DESKTOP, TRUE),
      OHelp(ResourceIds::HELPTABLE_MAIN), app(app), capi(nullptr), phonebook(nullptr), popupMenu(0),
      lastCalls(nullptr), startupThread(this, &MainWindow::startup, 65535, TRUE),
      monitorThread(this, &MainWindow::monitor, 65535, TRUE), stopFlag(FALSE),
      monitorStarted(false), raisePending(false), host(*this) {
    // The window list shows the frame under its title.
    style |= FCF_TASKLIST;
}

MainWindow::~MainWindow() {
    stopFlag = TRUE;
    capiSignal.post();
    if (monitorStarted) {
        monitorThread.wait();
    }
    // Dialogs left open use the help, settings and phone book that go next.
    SelfOwnedDialog::deleteOpenDialogs();
    if (lastCalls) {
        lastCalls->destroyWindow();
        delete lastCalls;
        lastCalls = nullptr;
    }
    if (OCapi11* binding = capi.exchange(nullptr)) {
        // Only a registration that exists is released.
        if (binding->applId) {
            binding->release();
        }
        delete binding;
    }
    delete phonebook.exchange(nullptr);
}

OString MainWindow::programFileName(const char* extension) const {
    OString name(app->modulePath());
    name.cutAtLast('.');
    name.append(extension);
    return name;
}

void MainWindow::runApplication() {
    OString settingsName = programFileName(".INI");
    // A file that cannot be opened leaves every setting at its default.
    (void)profile.open(settingsName.getText());

    setDrawFlags(DT_VCENTER);
    title = WINDOW_TITLE;
    OFrame::create(CLIENT_CLASS);

    popupMenu = WinLoadMenu(hwndFrame, 0, ResourceIds::MENU_POPUP);
    WinSetParent(popupMenu, HWND_OBJECT, FALSE);

    OString helpName = programFileName(".HLP");
    try {
        initialize(helpName.getText(), HELP_TITLE, hwndFrame);
    } catch (OPMException&) {
        OMsgs(0, HWND_DESKTOP, HWND_DESKTOP)
            .warning("Ooops!", "Missing help file. Life is one of the hardest!");
    }

    // A record of another size is damaged: it counts as missing.
    ULONG size = sizeof swp;
    SWP stored{};
    if (profile.queryData(SETUP, "SWP", &stored, &size) && size == sizeof stored) {
        swp = stored;
    } else {
        swp.x = 0;
        swp.y = 0;
    }
    setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE, swp.cy, swp.cx, swp.y, swp.x);

    PresParams presParams{};
    size = sizeof presParams;
    if (!profile.queryData(SETUP, "PPARMS", &presParams, &size) || size != sizeof presParams) {
        getPresParams(presParams);
    }
    // The font is read as a text: it must end within its field.
    presParams.font[sizeof presParams.font - 1] = '\0';
    if (!presParams.font[0]) {
        std::strcpy(presParams.font, DEFAULT_FONT);
    }
    // Applying the font sizes the frame and shows it.
    setPresParams(presParams);

    showLine(SIZING_TEXT);
    {
        std::lock_guard guard(lineLock);
        line = "Initializing. Please stand by...";
        showCurrentLine();
    }
    lastCalls = new LogLastDlg(&host);
    if (!startupThread.start()) {
        showLine("ERROR: the start-up thread could not be started.");
    }
    app->run();
}

void MainWindow::saveSettings() {
    WinQueryWindowPos(hwndFrame, &swp);
    PresParams presParams{};
    getPresParams(presParams);
    profile.writeData(SETUP, "SWP", &swp, sizeof swp);
    profile.writeData(SETUP, "PPARMS", &presParams, sizeof presParams);
    profile.close();
}

BOOL MainWindow::readFileName(const char* key, char (&buffer)[FILE_NAME_SIZE]) {
    ULONG size = FILE_NAME_SIZE;
    std::memset(buffer, 0, sizeof buffer);
    if (!profile.queryData(FILES, key, buffer, &size) || size == 0) {
        return FALSE;
    }
    // A stored name that fills the buffer without its terminator is cut.
    buffer[FILE_NAME_SIZE - 1] = '\0';
    return buffer[0] != '\0';
}

OString MainWindow::logFile() {
    {
        std::lock_guard guard(lineLock);
        if (logFileName.getText()) {
            return logFileName;
        }
    }
    char name[FILE_NAME_SIZE];
    return OString(readFileName("LOGFILE", name) ? name : DEFAULT_LOG_FILE);
}

int MainWindow::startup() {
    DosSleep(STARTUP_DELAY_MS);

    char name[FILE_NAME_SIZE];
    OString logName(readFileName("LOGFILE", name) ? name : DEFAULT_LOG_FILE);
    {
        std::lock_guard guard(lineLock);
        logFileName = logName;
    }
    auto book = std::make_unique<Phonebook>(readFileName("PHONEBOOK", name) ? name : nullptr);
    book->load();
    phonebook.store(book.release());

    try {
        auto* binding = new OCapi11();
        if (!WinSendMsg(hwndClient, WM_ADOPTBINDING, MPFROMP(binding), 0)) {
            adoptBinding(binding);
        }
        binding->registerApplication();
        // The driver's answer to the listen request comes as a message, if at all.
        binding->listen(FALSE);
        if (!stopFlag) {
            monitorStarted = true;
            if (!monitorThread.start()) {
                monitorStarted = false;
                showLine("ERROR: the monitor thread could not be started.");
                return 0;
            }
        }
        std::lock_guard guard(lineLock);
        stampLine(line);
        line.append("ISDN-Interface started for ");
        line.append(binding->manufacturerName());
        line.append("!");
        showCurrentLine();
    } catch (OException& e) {
        showLine(e.text.getText());
    }
    return 0;
}

void MainWindow::adoptBinding(OCapi11* binding) {
    BYTE aliases[OCapi11::ALIAS_TABLE_SIZE];
    ULONG size = sizeof aliases;
    if (profile.queryData(SETUP, "EAZIDs", aliases, &size) && size == sizeof aliases) {
        binding->setAliases(aliases);
    }
    ULONG flags[OCapi11::ALIAS_COUNT];
    size = sizeof flags;
    if (!profile.queryData(SETUP, "fEAZ", flags, &size) || size != sizeof flags) {
        for (ULONG& flag : flags) {
            flag = ALL_ACTIVE;
        }
    }
    binding->setActivationFlags(flags);
    capi.store(binding);
}

void MainWindow::showCurrentLine() {
    std::lock_guard guard(lineLock);
    showLine(line.getText());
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
        popUpMenu(mp1);
        return 1;
    case WM_IDENTIFYCALLER: {
        std::unique_ptr<char[]> number(static_cast<char*>(PVOIDFROMMP(mp1)));
        new IdentifyDlg(&host, phonebook.load(), number.get());
        return 1;
    }
    case WM_RAISEFRAME:
        // To the top of the z-order, without activating it. A call from now
        // on asks again.
        raisePending = false;
        WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        return 1;
    case WM_ADOPTBINDING:
        adoptBinding(static_cast<OCapi11*>(PVOIDFROMMP(mp1)));
        return 1;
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
        stopFlag = TRUE;
        close();
        return TRUE;
    case ResourceIds::CMD_OPTIONS:
        new CfgDlg(&host);
        return TRUE;
    case ResourceIds::CMD_LOGFILE:
        new LogDlg(&host, logFile().getText());
        return TRUE;
    case ResourceIds::CMD_LAST_CALLS:
        lastCalls->show();
        return TRUE;
    default:
        return FALSE;
    }
}
