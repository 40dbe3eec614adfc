// One CAPI 1.1 application fed by the calls to one or more SIP accounts: an
// extension that registers, lets every call ring and never answers.
//
// The bridge thread runs libre's event loop, which alone touches the SIP
// stacks: it registers each account, keeps the registration alive, answers
// INVITEs 180 and CANCELs 487, and posts CONNECT_IND, the caller's name and
// DISCONNECT_IND. Application threads only leave the wanted listen request
// and fetch; the loop wakes on the bridge's wake descriptor. Messages the
// application's queue has no room for wait, in order, in a bounded backlog
// of the line's own; a call that would overflow it is answered busy.
#ifndef RINGTRAK_DRIVERS_SIP_LINE_APPLICATION_H
#define RINGTRAK_DRIVERS_SIP_LINE_APPLICATION_H

#include "drivers/common/BridgeApplication.h"
#include "drivers/sip/SipSettings.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace bridge::sip {

// Calls of one account ringing at once; one more is answered 486 Busy Here.
constexpr size_t MaxRinging = 32;
// Messages held back for a full application queue.
constexpr size_t MaxBacklog = 256;
// A call nobody ended is let go after this long, as one nobody took.
constexpr unsigned MaxRingSeconds = 300;
// An INVITE larger than this is answered 513 Message Too Large.
constexpr size_t MaxInviteBytes = 16384;

class SipAccountLine;

class SipLineApplication : public BridgeApplication {
public:
    SipLineApplication(size_t queueCapacity, std::vector<SipAccount> accounts);
    ~SipLineApplication() override;

    // Bridge thread, for the accounts.
    void post(std::vector<uint8_t> message);
    [[nodiscard]] bool roomForCall() const;
    [[nodiscard]] bool wants(char eaz) const;
    [[nodiscard]] uint16_t newPlci();
    void freePlci(uint16_t plci);
    uint16_t number() { return nextNumber(); }
    [[nodiscard]] bool closing() const { return stopping; }
    void accountClosed();

protected:
    void run() override;

private:
    static void onWake(int flags, void* self);
    static void onStopTimer(void* self);
    void takeListenRequest();
    void flush();
    void close();

    const std::vector<SipAccount> settings;
    std::vector<std::unique_ptr<SipAccountLine>> accounts;

    // Bridge thread only.
    std::deque<std::vector<uint8_t>> backlog;
    std::optional<capi11::ListenRequest> listening;
    std::set<uint16_t> plcis;
    uint16_t lastPlci = 0;
    bool stopping = false;
    size_t open = 0;
    struct StopTimer;
    std::unique_ptr<StopTimer> stopTimer;
};

} // namespace bridge::sip

#endif
