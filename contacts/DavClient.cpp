/*
 * Sends one blocking HTTP request at a time through a reused curl handle and turns curl's result
 * codes and some HTTP statuses into failures a source can show. Each request resets the handle,
 * sets its options anew, performs the transfer and then judges the outcome. While it runs, two
 * callbacks share a small record on the request's stack: one gathers the body up to the limit, the
 * other watches the stop flag. The login scheme outlives a request, so a switch to Digest holds
 * for the client's later ones.
 */
#include "contacts/DavClient.h"

#include "contacts/Curl.h"

#include <mutex>

namespace {

// Must outlive easy_perform, as curl holds plain pointers to it for both callbacks.
struct Transfer {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
    const std::atomic<bool>* stop;
};

size_t takeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than were offered makes curl end the transfer with a write error. The
    // flag lets request() tell this case from other failures. A piece that would pass the limit is
    // dropped whole, so the body never grows beyond it.
    if (transfer->body->size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body->append(data, bytes);
    return bytes;
}

// Curl calls this again and again during a transfer, also while no data arrives. A non-zero result
// ends it as CURLE_ABORTED_BY_CALLBACK, which request() reports as "stopped". Without a stop flag
// it lets the transfer run.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->stop && transfer->stop->load() ? 1 : 0;
}

// Whole megabytes, rounded down: the default limit of 64u << 20 gives "64 MB", 1572864 gives "1
// MB", and 1000 stays "1000 bytes".
std::string sizeText(std::size_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB"
                               : std::to_string(bytes) + " bytes";
}

// curl names the user and password in the URL it ended at; that URL is
// kept in the settings and shown, the password never is.
std::string withoutCredentials(const std::string& url) {
    CURLU* u = Curl::get().url();
    std::string out = url;
    char* clean = nullptr;
    if (Curl::get().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        Curl::get().url_set(u, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        Curl::get().url_set(u, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        Curl::get().url_get(u, CURLUPART_URL, &clean, 0) == CURLUE_OK) {
        out = clean;
        // The text from url_get belongs to the caller and must go back through curl's own free,
        // after it has been copied.
        Curl::get().free(clean);
    }
    Curl::get().url_cleanup(u);
    return out;
}

} // namespace

DavClient::DavClient(std::string user, std::string password, std::string caFile,
                     const std::atomic<bool>* stop)
    : user(std::move(user)), password(std::move(password)), caFile(std::move(caFile)), stop(stop) {
    // A library that cannot be loaded leaves no handle: each request says why.
    try {
        curl = Curl::get().easy_init();
    } catch (const DavFailure&) {
        curl = nullptr;
    }
    auth = static_cast<long>(CURLAUTH_BASIC);
}

bool DavClient::digest() const {
    return auth == static_cast<long>(CURLAUTH_DIGEST);
}

void DavClient::startWithDigest() {
    auth = static_cast<long>(CURLAUTH_DIGEST);
}

DavClient::~DavClient() {
    // A handle exists only if the library loaded, so Curl::get() cannot throw out of the
    // destructor here.
    if (curl) {
        Curl::get().easy_cleanup(static_cast<CURL*>(curl));
    }
}

HttpAnswer DavClient::request(const std::string& method, const std::string& url,
                              const std::string& depth, const std::string& body) {
    CURL* c = static_cast<CURL*>(curl);
    if (!c) {
        // Throws the loading reason if the library is what failed. When it returns, easy_init
        // itself gave no handle and the general message below applies.
        Curl::get();
        throw DavFailure{DavFailure::UNREACHABLE, "cannot start HTTP"};
    }
    HttpAnswer answer;
    Transfer transfer{&answer.body, limit, false, stop};
    // Drops the previous request's options, among them its pointers to a record that no longer
    // exists, but keeps open connections for reuse.
    Curl::get().easy_reset(c);
    Curl::get().easy_setopt(c, CURLOPT_URL, url.c_str());
    // Replaces just the verb; whether a body is sent depends on the POSTFIELDS option further
    // down.
    Curl::get().easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    Curl::get().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure book is never moved to plain HTTP, where its password would
    // travel in the clear.
    const bool secure = url.rfind("https:", 0) == 0 || url.rfind("HTTPS:", 0) == 0;
    Curl::get().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    Curl::get().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    Curl::get().easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // The method and body stay what they were across a redirect: a PROPFIND
    // that is moved is still a PROPFIND.
    Curl::get().easy_setopt(c, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    Curl::get().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Curl::get().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A large book's first listing may keep a server thinking for minutes
    // before the first byte: what ends a request is silence, not length.
    Curl::get().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit of 1 byte per second: a transfer slower than that for this many
    // seconds (300 unless setSilence changed it) ends as CURLE_OPERATION_TIMEDOUT.
    Curl::get().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, silence);
    Curl::get().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    Curl::get().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::get().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        Curl::get().easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    }
    if (!user.empty()) {
        // Just one scheme is allowed at a time, so a server that takes another answers 401, which
        // is handled after the transfer.
        Curl::get().easy_setopt(c, CURLOPT_HTTPAUTH, auth);
        Curl::get().easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        Curl::get().easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    Curl::get().easy_setopt(c, CURLOPT_WRITEFUNCTION, takeBody);
    Curl::get().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    Curl::get().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    Curl::get().easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Curl calls the progress function only when this is 0; without it the stop flag would go
    // unread.
    Curl::get().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_slist* headers = nullptr;
    if (!depth.empty()) {
        headers = Curl::get().slist_append(headers, ("Depth: " + depth).c_str());
    }
    if (!body.empty()) {
        headers = Curl::get().slist_append(headers, "Content-Type: application/xml; charset=utf-8");
        // Curl keeps this pointer without copying the text, so body has to stay alive until
        // easy_perform returns. The explicit size below spares curl from looking for a terminating
        // zero.
        Curl::get().easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        Curl::get().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(body.size()));
    }
    Curl::get().easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode result = Curl::get().easy_perform(c);
    // Curl does not copy the header list either. It can go only after the transfer, and goes here,
    // before any of the throws below, so that no path leaks it.
    Curl::get().slist_free_all(headers);
    Curl::get().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* effective = nullptr;
    Curl::get().easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    answer.url = withoutCredentials(effective ? effective : url);

    // Has to come before the switch: takeBody's refusal shows up as a write error, which the
    // default case would report as unreachable instead of damaged.
    if (transfer.tooLarge) {
        throw DavFailure{DavFailure::DAMAGED,
                         "answer larger than " + sizeText(limit) + ", cut off"};
    }
    switch (result) {
    case CURLE_OK:
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        throw DavFailure{DavFailure::DAMAGED, "too many redirects"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        throw DavFailure{DavFailure::REFUSED, "certificate not trusted"};
    case CURLE_SSL_CONNECT_ERROR:
        throw DavFailure{DavFailure::UNREACHABLE, "TLS failed"};
    case CURLE_ABORTED_BY_CALLBACK:
        throw DavFailure{DavFailure::UNREACHABLE, "stopped"};
    case CURLE_OPERATION_TIMEDOUT:
        throw DavFailure{DavFailure::UNREACHABLE, "no answer in time"};
    case CURLE_COULDNT_RESOLVE_HOST:
        throw DavFailure{DavFailure::UNREACHABLE, "unknown host"};
    case CURLE_COULDNT_CONNECT:
        throw DavFailure{DavFailure::UNREACHABLE, "connection refused"};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        // Curl gives the same codes for a bad address of the source and for a bad redirect target.
        // An end address that differs from the requested one points to a redirect; both sides lose
        // their credentials first so that these alone make no difference.
        throw DavFailure{DavFailure::DAMAGED, answer.url != withoutCredentials(url)
                                                  ? "redirected to a URL that is not allowed"
                                                  : "not an http or https URL"};
    default:
        throw DavFailure{DavFailure::UNREACHABLE, Curl::get().easy_strerror(result)};
    }
    if (answer.status == 401) {
        // Basic first, which costs no extra round trip; a server that asks
        // for Digest only gets Digest from then on.
        long offered = 0;
        Curl::get().easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &offered);
        // Repeats the request at most once, because auth is no longer Basic in the second round. A
        // server that offers both schemes has already turned down the Basic login, so its 401
        // counts as a wrong password at once.
        if (!user.empty() && auth == static_cast<long>(CURLAUTH_BASIC) &&
            (offered & CURLAUTH_DIGEST) && !(offered & CURLAUTH_BASIC)) {
            auth = static_cast<long>(CURLAUTH_DIGEST);
            return request(method, url, depth, body);
        }
        throw DavFailure{DavFailure::REFUSED, "wrong password"};
    }
    // A 403 that names a precondition (a report the book does not offer, a
    // sync token it no longer takes) is the caller's to handle, not a refusal.
    if (answer.status == 403 && answer.body.find("supported-report") == std::string::npos &&
        answer.body.find("valid-sync-token") == std::string::npos) {
        throw DavFailure{DavFailure::REFUSED, "access denied"};
    }
    return answer;
}

DavFailure DavClient::failureOf(const HttpAnswer& answer) {
    const std::string reason = "HTTP " + std::to_string(answer.status);
    // Redirects that name a target were followed by curl already, so a 3xx seen here gave none to
    // follow.
    if (answer.status >= 300 && answer.status < 400) {
        return {DavFailure::DAMAGED, reason + ": a redirect to nowhere"};
    }
    if (answer.status == 404 || answer.status == 410) {
        return {DavFailure::UNREACHABLE, reason + ": address book not found"};
    }
    // 503 becomes unreachable with "HTTP 503", while 400, or a success code the caller did not
    // expect, becomes damaged.
    return {answer.status >= 500 ? DavFailure::UNREACHABLE : DavFailure::DAMAGED, reason};
}
