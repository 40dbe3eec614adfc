/*
 * Lets the user choose the kind of telephone line and its settings, and try them before storing
 * them. A single set of SIP fields serves several accounts: accounts holds the working copy of the
 * whole choice, account is the number of the one in the fields, and showAccount moves values
 * between the two. OK and the test both take their input from shown(), which lays the fields over
 * that copy. OK writes the result to the profile and then tells the main window. The test runs a
 * separate CAPI connection, probe, which a timer polls until the line reports a state or the ticks
 * run out.
 */
#include "dialogs/LineDlg.h"

#include "capi/CapiLineState.h"
#include "capi/OCapi11.h"
#include "lib/base/OException.h"
#include "lib/base/OString.h"
#include "lib/pm/OTimer.h"
#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

using namespace ResourceIds;

namespace {

constexpr ULONG TIMER_ID = 1;

// In the order of LineChoice::Kind.
constexpr const char* KIND_NAMES[] = {"Simulated line", "ISDN (CAPI 2.0)", "Router call monitor",
                                      "Other driver module", "SIP account"};

// The transport buttons, in the order of their keywords.
constexpr ULONG TRANSPORT_BUTTONS[] = {LINE_SIP_UDP, LINE_SIP_TCP, LINE_SIP_TLS};
// Paired by index with TRANSPORT_BUTTONS: the loops below run to the size of this array and index
// the other with the same i, so both must grow together.
constexpr const char* TRANSPORTS[] = {"udp", "tcp", "tls"};

// A failed read and a null text both come back as an empty string, so callers cannot tell them
// from an empty field.
std::string fieldText(OEntryField& field) {
    OString text;
    return field.getText(text) && text.getText() ? text.getText() : "";
}

} // namespace

// The controls exist once load() has returned, so the fields are attached after it and filled
// last. Without a main window or a profile the dialog starts from a default LineChoice.
LineDlg::LineDlg(DialogHost* mainWindow, const char* programPath)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_LINE), mainWindow(mainWindow),
      programPath(programPath ? programPath : ""),
      hostField(LINE_HOST, *this, ES_MARGIN | ES_AUTOSCROLL, HOST_LIMIT),
      portField(LINE_PORT, *this, ES_MARGIN, PORT_LIMIT),
      controllerField(LINE_CONTROLLER, *this, ES_MARGIN, CONTROLLER_LIMIT),
      moduleField(LINE_MODULE, *this, ES_MARGIN | ES_AUTOSCROLL, MODULE_LIMIT),
      sipUserField(LINE_SIP_USER, *this, ES_MARGIN | ES_AUTOSCROLL, HOST_LIMIT),
      sipPasswordField(LINE_SIP_PASSWORD, *this, ES_MARGIN | ES_AUTOSCROLL | ES_UNREADABLE,
                       HOST_LIMIT),
      sipAuthUserField(LINE_SIP_AUTH_USER, *this, ES_MARGIN | ES_AUTOSCROLL, HOST_LIMIT),
      sipDomainField(LINE_SIP_DOMAIN, *this, ES_MARGIN | ES_AUTOSCROLL, HOST_LIMIT),
      sipLocalPortField(LINE_SIP_LOCAL_PORT, *this, ES_MARGIN, PORT_LIMIT),
      sipSlotField(LINE_SIP_SLOT, *this, ES_MARGIN, SLOT_LIMIT),
      sipPeersField(LINE_SIP_PEERS, *this, ES_MARGIN | ES_AUTOSCROLL, PEERS_LIMIT),
      sipCaFileField(LINE_SIP_CAFILE, *this, ES_MARGIN | ES_AUTOSCROLL, MODULE_LIMIT) {
    load();
    center(0);
    hostField.attach(hwnd);
    portField.attach(hwnd);
    controllerField.attach(hwnd);
    moduleField.attach(hwnd);
    sipUserField.attach(hwnd);
    sipPasswordField.attach(hwnd);
    for (OEntryField* f : {&sipAuthUserField, &sipDomainField, &sipLocalPortField, &sipSlotField,
                           &sipPeersField, &sipCaFileField}) {
        f->attach(hwnd);
    }
    // The ids are counted up from LINE_MSN_0, so the resource ids of these fields must be
    // consecutive.
    for (int i = 0; i < LineChoice::MSN_COUNT; ++i) {
        msnFields[i] = std::make_unique<OEntryField>(LINE_MSN_0 + i, *this, ES_MARGIN, MSN_LIMIT);
        msnFields[i]->attach(hwnd);
    }
    // Appending keeps the order of KIND_NAMES, which makes a list index equal to its
    // LineChoice::Kind value; show() and shown() convert between them without a table.
    for (const char* name : KIND_NAMES) {
        WinSendDlgItemMsg(hwnd, LINE_KIND, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(name));
    }
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    show(settings ? LineChoice::read(*settings) : LineChoice());
    // Qualified because the dialog's own show() fills the fields and does not bring up the window.
    SelfOwnedDialog::show();
}

// A dialog closed in the middle of a test still has its probe: the timer goes first, then the
// registration, then the connection. A zero applId means there is no registration to give back.
LineDlg::~LineDlg() {
    timer.reset();
    if (probe) {
        if (probe->applId) {
            probe->release();
        }
        probe.reset();
    }
}

void LineDlg::show(const LineChoice& choice) {
    WinSendDlgItemMsg(hwnd, LINE_KIND, LM_SELECTITEM, MPFROMSHORT(choice.kind), MPFROMSHORT(TRUE));
    controllerField.setText(choice.controller.c_str());
    moduleField.setText(choice.modulePath.c_str());
    for (int i = 0; i < LineChoice::MSN_COUNT; ++i) {
        msnFields[i]->setText(choice.msn[i].c_str());
    }
    accounts = choice;
    // Zero means that no account is in the fields yet. Otherwise showAccount would store the old
    // field contents over the first account just copied.
    account = 0;
    showAccount(1);
}

LineChoice::SipAccount LineDlg::shownAccount() {
    LineChoice::SipAccount a;
    a.host = fieldText(hostField);
    a.port = fieldText(portField);
    a.user = fieldText(sipUserField);
    a.password = fieldText(sipPasswordField);
    a.authUser = fieldText(sipAuthUserField);
    a.domain = fieldText(sipDomainField);
    a.localPort = fieldText(sipLocalPortField);
    a.slot = fieldText(sipSlotField);
    a.peers = fieldText(sipPeersField);
    a.caFile = fieldText(sipCaFileField);
    // With no button checked the transport stays empty, which also means UDP. A stored "udp"
    // therefore reads back as an empty string.
    for (size_t i = 0; i < std::size(TRANSPORTS); ++i) {
        if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, TRANSPORT_BUTTONS[i], BM_QUERYCHECK, 0, 0))) {
            // UDP is the default: stored only when another is chosen.
            a.transport = i == 0 ? "" : TRANSPORTS[i];
        }
    }
    return a;
}

// Stores the fields into the account being left before loading the next, so edits survive paging:
// going from 1 to 2 saves the fields as account 1, then shows 2. Numbers out of range are ignored,
// which lets the buttons pass account - 1 and account + 1 unchecked.
void LineDlg::showAccount(int number) {
    if (number < 1 || number > LineChoice::SIP_ACCOUNTS) {
        return;
    }
    if (account != 0) {
        accounts.setSipAccount(account, shownAccount());
    }
    account = number;
    const LineChoice::SipAccount a = accounts.sipAccount(number);
    hostField.setText(a.host.c_str());
    portField.setText(a.port.c_str());
    sipUserField.setText(a.user.c_str());
    sipPasswordField.setText(a.password.c_str());
    sipAuthUserField.setText(a.authUser.c_str());
    sipDomainField.setText(a.domain.c_str());
    sipLocalPortField.setText(a.localPort.c_str());
    sipSlotField.setText(a.slot.c_str());
    sipPeersField.setText(a.peers.c_str());
    sipCaFileField.setText(a.caFile.c_str());
    // An unknown transport shows as UDP, the driver's default.
    size_t transport = 0;
    for (size_t i = 0; i < std::size(TRANSPORTS); ++i) {
        if (a.transport == TRANSPORTS[i]) {
            transport = i;
        }
    }
    for (size_t i = 0; i < std::size(TRANSPORTS); ++i) {
        WinSendDlgItemMsg(hwnd, TRANSPORT_BUTTONS[i], BM_SETCHECK,
                          MPFROMSHORT(i == transport ? 1 : 0), 0);
    }
    WinSetDlgItemText(hwnd, LINE_SIP_ACCOUNT, ("SIP account " + std::to_string(number)).c_str());
    WinEnableWindow(WinWindowFromID(hwnd, LINE_SIP_PREVIOUS), number > 1);
    WinEnableWindow(WinWindowFromID(hwnd, LINE_SIP_NEXT), number < LineChoice::SIP_ACCOUNTS);
}

// Starts from the working copy because the accounts not in the fields exist only there. The copy
// itself is left unchanged.
LineChoice LineDlg::shown() {
    LineChoice choice = accounts;
    const LONG selected = LONGFROMMR(
        WinSendDlgItemMsg(hwnd, LINE_KIND, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    // With nothing selected the list answers LIT_NONE, which lies outside this range, and the kind
    // stays as it was loaded.
    if (selected >= LineChoice::SIMULATED && selected <= LineChoice::SIP) {
        choice.kind = static_cast<LineChoice::Kind>(selected);
    }
    choice.setSipAccount(account, shownAccount());
    choice.controller = fieldText(controllerField);
    choice.modulePath = fieldText(moduleField);
    for (int i = 0; i < LineChoice::MSN_COUNT; ++i) {
        choice.msn[i] = fieldText(*msnFields[i]);
    }
    return choice;
}

// The settings are written before lineChanged() so that the main window finds the new ones in the
// profile.
void LineDlg::apply() {
    if (OProfile* settings = mainWindow ? mainWindow->profile() : nullptr) {
        // A settings file that cannot be written still gets the line started
        // with what it holds; nothing better can be done here.
        (void)shown().write(*settings);
    }
    if (mainWindow) {
        mainWindow->lineChanged();
    }
}

// Only starts the test; the answer is collected by pollTest on timer messages, so the dialog stays
// usable meanwhile. A second press during a test does nothing.
void LineDlg::startTest() {
    if (probe) {
        return;
    }
    // A SIP account is tried as itself; anything else as the router.
    LineChoice choice = shown();
    if (choice.kind != LineChoice::SIP) {
        choice.kind = LineChoice::ROUTER;
    }
    if (choice.host.empty()) {
        endTest("Test: no router (host) is set.");
        return;
    }
    // The router's module itself, whatever LIBPATH holds.
    const std::string module = choice.moduleName(programPath, nullptr);
    try {
        probe = std::make_unique<OCapi11>(module.c_str());
        (void)probe->handOverSettings(choice.driverSettings().c_str());
        probe->registerApplication();
    } catch (OException& e) {
        // Loading or registering failed, so the probe is dropped here and endTest is left with
        // just the reason to show.
        probe.reset();
        endTest(
            LineChoice::loadFailure(module, e.errorCode, e.text.getText() ? e.text.getText() : ""));
        return;
    }
    WinSetDlgItemText(hwnd, LINE_FOUND, "Testing...");
    ticks = 0;
    timer = std::make_unique<OTimer>(*this, TIMER_ID, TEST_TICK_MS);
    timer->start();
}

// Empties the message queue on each tick. A tick still waiting in the queue when the test ended
// finds no probe and returns.
void LineDlg::pollTest() {
    if (!probe) {
        return;
    }
    for (;;) {
        void* message = nullptr;
        const ULONG rc = probe->getMessage(&message);
        // A lost message is no reason to stop: those behind it may still carry the state.
        if (rc == CAPI_MESSAGE_LOST) {
            continue;
        }
        if (rc != CAPI_FETCHED) {
            break;
        }
        CapiLineState state(message);
        // NONE and CONNECTING do not settle the test, so reading goes on. Any other state ends it,
        // and the return is needed because endTest has destroyed the probe that the loop reads
        // from.
        if (state.state != CapiLineState::NONE && state.state != CapiLineState::CONNECTING) {
            const OString text = state.describe();
            endTest(std::string("Found: ") + (text.getText() ? text.getText() : ""));
            return;
        }
    }
    // Counts ticks, not messages: the test gives up after about TEST_TICKS times TEST_TICK_MS
    // milliseconds without a settled state.
    if (++ticks >= TEST_TICKS) {
        endTest("Test: the router line did not say how it is.");
    }
}

// Also called when no test is running, as for a missing host; then it just writes the text.
void LineDlg::endTest(const std::string& found) {
    timer.reset();
    if (probe) {
        if (probe->applId) {
            probe->release();
        }
        probe.reset();
    }
    WinSetDlgItemText(hwnd, LINE_FOUND, found.c_str());
}

void LineDlg::close() {
    hide();
    WinSendMsg(hwnd, WM_CLOSE, 0, 0);
}

MRESULT LineDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BTN_OK:
            // Only a SIP line has its accounts checked. On a problem the dialog stays open and
            // nothing is written; showAccount first saves the fields, so no edit is lost.
            if (const LineChoice choice = shown(); choice.kind == LineChoice::SIP) {
                int number = 1;
                if (const std::string problem = choice.sipProblem(&number); !problem.empty()) {
                    // Shown with the account it is about.
                    showAccount(number);
                    WinSetDlgItemText(hwnd, LINE_FOUND, problem.c_str());
                    return 1;
                }
            }
            hide();
            apply();
            // Closing ends the life of this self-owned object, so no member may be used after this
            // call.
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        case BTN_CANCEL:
            close();
            return 1;
        case LINE_TEST:
            startTest();
            return 1;
        case LINE_SIP_PREVIOUS:
            showAccount(account - 1);
            return 1;
        case LINE_SIP_NEXT:
            showAccount(account + 1);
            return 1;
        // Clears the account in the working copy only; the profile keeps it until OK, and Cancel
        // leaves it there.
        case LINE_SIP_REMOVE: {
            LineChoice::SipAccount none;
            if (account == 1) {
                // The first account's port is the router's too.
                none.port = fieldText(portField);
            }
            accounts.setSipAccount(account, none);
            const int number = account;
            // Keeps showAccount from saving the fields, which still show the removed account, over
            // the cleared one. The number is kept aside because account is reset here.
            account = 0;
            showAccount(number);
            return 1;
        }
        case LINE_HELP:
            showHelpPanel(mainWindow, PANEL_LINE);
            return 1;
        default:
            return 1;
        }
    case WM_TIMER:
        pollTest();
        return 1;
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_LINE);
        return 1;
    // Nothing is attached at this point; the constructor does that after load() returns.
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
