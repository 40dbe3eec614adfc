// A driver module that answers what the test sets and records what it is
// given. Built twice: complete, and without API_GET_ADDRESSMODE.

#include "capi/CapiDriver.h"
#include "tests/capi/FakeCapiState.h"

#include <cstring>

// Plays the entries of a CAPI driver from one FakeCapiState that they all share. An entry that
// records its arguments does so first and then ends in answer(), which counts the call and returns
// the result set for that entry. The test sets the answers and reads the records through
// fakeCapiState(). C linkage and default visibility keep the plain names findable in the loaded
// module.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Static storage starts zeroed, so an entry returns 0 until a test sets its result. Nothing in the
// module clears it, and the counts run on from call to call.
static FakeCapiState state;

FAKE_EXPORT FakeCapiState* fakeCapiState() {
    return &state;
}

static uint16_t answer(FakeCapiEntry entry) {
    ++state.calls[entry];
    return state.result[entry];
}

// The buffer must have room for the value and its terminator: \"4711\" takes 5 bytes.
static uint16_t text(FakeCapiEntry entry, char* buffer, const char* value) {
    state.textBuffer = buffer;
    std::strcpy(buffer, value);
    return answer(entry);
}

FAKE_EXPORT uint16_t API_REGISTER(void* buffer, uint16_t messageBufferSize,
                                  uint16_t maxLogicalConnections, uint16_t maxB3DataBlocks,
                                  uint16_t maxB3DataBlockSize) {
    state.registerBuffer = buffer;
    uint16_t values[4] = {messageBufferSize, maxLogicalConnections, maxB3DataBlocks,
                          maxB3DataBlockSize};
    std::memcpy(state.registerValues, values, sizeof values);
    return answer(FAKE_REGISTER);
}

FAKE_EXPORT uint16_t API_RELEASE(uint16_t applId) {
    state.applId = applId;
    return answer(FAKE_RELEASE);
}

FAKE_EXPORT uint16_t API_GET_MANUFACTURER(char* buffer) {
    state.textBuffer = buffer;
    // The length has to stay within the 64 bytes of state.manufacturer and within the caller's
    // buffer.
    std::memcpy(buffer, state.manufacturer, state.manufacturerLength);
    return answer(FAKE_GET_MANUFACTURER);
}

FAKE_EXPORT uint16_t API_GET_VERSION(char* buffer) {
    return text(FAKE_GET_VERSION, buffer, "1.1");
}

FAKE_EXPORT uint16_t API_GET_SERIAL_NUMBER(char* buffer) {
    return text(FAKE_GET_SERIAL_NUMBER, buffer, "4711");
}

FAKE_EXPORT uint16_t API_GET_MESSAGE(uint16_t applId, void** message) {
    state.applId = applId;
    *message = state.message;
    return answer(FAKE_GET_MESSAGE);
}

FAKE_EXPORT uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message) {
    state.applId = applId;
    const uint8_t* m = static_cast<const uint8_t*>(message);
    // The message starts with its own length, low byte first: 0x0A, 0x01 is 266, of which the
    // first 64 bytes are kept.
    unsigned length = m[0] | m[1] << 8;
    std::memcpy(state.put, m, length < sizeof state.put ? length : sizeof state.put);
    return answer(FAKE_PUT_MESSAGE);
}

FAKE_EXPORT uint16_t API_INSTALLED(void) {
    return answer(FAKE_INSTALLED);
}

FAKE_EXPORT uint16_t API_SET_SIGNAL(uint16_t applId, void (*routine)(void)) {
    state.applId = applId;
    // The routine is stored, not called, so no signal arises from this module by itself.
    state.signal = routine;
    return answer(FAKE_SET_SIGNAL);
}

FAKE_EXPORT uint16_t API_MANUFACTURER(uint16_t, void*) {
    return answer(FAKE_MANUFACTURER);
}

#ifndef FAKE_WITHOUT_ADDRESSMODE
FAKE_EXPORT uint16_t API_GET_ADDRESSMODE(void) {
    return answer(FAKE_GET_ADDRESSMODE);
}
#endif
