// What the CAPI 2.0 bridge does with the messages a stack hands it: the
// length check of a fetched message, then CONNECT_IND, DISCONNECT_IND,
// INFO_IND and LISTEN_CONF as the bridge thread handles them, on a bridge
// that listens as the input says. The stack is a stand-in that records what
// the bridge sends; libcapi20 is not involved.
//
// Input: the controller count (0 to 3), the EAZ and SI masks of the listen
// request, then fetched messages, each a 16-bit count and that many bytes
// put at the start of the library's receive buffer.
//
// Checked: every indication gets exactly its one response; the application
// hears of a disconnection or information only for a call it was offered;
// its LISTEN_CONF comes once, after every controller has confirmed; every
// CAPI 1.1 record is as long as its length field.

#include "drivers/capi20/Capi20Application.h"
#include "drivers/capi20/Capi20Messages.h"
#include "drivers/capi20/Capi20Stack.h"
#include "drivers/common/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>

using namespace bridge;
using namespace bridge::capi20;

namespace {

struct StandIn {
    unsigned controllers = 1;
    std::vector<std::vector<uint8_t>> sent;
};
StandIn stack;

// What the library's receive buffer holds: room for more than any message
// the length check lets through.
constexpr size_t ReceiveBuffer = 2 * MaxMessage;

class Bridge : public Capi20Application {
public:
    using Capi20Application::Capi20Application;
    using Capi20Application::handle;
    using Capi20Application::sendListen;

protected:
    void run() override {}
};

std::vector<uint8_t> listenRequest(uint16_t number, uint16_t eazMask, uint16_t siMask) {
    std::vector<uint8_t> m{
        17,   0, 0, 0, capi11::Listen, capi11::Req, uint8_t(number), uint8_t(number >> 8), 0,
        0x40, 0, 0, 0};
    put16(m, eazMask);
    put16(m, siMask);
    return m;
}

} // namespace

// The stand-in stack.
namespace bridge::capi20 {
bool Capi20Stack::isInstalled() {
    return true;
}
std::optional<unsigned> Capi20Stack::registerApplication(unsigned, unsigned, unsigned) {
    return 1;
}
void Capi20Stack::release(unsigned) {}
int Capi20Stack::fileno(unsigned) {
    static const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return descriptor;
}
unsigned Capi20Stack::putMessage(unsigned, std::vector<uint8_t> message) {
    stack.sent.push_back(std::move(message));
    return 0;
}
unsigned Capi20Stack::getMessage(unsigned, std::vector<uint8_t>&) {
    return NoMessage;
}
std::optional<unsigned> Capi20Stack::controllerCount() {
    return stack.controllers;
}
} // namespace bridge::capi20

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    stack = StandIn{};
    stack.controllers = data[0] % 4;
    static const MsnMap msnMap = MsnMap::parse("0=4711,3=0301234567,5=+49 30 555");
    Capi20Options options;
    options.msnMap = msnMap;
    Bridge bridge(1024, options);
    if (!bridge.connect())
        std::abort();

    constexpr uint16_t ListenNumber = 0x4242;
    const std::vector<uint8_t> request =
        listenRequest(ListenNumber, uint16_t(get16(data + 1) & 0x03FF), get16(data + 3));
    if (bridge.putMessage(capi11::readHeader(request.data()), request.data()) != 0)
        std::abort();
    bridge.sendListen(true);
    if (stack.sent.size() != stack.controllers)
        std::abort();

    std::vector<uint32_t> offered; // CAPI 2.0 PLCIs of calls passed on
    size_t passedOn = 0;
    unsigned listenConfs = 0, listenConfsSeen = 0;
    size_t at = 5;
    for (;;) {
        // The bridge's queue: what the application would fetch now.
        void* fetched = nullptr;
        while (bridge.queue().fetch(&fetched) == 0) {
            const auto* m = static_cast<const uint8_t*>(fetched);
            const capi11::Header h = capi11::readHeader(m);
            if (h.command == capi11::Listen && h.subcommand == capi11::Conf) {
                if (h.number != ListenNumber || ++listenConfsSeen > 1 ||
                    listenConfs < stack.controllers)
                    std::abort();
            }
        }
        if (at + 2 > size)
            break;
        std::vector<uint8_t> receive(ReceiveBuffer, 0);
        const size_t count =
            std::min<size_t>(get16(data + at) % (ReceiveBuffer + 1), size - at - 2);
        std::memcpy(receive.data(), data + at + 2, count);
        at += 2 + count;

        std::vector<uint8_t> message;
        const unsigned rc = copyFetched(receive.data(), message);
        const uint16_t length = get16(receive.data());
        if ((rc == 0) != (length >= 8 && length <= MaxMessage))
            std::abort();
        if (rc != 0)
            continue;
        if (message.size() != length)
            std::abort();
        message.shrink_to_fit();

        stack.sent.clear();
        bridge.handle(message);
        const uint8_t command = message[4], subcommand = message[5];
        const uint16_t number = get16(message.data() + 6);
        const bool indication = subcommand == Ind && message.size() >= 12;
        const uint32_t plci = indication ? get32(message.data() + 8) : 0;
        if (command == Listen && subcommand == Conf)
            ++listenConfs;

        // The stack's side: exactly the one response, or none.
        size_t responses = 0;
        if (indication && (command == Disconnect || command == Info))
            responses = 1;
        if (indication && command == Connect && parseConnectInd(message))
            responses = 1;
        if (stack.sent.size() != responses)
            std::abort();
        if (responses) {
            const std::vector<uint8_t>& resp = stack.sent[0];
            if (resp.size() < 12 || resp[4] != command || resp[5] != Resp ||
                get16(resp.data() + 6) != number || get32(resp.data() + 8) != plci)
                std::abort();
        }

        // The application's side.
        std::vector<std::vector<uint8_t>> passed;
        while (bridge.queue().fetch(&fetched) == 0) {
            const auto* m = static_cast<const uint8_t*>(fetched);
            passed.emplace_back(m, m + get16(m));
        }
        const bool wasOffered = std::count(offered.begin(), offered.end(), plci) > 0;
        for (const std::vector<uint8_t>& m : passed) {
            const capi11::Header h = capi11::readHeader(m.data());
            const uint16_t word = uint16_t(h.command | h.subcommand << 8);
            if (word == (capi11::Listen | capi11::Conf << 8)) {
                if (h.number != ListenNumber || ++listenConfsSeen > 1 ||
                    listenConfs < stack.controllers)
                    std::abort();
                continue;
            }
            if (!indication || m.size() < 10 || get16(m.data() + 8) != uint16_t(plci))
                std::abort();
            if (word == (capi11::Connect | capi11::Ind << 8) && command == Connect) {
                offered.push_back(plci);
                ++passedOn;
            } else if (word == (capi11::Disconnect | capi11::Ind << 8) && command == Disconnect &&
                       wasOffered) {
                std::erase(offered, plci);
            } else if (!(word == (capi11::Info | capi11::Ind << 8) && command == Info &&
                         wasOffered)) {
                std::abort();
            }
        }
        // While no offered call has been forgotten, a disconnection of one
        // always reaches the application.
        if (indication && command == Disconnect && wasOffered && passedOn <= 64 && passed.empty())
            std::abort();
    }
    if (stack.controllers == 0 && listenConfsSeen != 1)
        std::abort();
    return 0;
}
