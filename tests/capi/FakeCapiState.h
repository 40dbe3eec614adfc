#pragma once
// What the fake driver module answers and what it saw. The test reaches the
// state of the loaded module through its extra export fakeCapiState().

#include <cstdint>

enum FakeCapiEntry {
    FAKE_REGISTER,
    FAKE_RELEASE,
    FAKE_GET_MANUFACTURER,
    FAKE_GET_VERSION,
    FAKE_GET_SERIAL_NUMBER,
    FAKE_GET_MESSAGE,
    FAKE_PUT_MESSAGE,
    FAKE_INSTALLED,
    FAKE_SET_SIGNAL,
    FAKE_MANUFACTURER,
    FAKE_GET_ADDRESSMODE,
    FAKE_ENTRY_COUNT
};

struct FakeCapiState {
    // Answers, per entry.
    uint16_t result[FAKE_ENTRY_COUNT];
    // Written by API_GET_MANUFACTURER: manufacturerLength bytes, no terminator
    // added, so that a driver that writes none can be played.
    char manufacturer[64];
    unsigned manufacturerLength;
    // Stored by API_GET_MESSAGE in *message.
    void* message;

    // What the entries saw.
    int calls[FAKE_ENTRY_COUNT];
    uint16_t applId; // of the latest call that takes one
    void* registerBuffer;
    uint16_t registerValues[4];
    uint8_t put[64];
    void (*signal)();
    char* textBuffer;
};

using FakeCapiStateEntry = FakeCapiState* (*)();
