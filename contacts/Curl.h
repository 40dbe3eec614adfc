#pragma once
// libcurl, loaded the first time an address book server is asked: a
// program without a CardDAV source never maps it, nor the TLS, Kerberos and
// LDAP libraries it pulls in (about 5 MB of a running program's memory).

#include <curl/curl.h>

#include <string>

struct Curl {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;

    // The library, loaded and initialised once for the whole process and
    // never unloaded; throws DavFailure (unreachable, with the reason) when
    // it cannot be. Any thread.
    static const Curl& get();
};
