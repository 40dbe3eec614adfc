/*
 * Serves one CAPI 1.1 application from a CAPI 2.0 stack. run() registers with the stack, waits on
 * its descriptor and gives each message to handle(), which answers the stack and posts what
 * concerns the application to the queue. connect() and disconnect() hold the registration together
 * with the state that is only valid under it, so the listen request is sent again after each new
 * registration. A request may go to several controllers, whose confirmations are gathered into
 * one. `calls` holds the PLCIs passed on, and only their later messages reach the application.
 */
#include "drivers/capi20/Capi20Application.h"

#include "drivers/capi20/Capi20Messages.h"
#include "drivers/capi20/Capi20Stack.h"
#include "drivers/common/Backoff.h"
#include "drivers/common/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace bridge::capi20 {

namespace {

// Calls whose disconnection never came are forgotten beyond this many.
constexpr size_t MaxCalls = 64;

// When a remote CAPI stalls in the middle of a message, a fetch gives up
// after this long instead of holding the bridge thread for ever.
constexpr int ReceiveTimeoutSeconds = 10;

// Info value of a LISTEN_CONF when the stack has no controller to listen on.
constexpr uint16_t IllegalController = 0x2002;

void note(const char* text) {
    std::fprintf(stderr, "ringtrak capi20 bridge: %s\n", text);
}

// A remote CAPI runs over TCP: notice a dead peer, and never block for ever
// inside the library. On the kernel's device these calls fail harmlessly.
void tuneDescriptor(int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    timeval timeout{ReceiveTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

} // namespace

Capi20Application::Capi20Application(size_t queueCapacity, Capi20Options opts)
    : BridgeApplication(queueCapacity), options(std::move(opts)) {}

Capi20Application::~Capi20Application() {
    // Does nothing when run() has already released the registration.
    disconnect();
}

bool Capi20Application::connect() {
    // Set only when a stack is there but turns the registration down: run() then stops trying,
    // whereas it keeps retrying after the other failures.
    refused = false;
    if (!Capi20Stack::isInstalled())
        return false;
    capiId = Capi20Stack::registerApplication(options.maxLogicalConnections, options.maxBDataBlocks,
                                              options.maxBDataLen);
    if (!capiId) {
        refused = true;
        return false;
    }
    descriptor = Capi20Stack::fileno(*capiId);
    if (descriptor < 0) {
        // Without a descriptor there is nothing to wait on, so the registration is given back and
        // run() tries again later.
        disconnect();
        return false;
    }
    tuneDescriptor(descriptor);
    return true;
}

void Capi20Application::disconnect() {
    if (capiId)
        Capi20Stack::release(*capiId);
    // confirmNumber is left alone on purpose of the next registration: a request still unconfirmed
    // is confirmed once the listen has been sent again.
    capiId.reset();
    descriptor = -1;
    listening.reset();
    listenConfsDue = 0;
    calls.clear();
}

std::string Capi20Application::lineName() const {
    return options.controller ? "CAPI 2.0 controller " + std::to_string(options.controller)
                              : std::string("CAPI 2.0 (all controllers)");
}

void Capi20Application::run() {
    Backoff backoff(options.reconnectMax);
    bool relisten = false;
    const std::string what = lineName();
    // connect() may have succeeded before run() was entered; the loop then goes straight to
    // listening.
    if (capiId)
        reportLineState(LineState::Connected, {}, what);
    while (!stopRequested()) {
        if (!capiId && refused) {
            // Asking again would be refused again: only new settings, which
            // mean a new registration with the bridge, can change that.
            reportLineState(LineState::Refused, {}, what, "the CAPI refused the registration");
            while (pause(std::chrono::hours(1))) {
            }
            break;
        }
        if (!capiId) {
            const auto wait = backoff.next();
            reportLineState(LineState::NoDevice, wait, what, "no ISDN card or remote CAPI");
            if (!pause(wait))
                break;
            if (!connect())
                continue;
            note("connected to the CAPI");
            backoff.connected();
            reportLineState(LineState::Connected, {}, what);
            // The stack knows nothing of the listen requests made under an earlier registration.
            relisten = true;
        }
        // Taken in any case, also when relisten is set: a request made while disconnected is then
        // sent once, and confirmed. A mere repeat asks for no new confirmation.
        const bool requested = takeListenChange();
        if (requested || relisten)
            sendListen(requested);
        relisten = false;
        const Readiness ready = waitFor(descriptor, POLLIN, -1);
        if (ready.revents == 0)
            continue;
        std::vector<uint8_t> message;
        const unsigned rc = Capi20Stack::getMessage(*capiId, message);
        if (rc == 0) {
            handle(message);
        } else if (rc == QueueOverflow) {
            // The registration stands after an overflow; the application is only told that
            // messages are missing.
            queue().postLost();
        } else if (rc != DamagedMessage) {
            // A readable descriptor with no message: the remote end closed or
            // the stack went away. Calls in between are lost to the application.
            note("lost the CAPI; reconnecting");
            // Without capiId the next round waits and registers anew.
            disconnect();
            queue().postLost();
        }
    }
    disconnect();
}

void Capi20Application::sendListen(bool confirm) {
    std::optional<capi11::ListenRequest> request = wantedListen();
    if (!request)
        return;
    listening = request;

    std::vector<unsigned> controllers;
    if (options.controller != 0) {
        controllers.push_back(options.controller);
    } else {
        // Controllers count from 1: a count of 3 gives 1, 2 and 3. An unknown count is taken as
        // one controller, and a count of 0 leaves the list empty.
        const unsigned count = Capi20Stack::controllerCount().value_or(1);
        for (unsigned c = 1; c <= count; ++c)
            controllers.push_back(c);
    }
    // An empty EAZ mask means: stop listening.
    const uint32_t cipMask = request->eazMask ? cipMaskFor(request->siMask) : 0;
    // Any bit in the application's mask asks for the same fixed set of infos.
    const uint32_t infoMask = request->infoMask ? InfoMaskUseful : 0;
    if (confirm)
        confirmNumber = request->number;
    listenInfo = controllers.empty() ? IllegalController : 0;
    listenConfsDue = unsigned(controllers.size());
    for (unsigned c : controllers)
        send(listenReq(uint16_t(*capiId), capiNumber++, c, infoMask, cipMask));
    // No controller will answer, so an empty message takes the same path: it leaves listenInfo at
    // IllegalController and posts the confirmation at once.
    if (controllers.empty())
        handleListenConf({});
}

void Capi20Application::send(std::vector<uint8_t> message) {
    if (capiId)
        (void)Capi20Stack::putMessage(*capiId, std::move(message));
}

void Capi20Application::handle(std::span<const uint8_t> message) {
    // Bytes 4 and 5 hold command and subcommand, 6 and 7 the message number, 8 to 11 the PLCI, and
    // the parameters start at 12. The header must be complete, as it is read before any length
    // test.
    const uint8_t command = message[4];
    const uint8_t subcommand = message[5];
    const uint16_t number = get16(message.data() + 6);
    if (subcommand == Conf) {
        if (command == Listen)
            handleListenConf(message);
        return;
    }
    if (subcommand != Ind || message.size() < 12)
        return;
    const uint32_t plci = get32(message.data() + 8);
    switch (command) {
    case Connect:
        handleConnect(message, number);
        break;
    case Disconnect: {
        // The stack gets its response for every call, also for those the application never heard
        // of.
        send(plciResp(uint16_t(*capiId), Disconnect, number, plci));
        if (passedOn(plci)) {
            // The reason takes bytes 12 and 13, so it needs 14 bytes; a shorter message gives 0.
            const uint16_t reason = message.size() >= 14 ? get16(message.data() + 12) : 0;
            // A CAPI 2.0 PLCI lies in the low 16 bits, so the narrowing keeps it whole.
            queue().post(capi11::disconnectInd(applId(), nextNumber(), uint16_t(plci), reason));
            forget(plci);
        }
        break;
    }
    case Info: {
        send(plciResp(uint16_t(*capiId), Info, number, plci));
        if (!passedOn(plci) || message.size() < 14)
            break;
        const uint16_t infoNumber = get16(message.data() + 12);
        // Message types and progress reports have no CAPI 1.1 counterpart.
        if (infoNumber & 0xC000)
            break;
        // An element that cannot be read is passed on with empty content.
        const auto element = readStruct(message, 14);
        queue().post(capi11::infoInd(applId(), nextNumber(), uint16_t(plci), infoNumber,
                                     element ? element->content : std::span<const uint8_t>()));
        break;
    }
    default:
        break;
    }
}

void Capi20Application::handleConnect(std::span<const uint8_t> message, uint16_t number) {
    const auto ind = parseConnectInd(message);
    if (!ind)
        return;
    // Answered before any filter, so the stack is not left waiting when nobody listens. Ignoring
    // the call leaves it ringing at other devices on the line.
    send(connectResp(uint16_t(*capiId), number, ind->plci, RejectIgnore));
    if (!listening)
        return;
    const auto call = callFor(*ind, *listening, options.msnMap);
    if (!call)
        return;
    queue().post(capi11::connectInd(applId(), nextNumber(), *call));
    // Noted only for calls passed on: this is what lets their Info and Disconnect through in
    // handle().
    calls.push_back(ind->plci);
    if (calls.size() > MaxCalls)
        calls.pop_front();
}

void Capi20Application::handleListenConf(std::span<const uint8_t> message) {
    // The first info other than 0 is kept: answers of 0, 0x2002 and 0 from three controllers are
    // confirmed as 0x2002.
    if (message.size() >= 14 && listenInfo == 0)
        listenInfo = get16(message.data() + 12);
    if (listenConfsDue > 0)
        --listenConfsDue;
    // Waits for the last controller. After a mere repeat of the listen there is no number to
    // confirm, and nothing is posted.
    if (listenConfsDue > 0 || !confirmNumber)
        return;
    const uint8_t controller = listening ? listening->controller : 0;
    queue().post(capi11::listenConf(applId(), *confirmNumber, controller, listenInfo));
    // Cleared so that a later repeat is not confirmed a second time.
    confirmNumber.reset();
}

bool Capi20Application::passedOn(uint32_t plci) const {
    return std::find(calls.begin(), calls.end(), plci) != calls.end();
}

void Capi20Application::forget(uint32_t plci) {
    calls.erase(std::remove(calls.begin(), calls.end(), plci), calls.end());
}

} // namespace bridge::capi20
