// The line bridges' settings file and the MSN map written in it.

#include "drivers/common/LineSettings.h"
#include "drivers/common/MsnMap.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using bridge::LineSettings;
using bridge::MsnMap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const LineSettings settings = LineSettings::parse(text);
    for (const char* key :
         {"RINGTRAK_CALLMONITOR_PORT", "RINGTRAK_CAPI20_CONTROLLER", "RINGTRAK_RECONNECT_MAX_MS"}) {
        const long n = settings.number(key, 7, 1, 127);
        if (n < 1 || n > 127)
            std::abort();
    }
    const auto pause = settings.reconnectMax().count();
    if (pause < 50 || pause > 30000)
        std::abort();

    // The map as the bridges read it from the file, and the whole input as
    // one; every EAZ it gives must be a digit, as the listen mask shifts by it.
    const std::string fromFile = settings.value("RINGTRAK_MSN_MAP").value_or("");
    for (std::string_view mapText : {std::string_view(fromFile), text}) {
        std::string rejected;
        const MsnMap map = MsnMap::parse(mapText, &rejected);
        if (rejected.size() > mapText.size())
            std::abort();
        const std::string_view numbers[] = {text, "", "4711", "0301234567", "+49 30 1234567"};
        for (std::string_view called : numbers) {
            const char eaz = map.eazFor(called);
            if (eaz < '0' || eaz > '9')
                std::abort();
        }
    }
    return 0;
}
