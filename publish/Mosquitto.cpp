/*
 * Fills a table of function pointers from the MQTT library at run time, so the program has no
 * link-time need of it. Mosquitto::get runs load on its first call and keeps the outcome, either a
 * full table or the reason for the failure. Later callers get that same outcome, and a caller that
 * gets a table makes its calls through the pointers in it.
 */
#include "publish/Mosquitto.h"

#include "platform/dos/DosEntry.h"

#ifndef RINGTRAK_MOSQUITTO_LIBRARY
#error "RINGTRAK_MOSQUITTO_LIBRARY names the shared library by its path"
#endif

namespace {

struct Loaded {
    Mosquitto api{};
    bool ok = false;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    const char* path = RINGTRAK_MOSQUITTO_LIBRARY;
    Mosquitto& m = loaded.api;
    loaded.why = dosLoadLibrary(path, "the MQTT library", [&](HMODULE module) {
        // The chain stops at the first name the module lacks; the pointers after it stay null from
        // api{}.
        return DosBindEntry(module, "mosquitto_lib_init", m.lib_init) &&
               DosBindEntry(module, "mosquitto_new", m.new_) &&
               DosBindEntry(module, "mosquitto_destroy", m.destroy) &&
               DosBindEntry(module, "mosquitto_connect_callback_set", m.connect_callback_set) &&
               DosBindEntry(module, "mosquitto_disconnect_callback_set",
                            m.disconnect_callback_set) &&
               DosBindEntry(module, "mosquitto_publish_callback_set", m.publish_callback_set) &&
               DosBindEntry(module, "mosquitto_log_callback_set", m.log_callback_set) &&
               DosBindEntry(module, "mosquitto_reconnect_delay_set", m.reconnect_delay_set) &&
               DosBindEntry(module, "mosquitto_will_set", m.will_set) &&
               DosBindEntry(module, "mosquitto_username_pw_set", m.username_pw_set) &&
               DosBindEntry(module, "mosquitto_tls_set", m.tls_set) &&
               DosBindEntry(module, "mosquitto_connect_async", m.connect_async) &&
               DosBindEntry(module, "mosquitto_loop_start", m.loop_start) &&
               DosBindEntry(module, "mosquitto_loop_stop", m.loop_stop) &&
               DosBindEntry(module, "mosquitto_publish", m.publish) &&
               DosBindEntry(module, "mosquitto_disconnect", m.disconnect) &&
               DosBindEntry(module, "mosquitto_strerror", m.strerror) &&
               DosBindEntry(module, "mosquitto_connack_string", m.connack_string);
    });
    if (!loaded.why.empty()) {
        return loaded;
    }
    // Must come before other calls into the library, and runs only after the binding gave no error
    // text.
    m.lib_init();
    loaded.ok = true;
    return loaded;
}

} // namespace

const Mosquitto* Mosquitto::get(std::string& why) {
    // One thread runs load while others wait here. A failure is kept too, so later calls do not
    // try again.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        why = loaded.why;
        return nullptr;
    }
    return &loaded.api;
}
