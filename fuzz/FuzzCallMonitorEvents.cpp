// What the call monitor bridge makes of the router's events: RING, CALL,
// CONNECT and DISCONNECT lines, as the bridge thread handles them, on a
// bridge that listens as the input says.
//
// Input: the EAZ and SI masks of the listen request, then the router's
// stream.
//
// Checked: a RING the application listens for becomes one CONNECT_IND with a
// PLCI of its own (never 0, never one of a call still standing), the EAZ of
// the called number and the caller's digits; anything else becomes none. The
// first CONNECT of a call becomes one "answered" call details indication
// naming the extension, a later one none. A DISCONNECT_IND comes only for the
// call that carries that connection id, and always while the bridge has not
// had to forget calls: after an answer it says answered elsewhere (0x349A)
// behind an "ended" indication with the seconds talked, else normal clearing
// (0x3490). A connection id used again ends the call it named. Every record
// is as long as its length field.

#include "drivers/callmonitor/CallMonitorApplication.h"
#include "drivers/common/ByteOrder.h"
#include "drivers/common/CallDetails.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace bridge;
using namespace bridge::callmonitor;

namespace {

class Bridge : public CallMonitorApplication {
public:
    using CallMonitorApplication::CallMonitorApplication;
    using CallMonitorApplication::handle;
    using CallMonitorApplication::takeListenRequest;

protected:
    void run() override {}
};

std::vector<std::vector<uint8_t>> drain(Bridge& bridge) {
    std::vector<std::vector<uint8_t>> out;
    void* fetched = nullptr;
    while (bridge.queue().fetch(&fetched) == 0) {
        const auto* m = static_cast<const uint8_t*>(fetched);
        out.emplace_back(m, m + get16(m));
    }
    return out;
}

bool isCommand(const std::vector<uint8_t>& m, uint8_t command, uint8_t subcommand) {
    return m.size() >= 10 && m[4] == command && m[5] == subcommand;
}

// A call details indication of this kind for the PLCI, with these seconds and text.
bool isDetails(const std::vector<uint8_t>& m, uint16_t plci, CallDetail kind, uint32_t seconds,
               const std::string& text) {
    return isCommand(m, ManufacturerCommand, capi11::Ind) && m.size() >= 20 &&
           std::equal(std::begin(CallDetailsTag), std::end(CallDetailsTag), m.begin() + 8) &&
           get16(m.data() + 12) == plci && m[14] == uint8_t(kind) &&
           get32(m.data() + 15) == seconds && m[19] == m.size() - 20 &&
           std::string(m.begin() + 20, m.end()) == text;
}

bool isDisconnect(const std::vector<uint8_t>& m, uint16_t plci, uint16_t info) {
    return isCommand(m, capi11::Disconnect, capi11::Ind) && m.size() == 12 &&
           get16(m.data() + 8) == plci && get16(m.data() + 10) == info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static const MsnMap msnMap = MsnMap::parse("0=4711,3=0301234567,5=+49 30 555,9=#31");
    CallMonitorOptions options;
    options.host = "router.invalid";
    options.msnMap = msnMap;
    Bridge bridge(4096, options);

    const uint16_t eazMask = get16(data) & 0x03FF, siMask = get16(data + 2);
    std::vector<uint8_t> request{17, 0, 0, 0, capi11::Listen, capi11::Req, 7, 0, 0, 0x40, 0, 0, 0};
    put16(request, eazMask);
    put16(request, siMask);
    if (bridge.putMessage(capi11::readHeader(request.data()), request.data()) != 0)
        std::abort();
    bridge.takeListenRequest();
    const auto conf = drain(bridge);
    if (conf.size() != 1 || !isCommand(conf[0], capi11::Listen, capi11::Conf))
        std::abort();

    struct Standing {
        uint16_t plci;
        bool answered;
    };
    std::map<std::string, Standing> standing; // by connection id, the calls passed on
    size_t passedOn = 0;
    LineSplitter splitter;
    splitter.feed(
        std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4),
        [&](std::string_view line) {
            const auto event = CallMonitorEvent::parse(line);
            if (!event)
                return;
            bridge.handle(*event);
            const auto records = drain(bridge);
            for (const auto& m : records)
                if (m.size() != get16(m.data()))
                    std::abort();
            const auto before = standing.find(event->connId);
            const bool wasStanding = before != standing.end();
            const uint16_t plci = wasStanding ? before->second.plci : 0;
            const bool answered = wasStanding && before->second.answered;
            if (wasStanding)
                standing.erase(before);

            if (event->kind == CallMonitorEvent::Kind::Ring) {
                const char eaz = msnMap.eazFor(event->called);
                const bool heard =
                    (siMask & (1u << capi11::SiTelephony)) && (eazMask & (1u << (eaz - '0')));
                if (records.size() != (heard ? 1u : 0u))
                    std::abort();
                if (!heard)
                    return;
                const auto& m = records[0];
                if (!isCommand(m, capi11::Connect, capi11::Ind) || m.size() < 15)
                    std::abort();
                const uint16_t newPlci = get16(m.data() + 8);
                if (newPlci == 0 || uint8_t(m[13]) != uint8_t(eaz))
                    std::abort();
                for (const auto& [id, p] : standing)
                    if (p.plci == newPlci && passedOn < 64)
                        std::abort();
                const std::string calling(m.begin() + 15, m.end());
                const std::string expected = event->caller.empty() ? "" : "\x81" + event->caller;
                if (m[14] != calling.size() || calling != expected)
                    std::abort();
                standing[event->connId] = {newPlci, false};
                ++passedOn;
            } else if (event->kind == CallMonitorEvent::Kind::Disconnect) {
                // A call the bridge had to forget ends with nothing.
                if (records.empty() && (!wasStanding || passedOn > 64))
                    return;
                if (!wasStanding)
                    std::abort();
                if (answered) {
                    if (records.size() != 2 ||
                        !isDetails(records[0], plci, CallDetail::Ended,
                                   event->duration.value_or(UnknownSeconds), "") ||
                        !isDisconnect(records[1], plci, AnsweredElsewhere))
                        std::abort();
                } else if (records.size() != 1 || !isDisconnect(records[0], plci, NormalClearing)) {
                    std::abort();
                }
            } else if (event->kind == CallMonitorEvent::Kind::Connect && wasStanding && !answered) {
                standing[event->connId] = {plci, true};
                if (records.empty() && passedOn > 64)
                    return;
                if (records.size() != 1 ||
                    !isDetails(records[0], plci, CallDetail::Answered, 0, event->extension))
                    std::abort();
            } else {
                if (!records.empty())
                    std::abort();
                // CALL, and CONNECT once answered, leave the call as it stood.
                if (wasStanding)
                    standing[event->connId] = {plci, answered};
            }
        });
    return 0;
}
