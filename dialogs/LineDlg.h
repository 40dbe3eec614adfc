#pragma once
// "Line": which line the program listens on (the simulated line, ISDN
// through CAPI 2.0, a router's call monitor, or another driver module), its
// settings, and the user's numbers for the EAZ/MSN slots 0 to 9.
//
// A SIP account's fields: user, password (never shown), login (the
// authentication user), domain, transport, local port, slot (empty: by the
// called number), peers and the CA file of a TLS registrar. The fields show
// one account at a time, 1 to 9: Previous and Next change which (the Router
// or registrar and Port fields with them), Remove empties the one shown.
// Accounts keep their numbers: removing the second leaves the third the third.
//
// OK stores the choice (see LineChoice) and has the main window start the
// line anew; a SIP field that could not work is named instead. Test tries the router with what the
// fields say: it loads the router's driver module once more, registers with it and shows the first
// state it reports, without touching the line in use.
//
// Modeless; created with new on the main thread, deletes itself when it
// closes.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OEntryField.h"
#include "settings/LineChoice.h"

#include <memory>
#include <string>

class OCapi11;
class OTimer;

class LineDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG HOST_LIMIT = 255;
    static constexpr ULONG PORT_LIMIT = 5;
    static constexpr ULONG CONTROLLER_LIMIT = 3;
    static constexpr ULONG MODULE_LIMIT = 1024;
    static constexpr ULONG MSN_LIMIT = 32;
    static constexpr ULONG SLOT_LIMIT = 1;
    static constexpr ULONG PEERS_LIMIT = 1024;
    // How long Test waits for the router line to say how it is.
    static constexpr ULONG TEST_TICK_MS = 100;
    static constexpr ULONG TEST_TICKS = 150;

    // programPath: the program file's full name, where the drivers are found.
    LineDlg(DialogHost* mainWindow, const char* programPath);
    ~LineDlg() override;

    const char* className() const override { return "LineDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Stores what the dialog shows and restarts the line, as OK does.
    void apply();
    // What the fields say.
    LineChoice shown();

private:
    void show(const LineChoice& choice);
    // The SIP fields of the account shown, and the account to show there.
    LineChoice::SipAccount shownAccount();
    void showAccount(int number);
    void startTest();
    void pollTest();
    void endTest(const std::string& found);
    void close();

    DialogHost* mainWindow;
    std::string programPath;
    OEntryField hostField;
    OEntryField portField;
    OEntryField controllerField;
    OEntryField moduleField;
    OEntryField sipUserField;
    OEntryField sipPasswordField;
    OEntryField sipAuthUserField;
    OEntryField sipDomainField;
    OEntryField sipLocalPortField;
    OEntryField sipSlotField;
    OEntryField sipPeersField;
    OEntryField sipCaFileField;
    std::unique_ptr<OEntryField> msnFields[LineChoice::MSN_COUNT];
    std::unique_ptr<OCapi11> probe;
    std::unique_ptr<OTimer> timer;
    ULONG ticks = 0;
    // Every SIP account as last left in the fields; `account` is the one
    // the fields show now.
    LineChoice accounts;
    int account = 1;
};
