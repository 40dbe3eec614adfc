/*
 * Reads and writes the record that says where calls are published, one text key for each field.
 * Reading starts from a default record and replaces fields by what the profile holds, so the host
 * and port keep their defaults when the stored value is unusable. Writing turns switches and the
 * port back into the texts that reading understands. The helpers share the section name and expect
 * a profile that the two public functions have already checked for null.
 */
#include "settings/NetworkSettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace NetworkSettings {

namespace {

// Gives `otherwise` when the key is missing or its text is null, so callers can pass a field's own
// default.
std::string text(OProfile* settings, const char* key, const std::string& otherwise = "") {
    OString value;
    if (!settings->queryText(APP, key, value) || !value.getText()) {
        return otherwise;
    }
    return value.getText();
}

bool on(OProfile* settings, const char* key) {
    return text(settings, key) == "on";
}

// The length excludes the terminator, and an empty value is written with length 0 rather than
// skipped.
BOOL write(OProfile* settings, const char* key, const std::string& value) {
    return settings->writeData(APP, key, value.data(), ULONG(value.size()));
}

} // namespace

PublishSettings read(OProfile* settings) {
    PublishSettings publish;
    if (!settings || !settings->isOpen()) {
        return publish;
    }
    publish.enabled = on(settings, "PUBLISH");
    publish.host = text(settings, "HOST", publish.host);
    const std::string port = text(settings, "PORT");
    // The whole text must be a number: "1883x" stops at the x and "70000" is out of range, so both
    // leave the default port. A number too large for long comes back as LONG_MAX and fails the
    // range check too.
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (!port.empty() && end && *end == '\0' && number >= 1 && number <= 65535) {
        publish.port = int(number);
    }
    publish.clientId = text(settings, "CLIENTID");
    publish.prefix = text(settings, "PREFIX");
    publish.user = text(settings, "USER");
    publish.password = text(settings, "PASSWORD");
    publish.tls = on(settings, "TLS");
    publish.caFile = text(settings, "CAFILE");
    publish.certFile = text(settings, "CERTFILE");
    publish.keyFile = text(settings, "KEYFILE");
    publish.discovery = on(settings, "DISCOVERY");
    publish.discoveryPrefix = text(settings, "DISCOVERYPREFIX");
    return publish;
}

BOOL store(OProfile* settings, const PublishSettings& publish) {
    if (!settings) {
        return FALSE;
    }
    // `&=` does not short-circuit: after a failed write the remaining keys are still tried, and
    // the result stays FALSE.
    BOOL ok = TRUE;
    ok &= write(settings, "PUBLISH", publish.enabled ? "on" : "off");
    ok &= write(settings, "HOST", publish.host);
    ok &= write(settings, "PORT", std::to_string(publish.port));
    ok &= write(settings, "CLIENTID", publish.clientId);
    ok &= write(settings, "PREFIX", publish.prefix);
    ok &= write(settings, "USER", publish.user);
    ok &= write(settings, "PASSWORD", publish.password);
    ok &= write(settings, "TLS", publish.tls ? "on" : "off");
    ok &= write(settings, "CAFILE", publish.caFile);
    ok &= write(settings, "CERTFILE", publish.certFile);
    ok &= write(settings, "KEYFILE", publish.keyFile);
    ok &= write(settings, "DISCOVERY", publish.discovery ? "on" : "off");
    ok &= write(settings, "DISCOVERYPREFIX", publish.discoveryPrefix);
    return ok;
}

} // namespace NetworkSettings
