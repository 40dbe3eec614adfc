/*
 * Holds which line driver is chosen together with its values, and turns them into profile keys,
 * KEY=VALUE lines for the driver and the name of the module to load. SIP account 1 lives in
 * members of its own, with host and port also used for the call monitor; the accounts from 2 on
 * lie in furtherSip at their number minus 2 and go through the ACCOUNT_KEYS table. write stores
 * the values of every kind whichever is chosen, while driverSettings gives SIP lines for SIP
 * alone. Neither calls sipProblem, so a caller who wants the values checked has to ask for it.
 */
#include "settings/LineChoice.h"

#include "lib/base/OString.h"
#include "lib/profile/OProfile.h"
#include "platform/dos/OsTypes.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Indexed by Kind, so the order must be that of the enum. The words are also what DRIVER holds in
// the settings: a changed word would no longer match settings already written.
constexpr const char* KEYWORDS[] = {"simulated", "capi20", "router", "module", "sip"};

bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string text(OProfile& profile, const char* key) {
    OString value;
    if (!profile.queryText(LineChoice::APP, key, value) || !value.getText()) {
        return {};
    }
    return value.getText();
}

// A value within one KEY=VALUE line: no line end may split it.
bool isOneLine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

std::string msnKey(int slot) {
    return "MSN" + std::to_string(slot);
}

// A further account's keys, after "SIP<n>_" in the settings and
// "RINGTRAK_SIP<n>_" for the driver (which names the host REGISTRAR and
// takes the port within it).
struct AccountKey {
    const char* key;
    // A pointer to the member, so that one table serves reading, writing and the driver's lines,
    // as account.*k.field.
    std::string LineChoice::SipAccount::*field;
};
// read, write and driverSettings walk this table for the further accounts; a field without a row
// here is neither kept nor passed on.
constexpr AccountKey ACCOUNT_KEYS[] = {
    {"HOST", &LineChoice::SipAccount::host},
    {"PORT", &LineChoice::SipAccount::port},
    {"USER", &LineChoice::SipAccount::user},
    {"PASSWORD", &LineChoice::SipAccount::password},
    {"TRANSPORT", &LineChoice::SipAccount::transport},
    {"AUTH_USER", &LineChoice::SipAccount::authUser},
    {"DOMAIN", &LineChoice::SipAccount::domain},
    {"LOCAL_PORT", &LineChoice::SipAccount::localPort},
    {"SLOT", &LineChoice::SipAccount::slot},
    {"PEERS", &LineChoice::SipAccount::peers},
    {"CAFILE", &LineChoice::SipAccount::caFile},
};

// Account 2 and HOST give SIP2_HOST.
std::string accountKey(int number, const char* key) {
    return "SIP" + std::to_string(number) + "_" + key;
}

bool isPort(const std::string& v) {
    // The length and digit tests come first, so stol sees one to five digits and cannot throw. 0
    // and 65536 are refused, 00080 is taken.
    return !v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos &&
           std::stol(v) >= 1 && std::stol(v) <= 65535;
}

} // namespace

std::string LineChoice::loadFailure(const std::string& module, long errorCode,
                                    const std::string& text) {
    std::string why;
    switch (errorCode) {
    case long(ERROR_MOD_NOT_FOUND):
        why = "no such file";
        break;
    case long(ERROR_BAD_EXE_FORMAT):
        why = "the system cannot load it (not a module, or a library it needs is missing)";
        break;
    case long(ERROR_PROC_NOT_FOUND):
        why = "it is no CAPI driver module (an entry point is missing)";
        break;
    default:
        // The caller's text is used only for codes other than the three above.
        why = text;
        break;
    }
    return "ERROR: cannot load " + module + ": " + why;
}

const char* LineChoice::keyword(Kind kind) {
    return KEYWORDS[kind];
}

LineChoice LineChoice::read(OProfile& profile) {
    LineChoice choice;
    const std::string driver = text(profile, "DRIVER");
    // The match is exact. A missing or unknown word matches none and leaves the kind a new
    // LineChoice starts with.
    for (int k = SIMULATED; k <= SIP; ++k) {
        if (driver == KEYWORDS[k]) {
            choice.kind = static_cast<Kind>(k);
        }
    }
    choice.host = text(profile, "HOST");
    // Unlike the other values, a missing port keeps the one already in choice instead of becoming
    // empty.
    if (std::string port = text(profile, "PORT"); !port.empty()) {
        choice.port = port;
    }
    choice.controller = text(profile, "CONTROLLER");
    choice.modulePath = text(profile, "MODULE");
    choice.sipUser = text(profile, "SIP_USER");
    choice.sipPassword = text(profile, "SIP_PASSWORD");
    choice.sipTransport = text(profile, "SIP_TRANSPORT");
    choice.sipAuthUser = text(profile, "SIP_AUTH_USER");
    choice.sipDomain = text(profile, "SIP_DOMAIN");
    choice.sipLocalPort = text(profile, "SIP_LOCAL_PORT");
    choice.sipSlot = text(profile, "SIP_SLOT");
    choice.sipPeers = text(profile, "SIP_PEERS");
    choice.sipCaFile = text(profile, "SIP_CAFILE");
    for (int i = 0; i < MSN_COUNT; ++i) {
        choice.msn[i] = text(profile, msnKey(i).c_str());
    }
    for (int n = 2; n <= SIP_ACCOUNTS; ++n) {
        SipAccount account;
        for (const AccountKey& k : ACCOUNT_KEYS) {
            account.*k.field = text(profile, accountKey(n, k.key).c_str());
        }
        // Keys that do not add up to an account are dropped here, and the next write then deletes
        // them.
        if (account.isSet()) {
            choice.furtherSip[n - 2] = account;
        }
    }
    return choice;
}

LineChoice::SipAccount LineChoice::sipAccount(int number) const {
    // Any number outside the further accounts, not just 1, means the first account; setSipAccount
    // does the same.
    if (number >= 2 && number <= SIP_ACCOUNTS) {
        return furtherSip[number - 2];
    }
    // Matched by position: the values must stand in the order of SipAccount's fields. They are all
    // strings, so two swapped ones would still compile.
    return {host,      port,         sipUser, sipPassword, sipTransport, sipAuthUser,
            sipDomain, sipLocalPort, sipSlot, sipPeers,    sipCaFile};
}

void LineChoice::setSipAccount(int number, const SipAccount& account) {
    if (number >= 2 && number <= SIP_ACCOUNTS) {
        furtherSip[number - 2] = account;
        return;
    }
    host = account.host;
    // The first account's port is never left empty: driverSettings reads DEFAULT_PORT as a port
    // the user has not changed. A further account keeps its empty port.
    port = account.port.empty() ? DEFAULT_PORT : account.port;
    sipUser = account.user;
    sipPassword = account.password;
    sipTransport = account.transport;
    sipAuthUser = account.authUser;
    sipDomain = account.domain;
    sipLocalPort = account.localPort;
    sipSlot = account.slot;
    sipPeers = account.peers;
    sipCaFile = account.caFile;
}

bool LineChoice::write(OProfile& profile) const {
    // An empty value deletes its key, so a field the user has cleared does not come back at the
    // next read.
    auto put = [&profile](const char* key, const std::string& value) {
        if (value.empty()) {
            // Deleting what is not there is no failure.
            (void)profile.deleteKey(APP, key);
            return true;
        }
        return profile.writeData(APP, key, value.data(), static_cast<ULONG>(value.size())) != 0;
    };
    bool ok = put("DRIVER", keyword(kind));
    // put stands before && ok so that it runs even after an earlier failure; the other way round,
    // the first failure would skip all the keys that follow.
    ok = put("HOST", host) && ok;
    ok = put("PORT", port) && ok;
    ok = put("CONTROLLER", controller) && ok;
    ok = put("MODULE", modulePath) && ok;
    ok = put("SIP_USER", sipUser) && ok;
    ok = put("SIP_PASSWORD", sipPassword) && ok;
    ok = put("SIP_TRANSPORT", sipTransport) && ok;
    ok = put("SIP_AUTH_USER", sipAuthUser) && ok;
    ok = put("SIP_DOMAIN", sipDomain) && ok;
    ok = put("SIP_LOCAL_PORT", sipLocalPort) && ok;
    ok = put("SIP_SLOT", sipSlot) && ok;
    ok = put("SIP_PEERS", sipPeers) && ok;
    ok = put("SIP_CAFILE", sipCaFile) && ok;
    for (int i = 0; i < MSN_COUNT; ++i) {
        ok = put(msnKey(i).c_str(), msn[i]) && ok;
    }
    for (int n = 2; n <= SIP_ACCOUNTS; ++n) {
        // What is no account leaves no keys behind.
        const SipAccount& account = furtherSip[n - 2];
        const bool set = account.isSet();
        for (const AccountKey& k : ACCOUNT_KEYS) {
            // For an account that is not set, each value is passed as empty, which makes put
            // delete the key.
            ok = put(accountKey(n, k.key).c_str(), set ? account.*k.field : std::string()) && ok;
        }
    }
    return ok;
}

std::string LineChoice::driverSettings() const {
    std::string out;
    // A value with a line end is left out whole, as its second part would read as a setting of its
    // own. Empty values give no line at all.
    auto add = [&out](const char* key, const std::string& value) {
        if (!value.empty() && isOneLine(value)) {
            out += key;
            out += '=';
            out += value;
            out += '\n';
        }
    };
    add("RINGTRAK_CALLMONITOR_HOST", host);
    add("RINGTRAK_CALLMONITOR_PORT", port);
    add("RINGTRAK_CAPI20_CONTROLLER", controller);
    if (kind == SIP) {
        // The Port field counts once changed from the router's; a port
        // written after the host wins.
        const bool ownPort =
            !port.empty() && port != DEFAULT_PORT && host.find(':') == std::string::npos;
        // Host h with port 5070 gives h:5070; with DEFAULT_PORT, or when the host is already
        // h:5080, the host goes out as it is.
        add("RINGTRAK_SIP_REGISTRAR", ownPort ? host + ":" + port : host);
        add("RINGTRAK_SIP_USER", sipUser);
        add("RINGTRAK_SIP_PASSWORD", sipPassword);
        add("RINGTRAK_SIP_TRANSPORT", sipTransport);
        add("RINGTRAK_SIP_AUTH_USER", sipAuthUser);
        add("RINGTRAK_SIP_DOMAIN", sipDomain);
        add("RINGTRAK_SIP_LOCAL_PORT", sipLocalPort);
        add("RINGTRAK_SIP_SLOT", sipSlot);
        add("RINGTRAK_SIP_PEERS", sipPeers);
        add("RINGTRAK_SIP_CAFILE", sipCaFile);
        for (int n = 2; n <= SIP_ACCOUNTS; ++n) {
            const SipAccount& account = furtherSip[n - 2];
            if (!account.isSet()) {
                continue;
            }
            const std::string prefix = "RINGTRAK_SIP" + std::to_string(n) + "_";
            // Any port counts here, with no comparison to DEFAULT_PORT, because that default is
            // not filled in for further accounts.
            const bool ownPort =
                !account.port.empty() && account.host.find(':') == std::string::npos;
            add((prefix + "REGISTRAR").c_str(),
                ownPort ? account.host + ":" + account.port : account.host);
            for (const AccountKey& k : ACCOUNT_KEYS) {
                // Host and port have already gone out together as REGISTRAR; the other fields keep
                // the names from the table.
                if (k.field != &SipAccount::host && k.field != &SipAccount::port) {
                    add((prefix + k.key).c_str(), account.*k.field);
                }
            }
        }
    }
    std::string map;
    for (int i = 0; i < MSN_COUNT; ++i) {
        // A number with a comma or '=' would read as two entries.
        if (!msn[i].empty() && msn[i].find_first_of(",=") == std::string::npos) {
            // The slot number is written with each entry, so gaps do no harm: 111 in slot 0 and
            // 222 in slot 2 give 0=111,2=222. With no usable number the map stays empty and add
            // writes no line.
            map += (map.empty() ? "" : ",") + std::to_string(i) + "=" + msn[i];
        }
    }
    add("RINGTRAK_MSN_MAP", map);
    return out;
}

// Returns the first problem of the lowest-numbered account that has one; number is set only then
// and is otherwise left as it was.
std::string LineChoice::sipProblem(int* number) const {
    for (int n = 1; n <= SIP_ACCOUNTS; ++n) {
        const SipAccount a = sipAccount(n);
        // Further accounts that are not set are passed over, but account 1 is checked in any case.
        // Its port and a missing registrar are not looked at, as those two tests apply from
        // account 2 on.
        if (n > 1 && !a.isSet()) {
            continue;
        }
        std::string problem;
        if (!a.transport.empty() && a.transport != "udp" && a.transport != "tcp" &&
            a.transport != "tls") {
            problem = "the transport must be UDP, TCP or TLS.";
        } else if (n > 1 && !a.port.empty() && !isPort(a.port)) {
            problem = "the port must be 1 to 65535, or empty for the usual one.";
        } else if (!a.localPort.empty() && !isPort(a.localPort)) {
            problem = "the local port must be 1 to 65535, or empty for any free one.";
        } else if (!a.slot.empty() && (a.slot.size() != 1 || a.slot[0] < '0' || a.slot[0] > '9')) {
            problem = "the slot must be one digit, or empty for the called number.";
        } else if (n > 1 && a.host.empty()) {
            problem = "the registrar is missing.";
        }
        if (!problem.empty()) {
            if (number) {
                *number = n;
            }
            return "SIP account " + std::to_string(n) + ": " + problem;
        }
    }
    return {};
}

std::string LineChoice::moduleName(const std::string& programPath, const char* libPath) const {
    std::string_view dirs = libPath ? libPath : "";
    // The folders are tried from left to right, and the first one with a CAPI.so wins over the
    // chosen kind. The bare name is returned, not the path found. Empty entries are skipped, and a
    // null libPath means no folders.
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        // Without a further colon this was the last folder, and the empty view ends the loop.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.empty() && isFile(dir + "/CAPI.so")) {
            return "CAPI";
        }
    }
    switch (kind) {
    case SIMULATED:
        return "CAPI";
    case MODULE:
        // Taken as the user gave it, with no look at whether the file exists.
        return modulePath;
    case CAPI20:
    case ROUTER:
    case SIP:
        break;
    }
    const std::string folder = kind == CAPI20 ? "capi20" : kind == SIP ? "sip" : "callmonitor";
    // For /usr/bin/ringtrak and SIP the two candidates are /usr/bin/drivers/sip/CAPI.so and
    // /usr/lib/ringtrak/drivers/sip/CAPI.so.
    const std::string programDir = folderOf(programPath);
    const std::string beside = programDir + "/drivers/" + folder + "/CAPI.so";
    // bin/ringtrak → lib/ringtrak/drivers/...
    const std::string installed =
        folderOf(programDir) + "/lib/ringtrak/drivers/" + folder + "/CAPI.so";
    // The driver beside the program wins when both exist. When neither does, its name is returned
    // all the same, so the caller always gets a path to try.
    return isFile(beside) || !isFile(installed) ? beside : installed;
}
