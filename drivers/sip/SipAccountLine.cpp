/*
 * Keeps one SIP account registered through libre and turns its incoming INVITEs into CAPI messages
 * posted to the owning line. start() leads to registerNow(), which finds the registrar, builds the
 * stack and sends the REGISTER; libre's answers and the timers come back through static handlers
 * and end in connected(), unreachable(), which tries again after a wait, or refused(), which gives
 * up. An accepted INVITE becomes a Call that rings until a CANCEL, the ring limit or close() ends
 * it through endCall(). The flags givenUp and closed keep late handlers from starting anything
 * again. After close() the owner hears accountClosed(), at once or when the stack has wound down.
 */
#include "drivers/sip/SipAccountLine.h"

#include "drivers/common/Capi11Messages.h"
#include "drivers/sip/SipCaller.h"
#include "drivers/sip/SipLineApplication.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge::sip {

namespace {

// A REGISTER or a keep-alive unanswered for this long means the registrar
// is gone; libre's own transaction time-out is 32 seconds.
constexpr uint64_t AnswerDeadlineMs = 4000;
// Sources whose refused INVITEs are named on standard error, at most.
constexpr size_t MaxSaidSources = 256;
// A noted CANCEL that matches no ringing call is never picked up by onCancel(), so without a bound
// the list could grow for good.
constexpr size_t MaxCancelsKept = 64;

// libre's pl is a pointer and a length without a closing zero. The view points into the message
// and is valid only while that lives; whoever keeps the text longer must copy it, as invite() does
// with the Call-ID.
std::string_view view(const pl& p) {
    return p.p ? std::string_view(p.p, p.l) : std::string_view();
}

// The address without its port. Should the conversion fail, the result is an empty string.
std::string address(const sa& a) {
    char text[64] = "";
    sa_ntop(&a, text, sizeof text);
    return text;
}

// An IPv6 address needs brackets in a URI, or its own colons could not be told from the one before
// the port.
std::string uriHost(const sa& a) {
    return sa_af(&a) == AF_INET6 ? "[" + address(a) + "]" : address(a);
}

// The words also go into the transport parameter of registrarUri, so they must stay valid SIP
// values.
const char* transportName(Transport t) {
    return t == Transport::Tcp ? "tcp" : t == Transport::Tls ? "tls" : "udp";
}

// The text follows a colon in longer messages, so its first letter is made small: "Connection
// refused" becomes "connection refused".
std::string errorText(int err) {
    if (err == ETIMEDOUT)
        return "no answer from the registrar";
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

void say(const std::string& text) {
    std::fprintf(stderr, "ringtrak SIP line: %s\n", text.c_str());
}

// Blocks until the resolver answers. `why` is set only when the result is empty.
std::vector<sa> addressesOf(const std::string& host, uint16_t port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type gives each address once instead of once per type. The addresses serve TCP
    // and TLS as well.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::vector<sa> result;
    if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        rc != 0) {
        why = "cannot find " + host + ": " + gai_strerror(rc);
        return result;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        // An entry that libre cannot represent is skipped, and the others still count.
        sa s{};
        if (sa_set_sa(&s, a->ai_addr) == 0)
            result.push_back(s);
    }
    freeaddrinfo(found);
    if (result.empty())
        why = "no address for " + host;
    return result;
}

// Where each account's OpenSSL context keeps its account.
int accountIndex() {
    // Taken once per process and shared by all accounts; each context stores its own account under
    // it.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL calls this while it checks a chain, with its own verdict in `ok`; returning 1 accepts.
// For connections we open the verdict is passed on unchanged, so a bad certificate still ends the
// handshake, and only its reason is noted for failure().
int verifyRegistrar(int ok, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl)
        return ok;
    // A connection the registrar opened to us: its INVITEs are checked by
    // address like those over UDP.
    if (SSL_is_server(ssl))
        return 1;
    if (!ok)
        if (auto* a = static_cast<SipAccountLine*>(
                SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), accountIndex())))
            a->certificateRefused(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return ok;
}

// libre names no server in its handshakes; a registrar that shares its
// address with others picks its certificate by the name.
void nameTheRegistrar(const SSL* constSsl, int where, int) {
    // OpenSSL hands info callbacks a const pointer, but the setters below need a mutable one.
    auto* ssl = const_cast<SSL*>(constSsl);
    // The callback runs at many points of a handshake. At its start the client's first message is
    // not yet written, so the name can still go into it.
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    // A connection the registrar opens to us asks it for no certificate.
    if (SSL_is_server(ssl)) {
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
        return;
    }
    if (SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
        return;
    if (auto* a =
            static_cast<SipAccountLine*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), accountIndex())))
        if (const char* name = a->serverName())
            SSL_set_tlsext_host_name(ssl, name);
}

// in6_addr has room for both results, 4 bytes for IPv4 and 16 for IPv6. An IPv6 address in
// brackets does not count as one here.
bool isAddress(const std::string& host) {
    in6_addr ignored{};
    return inet_pton(AF_INET, host.c_str(), &ignored) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
}

} // namespace

// One INVITE that is ringing. The transaction and the timer hold its raw address, so it lives on
// the heap behind a unique_ptr and must not be copied or moved; the list may shift its pointers
// freely.
struct SipAccountLine::Call {
    SipAccountLine* owner = nullptr;
    sip_strans* transaction = nullptr;
    sip_msg* invite = nullptr;
    std::string callId;
    // Valid only when `shown` is true.
    uint16_t plci = 0;
    // The program was told of the call, so it is owed a DISCONNECT_IND and the PLCI has to be
    // given back.
    bool shown = false;
    tmr ringTimer{};

    Call() { tmr_init(&ringTimer); }
    ~Call() {
        // First of all, or the timer could fire with the address of a freed call. The two
        // references are released after it; mem_deref accepts null for a call whose set-up failed
        // halfway.
        tmr_cancel(&ringTimer);
        mem_deref(transaction);
        mem_deref(invite);
    }
};

SipAccountLine::SipAccountLine(SipLineApplication& owner, SipAccount settings)
    : line(owner), account(std::move(settings)), what(account.name()),
      backoff(account.reconnectMax) {
    // Initialised here and not in start(), because the destructor cancels all four even if start()
    // never ran.
    tmr_init(&retryTimer);
    tmr_init(&keepAliveTimer);
    tmr_init(&deadlineTimer);
    tmr_init(&teardownTimer);
}

// The order matters: timers first, so that none fires into a dying object; then the calls, the
// requests and the listener, which all belong to the stack; then the stack; and TLS last, since
// the stack's transport uses it. mem_deref returns null, so each assignment also clears its
// member.
SipAccountLine::~SipAccountLine() {
    tmr_cancel(&retryTimer);
    tmr_cancel(&keepAliveTimer);
    tmr_cancel(&deadlineTimer);
    tmr_cancel(&teardownTimer);
    calls.clear();
    keepAlive = static_cast<struct sip_request*>(mem_deref(keepAlive));
    registration = static_cast<sipreg*>(mem_deref(registration));
    listener = static_cast<sip_lsnr*>(mem_deref(listener));
    if (stack) {
        // true closes at once without waiting for open transactions, unlike the orderly end in
        // close().
        sip_close(stack, true);
        stack = static_cast<struct sip*>(mem_deref(stack));
    }
    if (tls) {
        // A connection that outlives the stack finds no account to tell.
        SSL_CTX_set_ex_data(tls_openssl_context(tls), accountIndex(), nullptr);
        tls = static_cast<struct tls*>(mem_deref(tls));
    }
}

void SipAccountLine::report(LineState state, std::chrono::milliseconds next,
                            const std::string& reason) {
    // Only a change of state is posted. While the registrar stays away, each further failed try
    // has the same state, so the program gets one message and not one per try; later reasons and
    // waits are not posted.
    if (reportedState == state)
        return;
    reportedState = state;
    line.post(lineStateInd(line.applId(), line.number(), state, next, what, reason));
}

// Faults in the settings or the TLS set-up end here with givenUp, as trying again would not mend
// them. Whatever depends on the network is left to registerNow() and its retries.
void SipAccountLine::start() {
    if (!account.problem.empty()) {
        givenUp = true;
        report(LineState::NotSetUp, {}, account.problem);
        return;
    }
    // The TLS context is made once, before the first try, and is kept for later ones.
    if (std::string why; account.transport == Transport::Tls && !makeTls(why)) {
        givenUp = true;
        report(LineState::NotSetUp, {}, why);
        say(what + ": " + why);
        return;
    }
    report(LineState::Connecting, {}, "");
    registerNow();
}

// Runs before every registration that registerNow() starts, so a name that now leads elsewhere is
// noticed at the next try.
bool SipAccountLine::resolve(std::string& why) {
    // Port 0 stands for the transport's default: 5061 for TLS, 5060 for UDP and TCP.
    const uint16_t port = account.port                          ? account.port
                          : account.transport == Transport::Tls ? 5061
                                                                : 5060;
    std::vector<sa> found = addressesOf(account.registrar, port, why);
    if (found.empty())
        return false;
    // Registration goes to the first address alone, but INVITEs are taken from every address of
    // the name.
    registrarAddress = found.front();
    // Replaced and not added to, so addresses that the name no longer has drop out.
    allowedAddresses = found;
    for (const std::string& peer : account.peers) {
        std::string ignored;
        // A peer that cannot be found is left out without failing the registration. The port is
        // only a filler, as allowed() compares addresses without ports.
        for (const sa& a : addressesOf(peer, 5060, ignored))
            allowedAddresses.push_back(a);
    }
    // Built from the address already found, not from the name: the stack is made without a DNS
    // client and needs a numeric target.
    registrarUri = "sip:" + uriHost(registrarAddress) + ":" + std::to_string(port) +
                   ";transport=" + transportName(account.transport);
    return true;
}

bool SipAccountLine::makeStack(std::string& why) {
    // The stack outlives a failed registration, as dropRegistration() leaves it alone. Calls that
    // are ringing in it go on.
    if (stack)
        return true;
    // The address this host sends from towards the registrar, which the
    // registrar then sends its INVITEs to.
    sa local{};
    // Connecting a datagram socket sends nothing; it makes the kernel choose a route, and
    // getsockname then tells the source address. The probe serves TCP and TLS just as well.
    const int probe = socket(sa_af(&registrarAddress), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    const bool found = probe >= 0 &&
                       connect(probe, &registrarAddress.u.sa, registrarAddress.len) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&name), &length) == 0 &&
                       sa_set_sa(&local, reinterpret_cast<sockaddr*>(&name)) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!found) {
        why = "no route to " + address(registrarAddress);
        return false;
    }
    // The probe's port was picked by the kernel and is of no use, so the configured one takes its
    // place.
    sa_set_port(&local, account.localPort);
    int err = sip_alloc(&stack, nullptr, 32, 32, 32, "RingTrak", onExit, this);
    if (!err && account.transport == Transport::Tls)
        err = sip_transp_add(stack, SIP_TRANSP_TLS, &local, tls);
    else if (!err)
        err = sip_transp_add(
            stack, account.transport == Transport::Tcp ? SIP_TRANSP_TCP : SIP_TRANSP_UDP, &local);
    if (!err)
        err = sip_listen(&listener, stack, true, onRequestThunk, this);
    if (err) {
        // The listener goes before the stack it is attached to. With both null again, the next try
        // starts from the beginning.
        listener = static_cast<sip_lsnr*>(mem_deref(listener));
        if (stack) {
            sip_close(stack, true);
            stack = static_cast<struct sip*>(mem_deref(stack));
        }
        why = "cannot use " + uriHost(local) + ":" + std::to_string(account.localPort) + ": " +
              errorText(err);
        return false;
    }
    // The handler is given no argument of its own: its `self` is the `this` that sip_alloc
    // received above.
    sip_set_trace_handler(stack, onTrace);
    return true;
}

// Either leaves a context that is set up completely or sets `tls` back to null, so the stack
// cannot start with half a check.
bool SipAccountLine::makeTls(std::string& why) {
    if (tls)
        return true;
    // In spite of its name this method negotiates the protocol version and is not tied to SSL.
    if (const int err = tls_alloc(&tls, TLS_METHOD_SSLV23, nullptr, nullptr); err) {
        why = "cannot set up TLS: " + errorText(err);
        return false;
    }
    SSL_CTX* context = tls_openssl_context(tls);
    // A configured file takes the place of the system's authorities; it does not add to them.
    const bool authorities =
        account.caFile.empty()
            ? SSL_CTX_set_default_verify_paths(context) == 1
            : SSL_CTX_load_verify_locations(context, account.caFile.c_str(), nullptr) == 1;
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
    // A wildcard must fill a whole label: "*.domain" can match, "sip*.domain" cannot.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // OpenSSL compares an address and a host name with different entries of the certificate, so
    // each needs its own call. Without either, any certificate from a known authority would pass,
    // whatever its name.
    const bool named = isAddress(account.registrar)
                           ? X509_VERIFY_PARAM_set1_ip_asc(check, account.registrar.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(check, account.registrar.c_str(), 0) == 1;
    if (!authorities || !named) {
        why = !authorities ? account.caFile.empty()
                                 ? "cannot read the system's certificate authorities"
                                 : "cannot read certificate authorities from " + account.caFile
                           : "cannot check a certificate for " + account.registrar;
        tls = static_cast<struct tls*>(mem_deref(tls));
        return false;
    }
    // For a registrar that sends its calls over a connection of its own to
    // the Contact: the line has no certificate a registrar could check, and
    // takes INVITEs by their address alone.
    if (const int err = tls_set_selfsigned_rsa(tls, "ringtrak", 2048); err) {
        why = "cannot set up TLS: " + errorText(err);
        tls = static_cast<struct tls*>(mem_deref(tls));
        return false;
    }
    // Both callbacks find their account through this entry, so it is set before them and before
    // the first connection.
    SSL_CTX_set_ex_data(context, accountIndex(), this);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verifyRegistrar);
    SSL_CTX_set_info_callback(context, nameTheRegistrar);
    return true;
}

// Null means that nameTheRegistrar() sends no name. The pointer belongs to the account's settings.
const char* SipAccountLine::serverName() const {
    // Never an address (RFC 6066).
    return account.registrar.empty() || isAddress(account.registrar) ? nullptr
                                                                     : account.registrar.c_str();
}

void SipAccountLine::certificateRefused(const std::string& why) {
    // The first reason is kept, since the check can report further errors for the same chain.
    // failure() and connected() clear it.
    if (certificateProblem.empty())
        certificateProblem = why;
}

// The words for a failed request: a certificate refused in its handshake
// tells more than the connection's end that followed.
std::string SipAccountLine::failure(int err) {
    if (certificateProblem.empty())
        return errorText(err);
    std::string text = "the registrar's certificate was refused: " + certificateProblem;
    // Used once, so that a later failure of another kind is not blamed on this certificate.
    certificateProblem.clear();
    return text;
}

// Called by start() and onRetry(), both at a time when no registration exists. A failure at any
// step goes to unreachable(), which sets up the next try.
void SipAccountLine::registerNow() {
    std::string why;
    if (!resolve(why) || !makeStack(why)) {
        unreachable(why);
        return;
    }
    const std::string aor = "sip:" + account.user + "@" + account.domain;
    const std::string registrarOfDomain = "sip:" + account.domain;
    // The REGISTER names the domain but travels to the address that was found. "lr" marks a loose
    // route, which leaves the request's own URI untouched on the way.
    const std::string route = registrarUri + ";lr";
    const char* routes[] = {route.c_str()};
    // Each new registration may answer one challenge again; see onAuth().
    authTries = 0;
    const int err =
        sipreg_register(&registration, stack, registrarOfDomain.c_str(), aor.c_str(),
                        account.displayName.empty() ? nullptr : account.displayName.c_str(),
                        aor.c_str(), uint32_t(account.expires.count()), account.user.c_str(),
                        routes, 1, 0, onAuth, this, false, onRegister, this, nullptr, nullptr);
    if (err) {
        unreachable(errorText(err));
        return;
    }
    // Halfway through: a registrar that counts in whole seconds, or a slow
    // answer, still finds the registration standing.
    (void)sipreg_set_rwait(registration, 50);
    // Stopped by connected(), unreachable() or dropRegistration(). Without it a silent registrar
    // would be noticed only after libre's longer time-out.
    tmr_start(&deadlineTimer, AnswerDeadlineMs, onDeadline, this);
}

// Ends the registration and its keep-alive but touches neither the stack nor the calls, so a phone
// that rings keeps ringing while the registrar is away.
void SipAccountLine::dropRegistration() {
    tmr_cancel(&keepAliveTimer);
    tmr_cancel(&deadlineTimer);
    keepAlive = static_cast<struct sip_request*>(mem_deref(keepAlive));
    registration = static_cast<sipreg*>(mem_deref(registration));
    registered = false;
}

// The one way out for failures that may pass. Once the account has given up or is closed it does
// nothing, so a late timer or answer cannot start a new try.
void SipAccountLine::unreachable(const std::string& reason) {
    if (givenUp || closed)
        return;
    tmr_cancel(&keepAliveTimer);
    tmr_cancel(&deadlineTimer);
    // Each call moves the backoff on, so it is called once per failure.
    const auto wait = backoff.next();
    if (sayUnreachable)
        say(what + ": " + reason + "; trying again");
    // One line on standard error per outage; connected() arms it again.
    sayUnreachable = false;
    // Cleared at once although the registration is dropped later: sendKeepAlive() and
    // onKeepAlive() look at this flag in between.
    registered = false;
    report(LineState::Unreachable, wait, reason);
    // Not from inside libre's own handler of the registration.
    retryAfterTeardown = true;
    // A timer of 0 ms fires from the event loop after the present handler has returned. It has to
    // run before the retry, because onRetry() registers only once the old registration is gone.
    tmr_start(&teardownTimer, 0, onTeardown, this);
    tmr_start(&retryTimer, uint64_t(wait.count()), onRetry, this);
}

void SipAccountLine::refused(const std::string& reason) {
    // Set first, so that any handler still to come finds the account given up. The deadline may
    // still be running, but then unreachable() returns at once.
    givenUp = true;
    tmr_cancel(&retryTimer);
    say(what + ": the registrar refused the registration (" + reason +
        "); not tried again until the settings change");
    report(LineState::Refused, {}, reason);
    retryAfterTeardown = false;
    tmr_start(&teardownTimer, 0, onTeardown, this);
}

// Runs for the first registration and again for every refresh. The message and the reset of the
// backoff belong only to the change from not registered to registered.
void SipAccountLine::connected() {
    tmr_cancel(&deadlineTimer);
    certificateProblem.clear();
    if (!registered) {
        say(what + ": registered at " + uriHost(registrarAddress));
        backoff.connected();
    }
    registered = true;
    sayUnreachable = true;
    report(LineState::Connected, {}, "");
    // Refreshes come here too. Starting the timer anew each time would push the next keep-alive
    // further away, so a running timer or an open OPTIONS is left alone.
    if (!tmr_isrunning(&keepAliveTimer) && !keepAlive)
        tmr_start(&keepAliveTimer, uint64_t(account.keepAlive.count()) * 1000, onKeepAliveTimer,
                  this);
}

void SipAccountLine::sendKeepAlive() {
    // One OPTIONS at a time; onKeepAlive() clears the pointer and starts the next interval.
    if (!registered || keepAlive)
        return;
    ++keepAliveSequence;
    // Goes to the same address as the REGISTER, so it tests the path the registration depends on.
    // The tag and the Call-ID are random each time, which makes every keep-alive a request of its
    // own.
    const int err = sip_requestf(
        &keepAlive, stack, true, "OPTIONS", registrarUri.c_str(), nullptr, nullptr, nullptr,
        onKeepAlive, this,
        // libre puts the request line, Via and Max-Forwards.
        "To: <sip:%s>\r\nFrom: <sip:%s@%s>;tag=%x\r\nCall-ID: %x%x\r\nCSeq: %u OPTIONS\r\n"
        "Content-Length: 0\r\n\r\n",
        account.domain.c_str(), account.user.c_str(), account.domain.c_str(), rand_u32(),
        rand_u32(), rand_u32(), keepAliveSequence);
    if (err) {
        unreachable(errorText(err));
        return;
    }
    tmr_start(&deadlineTimer, AnswerDeadlineMs, onDeadline, this);
}

// Answers to the first REGISTER and to refreshes arrive here. A 2xx connects, 401, 403 and 407
// give up for good, and anything else, such as 503, is tried again later.
void SipAccountLine::onRegister(int err, const sip_msg* msg, void* self) {
    auto* a = static_cast<SipAccountLine*>(self);
    if (a->givenUp || a->closed)
        return;
    if (!msg || msg->scode < 200) {
        // With neither a message nor an error, EPROTO gives the failure some text. Otherwise the
        // error itself is used, or the certificate's reason if one was noted.
        a->unreachable(a->failure(err ? err : EPROTO));
        return;
    }
    const std::string status = std::to_string(msg->scode) + " " + std::string(view(msg->reason));
    if (msg->scode < 300) {
        // libre refreshes the registration itself without passing registerNow(), so the allowance
        // for the next challenge is renewed here.
        a->authTries = 0;
        a->connected();
    } else if (msg->scode == 401 || msg->scode == 407 || msg->scode == 403) {
        // A challenge after our credentials, or a refusal: theirs to change.
        a->refused(status);
    } else {
        a->unreachable(status);
    }
}

// libre asks here for credentials after a challenge. The first one makes authTries 1 and is
// answered; a second makes it 2 and gets EACCES, and onRegister() then treats the 401 or 407 as a
// refusal.
int SipAccountLine::onAuth(char** user, char** password, const char*, void* self) {
    auto* a = static_cast<SipAccountLine*>(self);
    // libre would answer every new challenge with the same credentials, up
    // to its loop limit: one answer per REGISTER is all a right password needs.
    if (++a->authTries > 1)
        return EACCES;
    // Both strings are copies that pass to the caller.
    int err = str_dup(user, a->account.authUser.c_str());
    if (!err)
        err = str_dup(password, a->account.password.c_str());
    return err;
}

void SipAccountLine::onKeepAlive(int err, const sip_msg* msg, void* self) {
    auto* a = static_cast<SipAccountLine*>(self);
    // Cleared before anything else: a finished request must not be released again by
    // dropRegistration(), and a pointer left set would keep sendKeepAlive() from sending.
    a->keepAlive = nullptr;
    if (a->givenUp || a->closed || !a->registered)
        return;
    tmr_cancel(&a->deadlineTimer);
    // Any answer, even a refusal of OPTIONS, shows the registrar is there.
    if (err || !msg) {
        a->unreachable(a->failure(err ? err : EPROTO));
        return;
    }
    // Counted from the answer, so a slow registrar is asked less often and requests never pile up.
    tmr_start(&a->keepAliveTimer, uint64_t(a->account.keepAlive.count()) * 1000, onKeepAliveTimer,
              a);
}

// Serves REGISTER and OPTIONS alike, as both start the same timer.
void SipAccountLine::onDeadline(void* self) {
    static_cast<SipAccountLine*>(self)->unreachable("no answer from the registrar");
}

void SipAccountLine::onKeepAliveTimer(void* self) {
    static_cast<SipAccountLine*>(self)->sendKeepAlive();
}

void SipAccountLine::onRetry(void* self) {
    auto* a = static_cast<SipAccountLine*>(self);
    // While a registration still exists a new one would overwrite its pointer, so it has to have
    // been dropped first.
    if (!a->givenUp && !a->closed && !a->registration)
        a->registerNow();
}

void SipAccountLine::onTeardown(void* self) {
    static_cast<SipAccountLine*>(self)->dropRegistration();
}

// SA_ADDR leaves the port out of the comparison. A connection over TCP or TLS usually comes from a
// port picked at random and would otherwise never match.
bool SipAccountLine::allowed(const sa& source) const {
    return std::any_of(allowedAddresses.begin(), allowedAddresses.end(),
                       [&](const sa& a) { return sa_cmp(&a, &source, SA_ADDR); });
}

bool SipAccountLine::onRequestThunk(const sip_msg* msg, void* self) {
    return msg && static_cast<SipAccountLine*>(self)->onRequest(*msg);
}

// Returns true when the request has been dealt with; false leaves it to libre. INVITE comes first
// because invite() checks the source itself and also names a refused one on standard error.
bool SipAccountLine::onRequest(const sip_msg& msg) {
    const std::string_view method = view(msg.met);
    if (method == "INVITE") {
        invite(msg);
        return true;
    }
    // SIP sends no answer to an ACK, so it is taken silently before the check that would reply
    // 403.
    if (method == "ACK")
        return true;
    if (!allowed(msg.src)) {
        sip_reply(stack, &msg, 403, "Forbidden");
        return true;
    }
    if (method == "OPTIONS") {
        sip_replyf(stack, &msg, 200, "OK",
                   "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE\r\n"
                   "Content-Length: 0\r\n\r\n");
        return true;
    }
    // A CANCEL that belongs to a ringing INVITE reaches onCancel() instead; one that arrives here
    // matched nothing. A BYE has no call to end, as the line never answers one.
    if (method == "CANCEL" || method == "BYE") {
        sip_reply(stack, &msg, 481, "Call/Transaction Does Not Exist");
        return true;
    }
    return false;
}

// Every reason to refuse is checked before a Call exists, so those paths have nothing to undo. The
// source comes first: a stranger learns nothing of whether the line is busy or closing.
void SipAccountLine::invite(const sip_msg& msg) {
    if (!allowed(msg.src)) {
        sip_reply(stack, &msg, 403, "Forbidden");
        const std::string source = address(msg.src);
        // insert() tells whether the source is new, so each is named once. The size test before it
        // keeps the set from growing without limit.
        if (saidSources.size() < MaxSaidSources && saidSources.insert(source).second)
            say(what + ": refused an INVITE from " + source +
                ", which is neither the registrar nor a peer named in the settings");
        return;
    }
    // A tag in To marks a request inside an established dialog, and this line never establishes
    // one.
    if (msg.to.tag.l) {
        sip_reply(stack, &msg, 481, "Call/Transaction Does Not Exist");
        return;
    }
    if (msg.mb && msg.mb->end > MaxInviteBytes) {
        sip_reply(stack, &msg, 513, "Message Too Large");
        return;
    }
    if (closed || line.closing()) {
        sip_reply(stack, &msg, 480, "Temporarily Unavailable");
        return;
    }
    if (calls.size() >= MaxRinging || !line.roomForCall()) {
        sip_reply(stack, &msg, 486, "Busy Here");
        if (!saidBusy)
            say(what + ": " + std::to_string(calls.size()) +
                " calls ring at once; further calls are answered busy until fewer ring");
        saidBusy = true;
        return;
    }
    // The busy message is armed again only below half the limit. With calls hovering around the
    // limit it would otherwise be printed over and over.
    if (calls.size() < MaxRinging / 2)
        saidBusy = false;

    auto call = std::make_unique<Call>();
    call->owner = this;
    call->callId.assign(view(msg.callid));
    if (sip_strans_alloc(&call->transaction, stack, &msg, onCancel, call.get()) != 0) {
        // No transaction exists yet, so the reply goes out without one; the Call frees itself on
        // return.
        sip_reply(stack, &msg, 500, "Server Internal Error");
        return;
    }
    // endCall() needs the INVITE for its final reply, long after this handler has returned, so the
    // call holds a reference of its own.
    call->invite = static_cast<sip_msg*>(mem_ref(const_cast<sip_msg*>(&msg)));
    (void)sip_treply(&call->transaction, stack, &msg, 180, "Ringing");

    const SipCaller caller = callerOf(msg, account.user);
    // An account with a fixed slot rings that EAZ whatever number was called; otherwise the called
    // number decides.
    const char eaz = account.slot ? *account.slot : account.msnMap.eazFor(caller.called);
    // A call the program did not ask for still rings at the caller and stays in the list until it
    // ends, but it gets no PLCI and no messages.
    if (line.wants(eaz)) {
        const std::vector<uint8_t> calling = callingNumber(caller);
        capi11::CallIndication indication{};
        indication.plci = line.newPlci();
        indication.serviceIndicator = capi11::SiTelephony;
        indication.eaz = eaz;
        indication.calling = std::span<const uint8_t>(calling.data(), calling.size());
        // The CONNECT_IND goes first, as the name that follows refers to the PLCI it introduces.
        line.post(capi11::connectInd(line.applId(), line.number(), indication));
        if (!caller.displayName.empty())
            line.post(
                callerNameInd(line.applId(), line.number(), indication.plci, caller.displayName));
        call->plci = indication.plci;
        call->shown = true;
    }
    // Ends the call should its CANCEL never come. The pointer stays good after the move below,
    // which moves the unique_ptr and not the Call.
    tmr_start(&call->ringTimer, uint64_t(MaxRingSeconds) * 1000, onRingLimit, call.get());
    calls.push_back(std::move(call));
}

// Every end of a call passes here: it answers the INVITE, tells the program if it knew of the
// call, frees the PLCI and destroys the Call. `call` must not be used afterwards.
void SipAccountLine::endCall(Call* call, uint16_t scode, const char* reason, uint16_t info) {
    if (call->transaction)
        (void)sip_treply(&call->transaction, stack, call->invite, scode, reason);
    if (call->shown) {
        // While closing, the program gets no more messages, but the PLCI is still given back.
        if (!closed)
            line.post(capi11::disconnectInd(line.applId(), line.number(), call->plci, info));
        line.freePlci(call->plci);
    }
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [&](const std::unique_ptr<Call>& c) { return c.get() == call; }),
                calls.end());
}

// onTrace() has seen this CANCEL just before and, if its Reason said so, left the Call-ID in
// completedElsewhere. Cause 26 is 0x1A, so 0x3480|0x1A gives 0x349A; the normal clearing, cause
// 16, gives 0x3490.
void SipAccountLine::onCancel(void* arg) {
    auto* call = static_cast<Call*>(arg);
    SipAccountLine* a = call->owner;
    auto it = std::find(a->completedElsewhere.begin(), a->completedElsewhere.end(), call->callId);
    const bool elsewhere = it != a->completedElsewhere.end();
    // Taken out once used, so it cannot colour a later call and leaves room for others.
    if (elsewhere)
        a->completedElsewhere.erase(it);
    // Cause 26, non-selected user clearing: another phone took it.
    a->endCall(call, 487, "Request Terminated", elsewhere ? 0x349A : 0x3490);
}

void SipAccountLine::onRingLimit(void* arg) {
    auto* call = static_cast<Call*>(arg);
    call->owner->endCall(call, 480, "Temporarily Unavailable", 0x3490);
}

void SipAccountLine::noteCancel(const sip_msg& cancel, const sa& source) {
    if (!allowed(source) || !bridge::sip::completedElsewhere(cancel))
        return;
    // Copied into a string, because onTrace() frees the decoded message right after this.
    completedElsewhere.emplace_back(view(cancel.callid));
    if (completedElsewhere.size() > MaxCancelsKept)
        completedElsewhere.pop_front();
}

// libre hands a CANCEL's transaction its matching INVITE's handler without
// the CANCEL itself; its Reason is read here, before libre dispatches it.
void SipAccountLine::onTrace(bool tx, enum sip_transp, const sa* source, const sa*,
                             const uint8_t* packet, size_t length, void* self) {
    // libre calls this for each packet, sent ones too, so the cheap tests come first. The length
    // is checked before seven bytes are compared.
    if (tx || !source || length < 7 || length > MaxInviteBytes ||
        std::memcmp(packet, "CANCEL ", 7) != 0)
        return;
    // The decoder works on an mbuf of its own, so the packet, which libre still has to handle, is
    // left untouched.
    mbuf* mb = mbuf_alloc(length);
    if (!mb)
        return;
    sip_msg* msg = nullptr;
    if (mbuf_write_mem(mb, packet, length) == 0) {
        // Writing moved the position to the end; the decoder reads from the position and would
        // find nothing.
        mb->pos = 0;
        if (sip_msg_decode(&msg, mb) == 0 && msg)
            static_cast<SipAccountLine*>(self)->noteCancel(*msg, *source);
    }
    // Both are released on every path; msg is still null if decoding failed early, which mem_deref
    // accepts.
    mem_deref(msg);
    mem_deref(mb);
}

void SipAccountLine::close() {
    if (closed)
        return;
    // Set before anything is torn down: endCall() then posts nothing, and handlers that still fire
    // return at once.
    closed = true;
    tmr_cancel(&retryTimer);
    tmr_cancel(&teardownTimer);
    // endCall() removes its call from the list, so the loop ends.
    while (!calls.empty())
        endCall(calls.front().get(), 480, "Temporarily Unavailable", 0x3490);
    dropRegistration();
    // Without force the stack first finishes its open transactions, such as the final replies just
    // sent, and then calls onExit(). With no stack nothing would call it, so the owner is told
    // directly.
    if (stack)
        sip_close(stack, false);
    else
        line.accountClosed();
}

void SipAccountLine::onExit(void* self) {
    static_cast<SipAccountLine*>(self)->line.accountClosed();
}

} // namespace bridge::sip
