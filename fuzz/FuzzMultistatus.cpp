// A CardDAV server's multistatus answer: read it, and every card it carries
// through the vCard reader, as a sync does.

#include "contacts/Multistatus.h"
#include "phonebook/VCardReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Multistatus m = parseMultistatus(text);
        for (const auto& r : m.responses) {
            // No entity is expanded: nothing read is longer than the input.
            if (r.href.empty() || r.href.size() > size || r.addressData.size() > size) {
                std::abort();
            }
            VCardReader::read(r.addressData);
        }
    } catch (const MultistatusError&) {
    }
    return 0;
}
