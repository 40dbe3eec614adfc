// One SIP account of a line: its own SIP stack, its registration and the
// calls that ring it. Bridge thread only, inside libre's event loop.
//
// The registration: REGISTER with digest authentication through libre's
// registration client, which also registers again before it runs out; an
// OPTIONS to the registrar at every keep-alive interval keeps a NAT binding
// open and tells within a few seconds that the registrar no longer answers.
// A REGISTER refused with our credentials is said once and not tried again;
// any other failure is tried again after a growing pause.
//
// Over TLS the registrar's certificate must come from the system's
// authorities (or those of the account's CA file) and name the registrar's
// host; libre checks neither by itself, so the account's OpenSSL context
// does. Nothing, the password least, goes to a registrar that fails.
#ifndef RINGTRAK_DRIVERS_SIP_ACCOUNT_LINE_H
#define RINGTRAK_DRIVERS_SIP_ACCOUNT_LINE_H

#include "drivers/common/Backoff.h"
#include "drivers/common/LineState.h"
#include "drivers/sip/SipSettings.h"

#include <re.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bridge::sip {

class SipLineApplication;

class SipAccountLine {
public:
    SipAccountLine(SipLineApplication& line, SipAccount account);
    ~SipAccountLine();
    SipAccountLine(const SipAccountLine&) = delete;
    SipAccountLine& operator=(const SipAccountLine&) = delete;

    void start();
    // From the TLS handshake: why the registrar's certificate was not trusted.
    void certificateRefused(const std::string& why);
    // The registrar's host name for the TLS handshake; none for an address.
    const char* serverName() const;
    // Ends the calls, unregisters; the line hears accountClosed() once the
    // stack is done (or the line's own time limit ends the loop first).
    void close();

private:
    struct Call;

    void report(LineState state, std::chrono::milliseconds next, const std::string& reason);
    bool resolve(std::string& why);
    bool makeStack(std::string& why);
    bool makeTls(std::string& why);
    std::string failure(int err);
    void registerNow();
    void unreachable(const std::string& reason);
    void refused(const std::string& reason);
    void connected();
    void sendKeepAlive();
    void dropRegistration();

    bool allowed(const sa& source) const;
    bool onRequest(const sip_msg& msg);
    void invite(const sip_msg& msg);
    void endCall(Call* call, uint16_t scode, const char* reason, uint16_t info);
    void noteCancel(const sip_msg& cancel, const sa& source);

    static void onRegister(int err, const sip_msg* msg, void* self);
    static int onAuth(char** user, char** password, const char* realm, void* self);
    static void onKeepAlive(int err, const sip_msg* msg, void* self);
    static void onDeadline(void* self);
    static void onKeepAliveTimer(void* self);
    static void onRetry(void* self);
    static void onTeardown(void* self);
    static bool onRequestThunk(const sip_msg* msg, void* self);
    static void onCancel(void* call);
    static void onRingLimit(void* call);
    static void onExit(void* self);
    static void onTrace(bool tx, enum sip_transp tp, const sa* src, const sa* dst,
                        const uint8_t* packet, size_t length, void* self);

    SipLineApplication& line;
    const SipAccount account;
    const std::string what;
    Backoff backoff;

    struct sip* stack = nullptr;
    struct tls* tls = nullptr;
    std::string certificateProblem;
    struct sip_lsnr* listener = nullptr;
    struct sipreg* registration = nullptr;
    struct sip_request* keepAlive = nullptr;
    tmr retryTimer{};
    tmr keepAliveTimer{};
    tmr deadlineTimer{};
    tmr teardownTimer{};
    sa registrarAddress{};
    std::vector<sa> allowedAddresses;
    std::string registrarUri;
    uint32_t keepAliveSequence = 0;
    // Challenges answered since the last registration that succeeded.
    int authTries = 0;

    std::optional<LineState> reportedState;
    bool registered = false;
    bool givenUp = false;
    bool retryAfterTeardown = false;
    bool closed = false;
    bool sayUnreachable = true;
    bool saidBusy = false;
    std::set<std::string> saidSources;
    // CANCELs seen that said the call was completed elsewhere, by Call-ID.
    std::deque<std::string> completedElsewhere;
    std::vector<std::unique_ptr<Call>> calls;
};

} // namespace bridge::sip

#endif
