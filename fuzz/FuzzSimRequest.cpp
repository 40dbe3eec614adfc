// The simulated line's control requests, as its socket hands them over: one
// request per line, to a line with two registered programs that listen on
// EAZs of the input's choosing and fetch when a line "!N" says so (N
// messages each). Every reply is one line of OK, ERR or BUSY; every message
// fetched is backed by as many bytes as its length field claims.

#include "drivers/sim/SimLine.h"
#include "fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

SimLine& line() {
    static SimLine& simLine = []() -> SimLine& {
        setenv("RINGTRAK_SIM_SOCKET", (fuzzScratchDirectory() + "/line.sock").c_str(), 1);
        return SimLine::instance();
    }();
    return simLine;
}

std::vector<uint8_t> listenRequest(uint16_t applId, uint16_t eazMask) {
    return {17, 0, uint8_t(applId),  uint8_t(applId >> 8),  0x05, 0x00, 0, 0, 0, 0x40, 0,
            0,  0, uint8_t(eazMask), uint8_t(eazMask >> 8), 0xFF, 0xFF};
}

void checkReply(const std::string& reply) {
    if (reply.empty() || reply.back() != '\n' || reply.find('\n') != reply.size() - 1)
        std::abort();
    if (reply.rfind("OK", 0) != 0 && reply.rfind("ERR ", 0) != 0 && reply.rfind("BUSY ", 0) != 0)
        std::abort();
}

void fetch(SimLine& sim, uint16_t applId, int count) {
    for (int i = 0; i < count; ++i) {
        void* message = nullptr;
        if (sim.getMessage(applId, &message) != SimLine::CAPI_OK)
            return;
        const auto* m = static_cast<const uint8_t*>(message);
        const size_t claimed = size_t(m[0] | m[1] << 8);
        // Touches every byte the length field claims (the sanitizer watches).
        volatile uint8_t sum = 0;
        for (size_t k = 0; k < claimed || k < 8; ++k)
            sum = uint8_t(sum + m[k]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    SimLine& sim = line();
    // Queues of 1 to 16 messages, so that a full one is reached.
    const uint16_t first = sim.registerApplication(uint16_t(data[0] % 16 + 1));
    const uint16_t second = sim.registerApplication(uint16_t(data[1] % 16 + 1));
    if (!first || !second)
        std::abort();
    std::vector<uint8_t> listen = listenRequest(first, uint16_t(data[2] | (data[3] & 0x03) << 8));
    if (sim.putMessage(first, listen.data()) != SimLine::CAPI_OK)
        std::abort();
    if (data[4] & 1) {
        listen = listenRequest(second, uint16_t(data[4] << 2));
        if (sim.putMessage(second, listen.data()) != SimLine::CAPI_OK)
            std::abort();
    }

    std::string_view requests(reinterpret_cast<const char*>(data) + 5, size - 5);
    while (!requests.empty()) {
        const size_t end = requests.find('\n');
        const std::string request(requests.substr(0, end));
        requests.remove_prefix(end == std::string_view::npos ? requests.size() : end + 1);
        if (request.size() == 2 && request[0] == '!' && request[1] >= '0' && request[1] <= '9') {
            fetch(sim, first, request[1] - '0');
            fetch(sim, second, request[1] - '0');
            continue;
        }
        checkReply(sim.handleRequest(request));
    }
    fetch(sim, first, 64);
    fetch(sim, second, 64);
    if (sim.release(second) != SimLine::CAPI_OK || sim.release(first) != SimLine::CAPI_OK)
        std::abort();
    return 0;
}
