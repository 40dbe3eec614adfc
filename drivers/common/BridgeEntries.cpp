#include "drivers/common/BridgeEntries.h"

#include "capi/CapiDriver.h"

namespace bridge {

ApplicationTable& moduleApplications() {
    static ApplicationTable applications;
    return applications;
}

} // namespace bridge

using bridge::moduleApplications;

DRIVER_ENTRY uint16_t API_RELEASE(uint16_t applId) {
    return moduleApplications().release(applId);
}

DRIVER_ENTRY uint16_t API_GET_MESSAGE(uint16_t applId, void** message) {
    return moduleApplications().getMessage(applId, message);
}

DRIVER_ENTRY uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message) {
    return moduleApplications().putMessage(applId, message);
}

DRIVER_ENTRY uint16_t API_SET_SIGNAL(uint16_t applId, void (*routine)(void)) {
    return moduleApplications().setSignal(applId, routine);
}

DRIVER_ENTRY uint16_t API_GET_ADDRESSMODE(void) {
    return 0;
}
