#pragma once
// A real Radicale CardDAV server for the tests, on 127.0.0.1 at a free
// port, with a configuration, a plain password file and a storage folder of
// its own in a temporary folder. Optionally over TLS with a CA made here by
// openssl, and a second CA that signed nothing of it.
//
// A test that cannot have one (radicale or openssl missing) calls
// GTEST_SKIP with why().

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct RadicaleOptions {
    std::string user = "anna";
    std::string password = "secret";
    bool tls = false;
};

class RadicaleServer {
public:
    explicit RadicaleServer(RadicaleOptions options = {});
    // Stops the server and removes its folder.
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    bool ok() const { return pid > 0; }
    const std::string& why() const { return problem; }
    int port() const { return serverPort; }
    const std::string& dir() const { return folder; }
    const RadicaleOptions& account() const { return options; }
    // "http://127.0.0.1:PORT/" (https with tls).
    std::string url() const;
    // The collection URL of the user's address book `name`.
    std::string bookUrl(const std::string& name) const;
    std::string caFile() const { return folder + "/ca.crt"; }
    std::string strangerCaFile() const { return folder + "/stranger.crt"; }

    // Stops the server (SIGTERM) and starts it again on the same port.
    void stop();
    bool start();

    // Over HTTP as the user: an address book, a card put in it (replacing
    // any of that name) and one taken away. False when the server said no.
    bool makeBook(const std::string& name, const std::string& displayName);
    bool put(const std::string& book, const std::string& file, const std::string& vcard);
    bool remove(const std::string& book, const std::string& file);

    // Many cards at once, written straight into the server's storage (an
    // address book `book` of the user, made when missing), which it reads
    // afresh on each request: for the benchmark, where 10,000 PUTs would
    // take minutes. cards: file name and vCard.
    bool fill(const std::string& book, const std::string& displayName,
              const std::vector<std::pair<std::string, std::string>>& cards);

    // A vCard 3.0 of one person and number.
    static std::string card(const std::string& uid, const std::string& name,
                            const std::string& number);

private:
    bool prepareTls();
    bool waitForPort();
    long send(const std::string& method, const std::string& url, const std::string& body,
              const char* contentType);

    RadicaleOptions options;
    std::string folder;
    std::string problem;
    int serverPort = 0;
    pid_t pid = -1;
};
