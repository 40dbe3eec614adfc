// The driver interface of the SIP line.
#include "capi/CapiDriver.h"

#include "drivers/common/BridgeEntries.h"
#include "drivers/common/LineSettings.h"
#include "drivers/sip/SipLineApplication.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace bridge;
using namespace bridge::sip;

namespace {

// A password in the file beside the module is for this user's eyes only.
void warnOfReadablePasswords() {
    const std::string dir = LineSettings::moduleDirectory();
    if (dir.empty())
        return;
    const std::string path = dir + "/" + LineSettings::FileName;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !(info.st_mode & 077))
        return;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("RINGTRAK_SIP", 0) == 0 && line.find("_PASSWORD=") != std::string::npos) {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                std::fprintf(stderr,
                             "ringtrak SIP line: %s holds a password and others may read it; "
                             "chmod 600 it\n",
                             path.c_str());
            return;
        }
    }
}

// Read at every registration, so a changed file counts from the next start.
// Without a registrar or a user the line is registered all the same, and says
// that it is not set up.
std::vector<SipAccount> accounts() {
    warnOfReadablePasswords();
    return accountsFrom(LineSettings::load());
}

} // namespace

// A registrar that is away is no reason to refuse: the line keeps trying in
// the background.
DRIVER_ENTRY uint16_t API_REGISTER(void*, uint16_t messageBufferSize, uint16_t, uint16_t,
                                   uint16_t) {
    return moduleApplications().add(std::make_shared<SipLineApplication>(
        ApplicationTable::queueCapacity(messageBufferSize), accounts()));
}

DRIVER_ENTRY uint16_t API_GET_MANUFACTURER(char* buffer) {
    copyText(buffer, "RingTrak SIP line");
    return 0;
}

DRIVER_ENTRY uint16_t API_GET_VERSION(char* buffer) {
    copyText(buffer, "1.0");
    return 0;
}

DRIVER_ENTRY uint16_t API_GET_SERIAL_NUMBER(char* buffer) {
    copyText(buffer, "0");
    return 0;
}

DRIVER_ENTRY uint16_t API_INSTALLED(void) {
    return 1;
}

// One manufacturer function: the program hands over the user's line settings.
DRIVER_ENTRY uint16_t API_MANUFACTURER(uint16_t function, void* data) {
    return LineSettings::manufacturerFunction(function, data);
}

