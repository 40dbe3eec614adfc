/*
 * Turns the line's key and value settings into a list of SIP account records, going through the
 * account numbers in turn. Each value is read under the account's own prefix, trimmed except for
 * the password, and then checked or given a default. A fault in the registrar, transport, user or
 * domain leaves the account in the list with its reason in the problem field. A bad slot, peer or
 * MSN map entry is only reported on standard error and left out.
 */
#include "drivers/sip/SipSettings.h"

#include <cstdio>

namespace bridge::sip {

namespace {

// Strips spaces and tabs only; a string made of nothing else comes back empty, which callers treat
// as not set.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t'))
        ++start;
    return s.substr(start);
}

// "host", "host:port", "[v6]" or "[v6]:port"; false for a port that is not one.
bool splitHostPort(const std::string& text, std::string& host, uint16_t& port) {
    // Holds the port part with its leading colon, or stays empty when the text names no port.
    std::string rest;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
    } else if (const size_t colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // Exactly one colon separates host and port. With two or more, as in "fe80::1", the whole
        // text is taken as a bare IPv6 address without a port.
        host = text.substr(0, colon);
        rest = text.substr(colon);
    } else {
        host = text;
    }
    // Port 0 tells the caller that none was given. The host may already be written when a later
    // check returns false.
    port = 0;
    if (rest.empty())
        return !host.empty();
    rest.erase(0, 1);
    // "host:" is refused here, and at most five digits keep the value at 99999 or less, so the sum
    // below cannot overflow.
    if (rest.empty() || rest.size() > 5)
        return false;
    unsigned long value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return !host.empty();
}

// Blank items are dropped: "a, ,b" gives "a" and "b", and an empty text gives no items.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = trimmed(text.substr(start, comma - start));
        if (!item.empty())
            items.push_back(item);
        // Without a further comma this moves one past the size and ends the loop; after a trailing
        // comma it equals the size, where substr is still valid and yields an empty item.
        start = comma + 1;
    }
    return items;
}

void say(const std::string& text) {
    std::fprintf(stderr, "ringtrak SIP line: %s\n", text.c_str());
}

} // namespace

std::string SipAccount::name() const {
    if (user.empty())
        return "SIP";
    return "SIP " + user + "@" + domain;
}

std::vector<SipAccount> accountsFrom(const LineSettings& settings) {
    std::string rejected;
    const MsnMap msnMap = MsnMap::parse(settings.value("RINGTRAK_MSN_MAP").value_or(""), &rejected);
    if (!rejected.empty())
        say("RINGTRAK_MSN_MAP: ignored " + rejected);
    const auto keepAlive =
        std::chrono::seconds(settings.number("RINGTRAK_SIP_KEEPALIVE", 10, 1, 120));
    const auto expires =
        std::chrono::seconds(settings.number("RINGTRAK_SIP_EXPIRES", 600, 10, 86400));

    std::vector<SipAccount> accounts;
    for (int n = 1; n <= MaxAccounts; ++n) {
        const std::string prefix =
            n == 1 ? "RINGTRAK_SIP_" : "RINGTRAK_SIP" + std::to_string(n) + "_";
        const auto get = [&](const char* key) {
            return trimmed(settings.value((prefix + key).c_str()).value_or(""));
        };
        SipAccount a;
        const std::string registrar = get("REGISTRAR");
        a.user = get("USER");
        if (n > 1 && registrar.empty() && a.user.empty())
            continue;
        a.msnMap = msnMap;
        a.keepAlive = keepAlive;
        a.expires = expires;
        a.reconnectMax = settings.reconnectMax();
        // An unset registrar is not split, as the empty host would be reported as malformed
        // instead of missing.
        if (!registrar.empty() && !splitHostPort(registrar, a.registrar, a.port))
            a.problem = "the registrar " + registrar + " is not a host with an optional port";
        const std::string transport = get("TRANSPORT");
        if (transport.empty() || transport == "udp" || transport == "UDP")
            a.transport = Transport::Udp;
        else if (transport == "tcp" || transport == "TCP")
            a.transport = Transport::Tcp;
        else if (transport == "tls" || transport == "TLS")
            a.transport = Transport::Tls;
        else
            a.problem = "the transport " + transport + " is none of udp, tcp and tls";
        a.authUser = get("AUTH_USER");
        if (a.authUser.empty())
            a.authUser = a.user;
        // Read without trimming, since blanks at either end may belong to the password.
        a.password = settings.value((prefix + "PASSWORD").c_str()).value_or("");
        a.domain = get("DOMAIN");
        // The fallback is the host without port or brackets, so it can be an IPv6 address; that is
        // why the character check below allows a colon in the domain but not in the user.
        if (a.domain.empty())
            a.domain = a.registrar;
        // It goes into a quoted header field: no quote, backslash or control character.
        for (char c : get("DISPLAY_NAME"))
            if (c != '"' && c != '\\' && uint8_t(c) >= 0x20 && c != 0x7F)
                a.displayName += c;
        a.localPort = uint16_t(settings.number((prefix + "LOCAL_PORT").c_str(), 0, 1, 65535));
        if (const std::string slot = get("SLOT"); !slot.empty()) {
            if (slot.size() == 1 && slot[0] >= '0' && slot[0] <= '9')
                a.slot = slot[0];
            else
                say(prefix + "SLOT: ignored " + slot + ", which is no digit 0 to 9");
        }
        // A peer's port must be valid but is then discarded; only the host is kept.
        for (const std::string& peer : commaList(get("PEERS"))) {
            std::string host;
            uint16_t ignored;
            if (splitHostPort(peer, host, ignored))
                a.peers.push_back(host);
            else
                say(prefix + "PEERS: ignored " + peer);
        }
        a.caFile = get("CAFILE");
        if (!a.caFile.empty() && a.transport != Transport::Tls)
            say(prefix + "CAFILE: used only with the transport tls");
        // These checks run only while no problem is recorded, so an earlier registrar or transport
        // message is not overwritten.
        if (a.problem.empty() && a.registrar.empty())
            a.problem = "no registrar set";
        else if (a.problem.empty() && a.user.empty())
            a.problem = "no user set";
        else if (a.problem.empty() && (a.user.find_first_of(" \t<>@:;\"") != std::string::npos ||
                                       a.domain.find_first_of(" \t<>@;\"") != std::string::npos))
            a.problem = "the user or the domain holds characters a SIP address cannot";
        // Unusable accounts are added too, so callers must look at the problem field before using
        // one.
        accounts.push_back(std::move(a));
    }
    return accounts;
}

} // namespace bridge::sip
