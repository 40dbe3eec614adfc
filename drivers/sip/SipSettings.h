// The SIP accounts a line registers, from the line's settings (environment,
// ringtrak-line.conf, the program's Line dialog).
//
// The first account's keys are RINGTRAK_SIP_REGISTRAR, _TRANSPORT, _USER,
// _AUTH_USER, _PASSWORD, _DOMAIN, _DISPLAY_NAME, _LOCAL_PORT, _SLOT and
// _PEERS, and _CAFILE for TLS; a further account repeats them with its number, 2 to 9, after
// "SIP": RINGTRAK_SIP2_REGISTRAR, RINGTRAK_SIP2_USER, ... RINGTRAK_MSN_MAP,
// RINGTRAK_SIP_KEEPALIVE (seconds between keep-alives) and
// RINGTRAK_SIP_EXPIRES (seconds a registration is asked for) count for all.
#ifndef RINGTRAK_DRIVERS_SIP_SETTINGS_H
#define RINGTRAK_DRIVERS_SIP_SETTINGS_H

#include "drivers/common/LineSettings.h"
#include "drivers/common/MsnMap.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge::sip {

constexpr int MaxAccounts = 9;

enum class Transport { Udp, Tcp, Tls };

struct SipAccount {
    // Host name or address of the registrar, without the port.
    std::string registrar;
    // 0: 5060, or 5061 for TLS.
    uint16_t port = 0;
    Transport transport = Transport::Udp;
    std::string user;
    std::string authUser;
    // Never printed, never put in a line state.
    std::string password;
    std::string domain;
    std::string displayName;
    // 0: any free port.
    uint16_t localPort = 0;
    // The EAZ digit every call rings, or none: the called number is mapped.
    std::optional<char> slot;
    // Further hosts or addresses whose INVITEs are taken.
    std::vector<std::string> peers;
    // PEM file of the authorities a TLS registrar's certificate must come
    // from; empty: the system's.
    std::string caFile;
    MsnMap msnMap;
    std::chrono::milliseconds reconnectMax{30000};
    std::chrono::seconds keepAlive{10};
    std::chrono::seconds expires{600};
    // Why the account cannot be used, in words; empty when it can.
    std::string problem;

    // "SIP <user>@<domain>", the line's name in its state.
    [[nodiscard]] std::string name() const;
};

// The accounts set up in the settings, the first always (it may say that it
// is not set up); a further one only where its registrar or user is set.
// Faults in the settings are said on standard error.
[[nodiscard]] std::vector<SipAccount> accountsFrom(const LineSettings& settings);

} // namespace bridge::sip

#endif
