#pragma once
// Real SIP software for the tests, on 127.0.0.1 in folders of their own:
// Kamailio as a registrar with a password table (db_text) that forks each
// INVITE to every registered contact, SIPp running scenarios as callers
// and as a second phone that answers, and baresip as a caller's phone.
// Never the system's services.
//
// A test whose peer is missing (kamailio, sipp or baresip not installed) calls
// GTEST_SKIP with why().

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// A UDP and TCP port free on 127.0.0.1 just now.
int freeSipPort();

class Kamailio {
public:
    struct Options {
        // user, password; every one of the domain "pbx.test".
        std::vector<std::pair<std::string, std::string>> subscribers;
        // The longest registration the registrar grants, in seconds.
        int maxExpires = 3600;
    };
    // PEM files of a certificate and its key: given, it also listens for
    // TLS on tlsPort(). With a server name, a client that names that server
    // in its handshake gets the second certificate instead.
    struct Tls {
        Tls() = default;
        Tls(std::string certificate, std::string key, std::string serverName = {},
            std::string namedCertificate = {}, std::string namedKey = {})
            : certificate(std::move(certificate)), key(std::move(key)),
              serverName(std::move(serverName)), namedCertificate(std::move(namedCertificate)),
              namedKey(std::move(namedKey)) {}
        std::string certificate, key;
        std::string serverName, namedCertificate, namedKey;
        // Its calls go over a connection of its own to a TLS phone's
        // Contact, not back over the one the phone registered on.
        bool connectsBack = false;
    };
    explicit Kamailio(Options options) : Kamailio(std::move(options), Tls()) {}
    Kamailio(Options options, Tls tls);
    // Stops the registrar and removes its folder.
    ~Kamailio();
    Kamailio(const Kamailio&) = delete;
    Kamailio& operator=(const Kamailio&) = delete;

    bool ok() const { return pid > 0; }
    const std::string& why() const { return problem; }
    int port() const { return sipPort; }
    int tlsPort() const { return tlsListenPort; }
    const std::string& dir() const { return folder; }
    // Lines of its log holding `part`; REGISTERs are logged as
    // "register <user>".
    size_t logCount(const std::string& part) const;

    // Stops it (SIGTERM) and starts it again on the same port.
    void stop();
    bool start();

private:
    bool waitUntilAnswering();

    Options options;
    Tls tlsFiles;
    std::string folder;
    std::string problem;
    int sipPort = 0;
    int tlsListenPort = 0;
    pid_t pid = -1;
};

// A certificate authority of a test's own, made with openssl in a folder
// that goes with it.
class TestAuthority {
public:
    explicit TestAuthority(const std::string& name);
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // False, with why(), when openssl is missing or failed.
    bool ok() const { return problem.empty(); }
    const std::string& why() const { return problem; }
    const std::string& caFile() const { return ca; }
    struct Issued {
        std::string certificate, key;
    };
    // A server certificate for `subjectAltName` ("IP:127.0.0.1,DNS:pbx.test").
    Issued issue(const std::string& name, const std::string& subjectAltName);

private:
    bool openssl(const std::vector<std::string>& arguments);

    std::string folder;
    std::string ca, caKey;
    std::string problem;
};

class Sipp {
public:
    // False, with why(), when sipp is not installed.
    static bool available(std::string& why);

    // Runs `scenario` (the XML text) against target ("127.0.0.1:5060") from
    // localAddress, with further sipp arguments; returns once it ended (or
    // was stopped after `timeoutSeconds`), true when every call passed.
    bool run(const std::string& scenario, const std::string& target,
             const std::vector<std::string>& arguments, int timeoutSeconds = 60,
             const std::string& localAddress = "127.0.0.1");
    // Starts it in the background; finish() waits for it.
    bool startBackground(const std::string& scenario, const std::string& target,
                         const std::vector<std::string>& arguments,
                         const std::string& localAddress = "127.0.0.1");
    bool finish(int timeoutSeconds = 60);
    const std::string& output() const { return log; }

    Sipp();
    ~Sipp();
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

private:
    std::string folder;
    std::string log;
    pid_t pid = -1;
};

// Scenarios. A call from `fromUser` (shown as `displayName`, with further
// header lines `extra`, each ending in CRLF) to `to`@pbx.test that rings for
// `ringMs` and is then given up by the caller (CANCEL).
std::string sippCallGivenUp(const std::string& fromUser, const std::string& displayName,
                            const std::string& extra, int ringMs);
// A call that another phone answers: the caller waits for 200, ACKs and hangs up.
std::string sippCallAnswered(const std::string& fromUser);
// A phone registering as `user` with `password`, its Contact at sipp's own
// address and port (-p): sipp maps messages to calls by Call-ID, so the
// phone that then takes the INVITE is a second run on the same port.
std::string sippRegister(const std::string& user, const std::string& password);
// That phone: rings, answers after `answerMs`, and takes the caller's BYE.
std::string sippAnswerAfter(int answerMs);
// An INVITE sent straight to an address, expecting `status` back.
std::string sippInviteExpecting(const std::string& fromUser, int status);

// A softphone with no sound device, its account "displayName"
// <sip:user@127.0.0.1> registered nowhere, driven through its console.
class Baresip {
public:
    Baresip(const std::string& user, const std::string& displayName);
    // Stops it (its process group) and removes its folder.
    ~Baresip();
    Baresip(const Baresip&) = delete;
    Baresip& operator=(const Baresip&) = delete;

    // False, with why(), when baresip is missing or did not start.
    bool ok() const { return pid > 0; }
    const std::string& why() const { return problem; }
    // A console command: "/dial sip:2001@127.0.0.1:5060", "/hangup".
    bool command(const std::string& line);
    // True once its output holds `part`; false when it did not in time or ended.
    bool waitForOutput(const std::string& part, int timeoutMs = 20000);
    std::string output() const;

private:
    std::string folder;
    std::string problem;
    int console = -1;
    pid_t pid = -1;
};
