// Payloads that arrive on a subscribed call or hang-up topic: anything a
// broker passes on. What is accepted must come back through its own JSON.

#include "publish/CallMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto call = CallMessage::parseCall(data, size)) {
        if (call->slot && (*call->slot < 0 || *call->slot > 9))
            std::abort();
        const std::string again = CallMessage::callJson(*call);
        const auto back = CallMessage::parseCall(again.data(), again.size());
        if (again.size() <= CallMessage::MAX_PAYLOAD && (!back || back->id != call->id))
            std::abort();
    }
    if (const auto hangUp = CallMessage::parseHangUp(data, size)) {
        const std::string again = CallMessage::hangUpJson(*hangUp);
        if (again.size() <= CallMessage::MAX_PAYLOAD &&
            !CallMessage::parseHangUp(again.data(), again.size()))
            std::abort();
    }
    return 0;
}
