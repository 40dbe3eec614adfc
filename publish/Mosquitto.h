#pragma once
// libmosquitto, loaded the first time a publisher needs it: a desktop that
// publishes nothing never maps it, nor the TLS libraries it pulls in (near
// 2 MB of a running program's memory).

#include <mosquitto.h>

#include <string>

struct Mosquitto {
    decltype(&::mosquitto_lib_init) lib_init;
    decltype(&::mosquitto_new) new_;
    decltype(&::mosquitto_destroy) destroy;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set;
    decltype(&::mosquitto_log_callback_set) log_callback_set;
    decltype(&::mosquitto_reconnect_delay_set) reconnect_delay_set;
    decltype(&::mosquitto_will_set) will_set;
    decltype(&::mosquitto_username_pw_set) username_pw_set;
    decltype(&::mosquitto_tls_set) tls_set;
    decltype(&::mosquitto_connect_async) connect_async;
    decltype(&::mosquitto_loop_start) loop_start;
    decltype(&::mosquitto_loop_stop) loop_stop;
    decltype(&::mosquitto_publish) publish;
    decltype(&::mosquitto_disconnect) disconnect;
    decltype(&::mosquitto_strerror) strerror;
    decltype(&::mosquitto_connack_string) connack_string;

    // The library, loaded and initialised once for the whole process and
    // never unloaded (a later publisher may need it again); null when it
    // cannot be, with `why` saying so. Any thread.
    static const Mosquitto* get(std::string& why);
};
