// The driver entry points of the simulated ISDN line (CAPI.so).

#include "capi/CapiDriver.h"

#include "drivers/sim/SimLine.h"

#include <cstdlib>
#include <cstring>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t TEXT_SIZE = 64;

bool envIsZero(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "0") == 0;
}

uint16_t copyText(char* buffer, const char* text) {
    if (!buffer) {
        return SimLine::CAPI_MESSAGE_LENGTH;
    }
    std::strncpy(buffer, text, TEXT_SIZE - 1);
    buffer[TEXT_SIZE - 1] = '\0';
    return SimLine::CAPI_OK;
}

// Stops the server thread before the module's code goes away, also for a
// program that unloads the driver without releasing.
__attribute__((destructor)) void unloadLine() {
    SimLine::unloadInstance();
}

} // namespace

SIM_EXPORT uint16_t API_REGISTER(void*, uint16_t messageBufferSize, uint16_t, uint16_t, uint16_t) {
    return SimLine::instance().registerApplication(messageBufferSize);
}

SIM_EXPORT uint16_t API_RELEASE(uint16_t applId) {
    return SimLine::instance().release(applId);
}

SIM_EXPORT uint16_t API_GET_MANUFACTURER(char* buffer) {
    return copyText(buffer, SimLine::manufacturer());
}

SIM_EXPORT uint16_t API_GET_VERSION(char* buffer) {
    return copyText(buffer, "1.1 simulated");
}

SIM_EXPORT uint16_t API_GET_SERIAL_NUMBER(char* buffer) {
    return copyText(buffer, "0000001");
}

SIM_EXPORT uint16_t API_GET_MESSAGE(uint16_t applId, void** message) {
    return SimLine::instance().getMessage(applId, message);
}

SIM_EXPORT uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message) {
    return SimLine::instance().putMessage(applId, message);
}

SIM_EXPORT uint16_t API_INSTALLED(void) {
    return envIsZero("RINGTRAK_SIM_INSTALLED") ? 0 : 1;
}

SIM_EXPORT uint16_t API_SET_SIGNAL(uint16_t applId, void (*routine)(void)) {
    return SimLine::instance().setSignal(applId, routine);
}

// No manufacturer-specific functions on a simulated line.
SIM_EXPORT uint16_t API_MANUFACTURER(uint16_t, void*) {
    return 0x1004;
}

// Plain pointers throughout.
SIM_EXPORT uint16_t API_GET_ADDRESSMODE(void) {
    return 0;
}
