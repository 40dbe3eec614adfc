#include "drivers/sip/SipLineApplication.h"

#include "drivers/sip/SipAccountLine.h"

#include <re.h>
#include <re_dbg.h>

#include <cstdio>
#include <unistd.h>

namespace bridge::sip {

namespace {

// How long a closing line waits for its registrars to take the
// unregistration before it goes all the same.
constexpr uint64_t CloseWaitMs = 1500;

void libreOnce() {
    static const int done = [] {
        const int err = libre_init();
        // The line says what matters once, in its own words; libre's
        // warnings (each failed TLS handshake, in colour) would repeat it.
        dbg_init(DBG_ERR, DBG_NONE);
        return err;
    }();
    static_cast<void>(done);
}

} // namespace

struct SipLineApplication::StopTimer {
    tmr timer{};
};

SipLineApplication::SipLineApplication(size_t queueCapacity, std::vector<SipAccount> accountList)
    : BridgeApplication(queueCapacity), settings(std::move(accountList)),
      stopTimer(std::make_unique<StopTimer>()) {
    queue().onRoom([this] { wake(); });
}

SipLineApplication::~SipLineApplication() = default;

void SipLineApplication::run() {
    libreOnce();
    const int err = re_thread_init();
    if (err) {
        std::fprintf(stderr, "ringtrak SIP line: the SIP stack cannot start (%d)\n", err);
        while (!stopRequested())
            waitFor(-1, 0, -1);
        return;
    }
    tmr_init(&stopTimer->timer);
    fd_listen(wakeDescriptor(), FD_READ, onWake, this);
    for (const SipAccount& account : settings)
        accounts.push_back(std::make_unique<SipAccountLine>(*this, account));
    for (auto& account : accounts)
        account->start();
    // A stop requested before the loop runs still wakes it through the descriptor.
    re_main(nullptr);
    tmr_cancel(&stopTimer->timer);
    accounts.clear();
    fd_close(wakeDescriptor());
    re_thread_close();
}

void SipLineApplication::onWake(int, void* self) {
    auto* line = static_cast<SipLineApplication*>(self);
    uint64_t count;
    (void)!read(line->wakeDescriptor(), &count, sizeof count);
    if (line->stopRequested()) {
        line->close();
        return;
    }
    line->takeListenRequest();
    line->flush();
}

void SipLineApplication::onStopTimer(void*) {
    re_cancel();
}

void SipLineApplication::close() {
    if (stopping)
        return;
    stopping = true;
    open = accounts.size();
    tmr_start(&stopTimer->timer, CloseWaitMs, onStopTimer, this);
    for (auto& account : accounts)
        account->close();
    if (open == 0)
        re_cancel();
}

void SipLineApplication::accountClosed() {
    if (open > 0 && --open == 0)
        re_cancel();
}

void SipLineApplication::takeListenRequest() {
    if (!takeListenChange())
        return;
    listening = wantedListen();
    post(capi11::listenConf(applId(), listening->number, listening->controller, 0));
}

void SipLineApplication::post(std::vector<uint8_t> message) {
    if (backlog.empty() && queue().hasRoom())
        queue().post(std::move(message));
    else
        backlog.push_back(std::move(message));
}

void SipLineApplication::flush() {
    while (!backlog.empty() && queue().hasRoom()) {
        queue().post(std::move(backlog.front()));
        backlog.pop_front();
    }
}

bool SipLineApplication::roomForCall() const {
    // A call posts three messages at most: its ring, its name and its end.
    return backlog.size() + 3 <= MaxBacklog;
}

bool SipLineApplication::wants(char eaz) const {
    return listening && (listening->siMask & (1u << capi11::SiTelephony)) && eaz >= '0' &&
           eaz <= '9' && (listening->eazMask & (1u << (eaz - '0')));
}

uint16_t SipLineApplication::newPlci() {
    do {
        ++lastPlci;
    } while (lastPlci == 0 || plcis.count(lastPlci));
    plcis.insert(lastPlci);
    return lastPlci;
}

void SipLineApplication::freePlci(uint16_t plci) {
    plcis.erase(plci);
}

} // namespace bridge::sip
