/*
 * Binds the libcurl functions the address book client uses from a shared library at run time and
 * hands them out as one table. The first call of the accessor loads the library, binds the entries
 * and starts curl; every later call reads the same stored result. A failure is kept as text and
 * thrown as unreachable.
 */
#include "contacts/Curl.h"

#include "contacts/DavClient.h"
#include "platform/dos/DosEntry.h"

#ifndef RINGTRAK_CURL_LIBRARY
#error "RINGTRAK_CURL_LIBRARY names the shared library by its path"
#endif

namespace {

struct Loaded {
    Curl api{};
    bool ok = false;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    const char* path = RINGTRAK_CURL_LIBRARY;
    Curl& c = loaded.api;
    loaded.why = dosLoadLibrary(path, "the HTTP library", [&](HMODULE module) {
        return DosBindEntry(module, "curl_global_init", c.global_init) &&
               DosBindEntry(module, "curl_easy_init", c.easy_init) &&
               DosBindEntry(module, "curl_easy_cleanup", c.easy_cleanup) &&
               DosBindEntry(module, "curl_easy_reset", c.easy_reset) &&
               DosBindEntry(module, "curl_easy_setopt", c.easy_setopt) &&
               DosBindEntry(module, "curl_easy_getinfo", c.easy_getinfo) &&
               DosBindEntry(module, "curl_easy_perform", c.easy_perform) &&
               DosBindEntry(module, "curl_easy_strerror", c.easy_strerror) &&
               DosBindEntry(module, "curl_free", c.free) &&
               DosBindEntry(module, "curl_slist_append", c.slist_append) &&
               DosBindEntry(module, "curl_slist_free_all", c.slist_free_all) &&
               DosBindEntry(module, "curl_url", c.url) &&
               DosBindEntry(module, "curl_url_cleanup", c.url_cleanup) &&
               DosBindEntry(module, "curl_url_get", c.url_get) &&
               DosBindEntry(module, "curl_url_set", c.url_set);
    });
    // A non-empty text means the library or one of its entries is missing; curl must not be
    // started then, since global_init may be unbound.
    if (!loaded.why.empty()) {
        return loaded;
    }
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.why = std::string("the HTTP library ") + path + " cannot start";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

const Curl& Curl::get() {
    // The language runs this initialiser once even when threads race here. A failed load is
    // remembered too: later calls throw the same reason without trying again.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        throw DavFailure{DavFailure::UNREACHABLE, loaded.why};
    }
    return loaded.api;
}
