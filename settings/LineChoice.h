#pragma once
// The line the user chose in the Line dialog, as the settings keep it: the
// [LINE] section, in words a person can read and edit (DRIVER=router,
// HOST=192.168.178.1, PORT=1012, CONTROLLER=1, MODULE=/path/CAPI.so,
// MSN0..MSN9=the number shown as EAZ/MSN 0..9, and for a SIP account
// DRIVER=sip, HOST=its registrar, SIP_USER=, SIP_PASSWORD=, SIP_TRANSPORT=,
// SIP_AUTH_USER=, SIP_DOMAIN=, SIP_LOCAL_PORT=, SIP_SLOT=, SIP_PEERS= and
// SIP_CAFILE=). Further SIP accounts, 2 to 9, keep the same keys with their
// number after SIP and a registrar of their own: SIP2_HOST=, SIP2_PORT=,
// SIP2_USER=, ... An account with neither registrar nor user is none, and
// its keys are removed.
//
// The program hands the line's settings to the driver module through
// API_MANUFACTURER (see capi/CapiDriver.h); what the environment or the
// module's own ringtrak-line.conf sets wins there.
//
// A plain value: read on any thread from a profile, written on the main
// thread by the dialog.

#include "settings/Sections.h"
#include <string>

class OProfile;

class LineChoice {
public:
    enum Kind { SIMULATED, CAPI20, ROUTER, MODULE, SIP };
    static constexpr int MSN_COUNT = 10;
    static constexpr const char* APP = Sections::LINE;
    static constexpr const char* DEFAULT_PORT = "1012";
    static constexpr int SIP_ACCOUNTS = 9;

    // One SIP account's fields, as the dialog shows them. The first
    // account's host and port are the line's own (HOST, PORT).
    struct SipAccount {
        std::string host;
        // Empty: the transport's default (for the first account, the
        // router's 1012 stands for that too).
        std::string port;
        std::string user;
        std::string password;
        std::string transport;
        std::string authUser;
        std::string domain;
        std::string localPort;
        std::string slot;
        std::string peers;
        std::string caFile;
        // Neither registrar nor user: no account.
        bool isSet() const { return !host.empty() || !user.empty(); }
    };

    // What the settings hold; a missing or unknown DRIVER is the simulated line.
    static LineChoice read(OProfile& profile);
    // Replaces the stored choice; FALSE when the settings could not be written.
    bool write(OProfile& profile) const;

    // KEY=VALUE lines for the driver, one a line; only what is set.
    std::string driverSettings() const;
    // The module to load: "CAPI", searched as always (LIBPATH, then beside
    // the program), for the simulated line and whenever a CAPI.so stands in
    // a directory of `libPath` (set by hand, it wins); else the chosen
    // module's full name, beside the program or in the installed program's
    // lib/ringtrak. `programPath` is the program file's full name.
    std::string moduleName(const std::string& programPath, const char* libPath) const;
    // "ERROR: cannot load <module>: <why>", the why in a user's words, from
    // the error code and text of the exception that loading it raised.
    static std::string loadFailure(const std::string& module, long errorCode,
                                   const std::string& text);
    // The keyword of a kind as the settings store it.
    static const char* keyword(Kind kind);

    Kind kind = SIMULATED;
    std::string host;
    std::string port = DEFAULT_PORT;
    // "0" or empty: every controller.
    std::string controller;
    std::string modulePath;
    // The SIP account's; its registrar is `host`, optionally with ":port".
    std::string sipUser;
    std::string sipPassword;
    // "udp", "tcp" or "tls"; empty: udp.
    std::string sipTransport;
    std::string sipAuthUser;
    std::string sipDomain;
    std::string sipLocalPort;
    // A digit 0 to 9, or empty: the called number picks the slot.
    std::string sipSlot;
    // Further hosts whose calls are taken, separated by commas.
    std::string sipPeers;
    // Certificate authorities of a TLS registrar (a PEM file).
    std::string sipCaFile;
    // What is wrong with the SIP fields in words, naming the account, or
    // empty; `account`, when given, gets the account's number.
    std::string sipProblem(int* account = nullptr) const;
    std::string msn[MSN_COUNT];

    // Account 1 to SIP_ACCOUNTS; the first is the fields above.
    SipAccount sipAccount(int number) const;
    void setSipAccount(int number, const SipAccount& account);
    // Accounts 2 to SIP_ACCOUNTS, in order.
    SipAccount furtherSip[SIP_ACCOUNTS - 1];
};
