#pragma once
// Where and how calls are published. The program reads these from its
// settings ("[NETWORK] ..."); the publisher only uses them.

#include <string>

struct PublishSettings {
    bool enabled = false;
    std::string host = "localhost";
    int port = 1883;
    // Empty: "ringtrak-<host name>".
    std::string clientId;
    // Empty: "ringtrak/<host name>".
    std::string prefix;
    std::string user;
    // Never logged nor shown.
    std::string password;
    bool tls = false;
    std::string caFile;
    // Optional: a client certificate and its key.
    std::string certFile;
    std::string keyFile;
    // Discovery records for home automation.
    bool discovery = false;
    // Where home automation looks for them; empty: its usual "homeassistant".
    std::string discoveryPrefix;
};
