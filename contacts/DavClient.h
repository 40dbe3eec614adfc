#pragma once
// HTTP for the address books over libcurl: one handle per client, reused
// between requests so a sync keeps its connection. TLS is always checked,
// against the system's CAs or the source's CA file. Redirects are followed a
// few times, to http and https only, and credentials never go to another
// host. An answer is bounded in size and time.
//
// A client belongs to one thread at a time.

#include <atomic>
#include <cstddef>
#include <string>

// Why a request or a sync failed, in the states a source shows.
struct DavFailure {
    enum Kind { UNREACHABLE, REFUSED, DAMAGED } kind;
    std::string reason;
};

struct HttpAnswer {
    long status = 0;
    std::string body;
    // Where the answer came from after redirects.
    std::string url;
};

class DavClient {
public:
    // The largest answer taken; a larger one is cut off and counts as damaged.
    static constexpr std::size_t DEFAULT_LIMIT = 64u << 20;

    // stop: when set, a request under way ends as unreachable ("stopped").
    DavClient(std::string user, std::string password, std::string caFile,
              const std::atomic<bool>* stop = nullptr);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    void setLimit(std::size_t bytes) { limit = bytes; }
    // Whether the server asked for Digest; a later client for the same
    // server starts with it.
    bool digest() const;
    void startWithDigest();

    // How long an answer may stay silent before the request ends.
    void setSilence(long seconds) { silence = seconds; }

    // method: PROPFIND, REPORT, GET...; depth: "0", "1" or empty for none;
    // body: XML sent as the request's body, empty for none. Throws
    // DavFailure when no answer came (no connection, TLS, too large, too
    // many redirects) or the answer is 401 or a 403 that names no
    // precondition; any other status is the caller's to judge.
    HttpAnswer request(const std::string& method, const std::string& url, const std::string& depth,
                       const std::string& body);

    // A failure for an answer whose status the caller did not expect.
    static DavFailure failureOf(const HttpAnswer& answer);

private:
    void* curl = nullptr;
    std::string user, password, caFile;
    const std::atomic<bool>* stop;
    std::size_t limit = DEFAULT_LIMIT;
    long silence = 300;
    // CURLAUTH_BASIC until the server asks for Digest.
    long auth = 0;
};
