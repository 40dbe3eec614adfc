// Payloads that arrive on a subscribed call or hang-up topic: anything a
// broker passes on. What is accepted must come back through its own JSON,
// a hang-up's outcome, ring and talk lengths and who answered among it.

#include "publish/CallMessage.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto call = CallMessage::parseCall(data, size)) {
        if (call->slot && (*call->slot < 0 || *call->slot > 9))
            std::abort();
        const std::string again = CallMessage::callJson(*call);
        const auto back = CallMessage::parseCall(again.data(), again.size());
        if (again.size() <= CallMessage::MAX_PAYLOAD &&
            (!back || back->id != call->id || back->blocked != call->blocked))
            std::abort();
    }
    if (const auto hangUp = CallMessage::parseHangUp(data, size)) {
        // Lengths read are seconds a call can last, never negative.
        const auto seconds = [](const std::optional<double>& s) {
            return !s || (*s >= 0 && *s <= 366.0 * 24 * 3600);
        };
        if (hangUp->outcome &&
            (!seconds(hangUp->outcome->ringSeconds) || !seconds(hangUp->outcome->talkSeconds)))
            std::abort();
        const std::string again = CallMessage::hangUpJson(*hangUp);
        if (again.size() <= CallMessage::MAX_PAYLOAD) {
            const auto back = CallMessage::parseHangUp(again.data(), again.size());
            if (!back || back->id != hangUp->id ||
                back->outcome.has_value() != hangUp->outcome.has_value())
                std::abort();
            if (const auto& o = hangUp->outcome;
                o &&
                (back->outcome->kind != o->kind || back->outcome->ringSeconds != o->ringSeconds ||
                 back->outcome->talkSeconds != o->talkSeconds ||
                 // Bytes that are not UTF-8 come back replaced.
                 back->outcome->answeredBy.has_value() != o->answeredBy.has_value()))
                std::abort();
        }
    }
    return 0;
}
