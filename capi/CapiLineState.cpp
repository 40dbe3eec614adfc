/*
 * Decodes a line state indication and turns it into a sentence for the user. The constructor
 * checks header, length, tag and state byte in that order, then walks the two variable-length
 * texts with readStruct, which moves a shared offset from one to the next. Members are assigned
 * last, so describe sees either a complete indication or NONE.
 */
#include "capi/CapiLineState.h"

#include "lib/base/PlainText.h"

#include <string>

namespace {

constexpr ULONG TAG_OFFSET = 8;
constexpr ULONG STATE_OFFSET = 12;
constexpr ULONG NEXT_TRY_OFFSET = 13;
constexpr ULONG WHAT_OFFSET = 15;
constexpr BYTE TAG[4] = {'R', 'T', 'L', 'S'};

// The struct at `offset`; FALSE when it does not end within `length`.
BOOL readStruct(const BYTE* bytes, ULONG length, ULONG& offset, OString& out) {
    // The first test must come first: it keeps the length byte itself from being read past the
    // end. On failure offset and out are unchanged.
    if (offset >= length || offset + 1 + bytes[offset] > length) {
        return FALSE;
    }
    out = plainText(
              std::string_view(reinterpret_cast<const char*>(bytes + offset + 1), bytes[offset]))
              .c_str();
    // Steps over the length byte and the text: a 4-byte text at 15 puts the next struct at 20.
    offset += 1 + bytes[offset];
    return TRUE;
}

const char* stateWords(int state) {
    switch (state) {
    case CapiLineState::CONNECTED:
        return "connected";
    case CapiLineState::CONNECTING:
        return "connecting";
    case CapiLineState::UNREACHABLE:
        return "unreachable";
    case CapiLineState::NOT_SET_UP:
        return "not set up";
    case CapiLineState::NO_DEVICE:
        return "not found";
    case CapiLineState::REFUSED:
        return "refused";
    default:
        return "";
    }
}

std::string textOf(const OString& s) {
    // A null text pointer must not reach std::string, so it counts as empty.
    return s.getText() ? s.getText() : "";
}

} // namespace

OString CapiLineState::describe() const {
    if (state == NONE) {
        return OString("");
    }
    std::string text = textOf(what) + " " + stateWords(state);
    if (!textOf(reason).empty()) {
        text += " (" + textOf(reason) + ")";
    }
    // With state 3, no reason and nextTry 8, the line's text is followed by " unreachable, next
    // try in 8 s".
    if (nextTry > 0) {
        text += ", next try in " + std::to_string(nextTry) + " s";
    }
    return OString(text.c_str());
}

CapiLineState::CapiLineState(const void* message) : state(NONE), nextTry(0) {
    CapiMessage m(message);
    if (!m.hasHeader() || m.commandWord() != CAPI_MANUFACTURER_IND) {
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(message);
    const ULONG length = m.length();
    // Makes the tag, state and next-try bytes readable; the structs check their own bounds, so the
    // shortest accepted message has 17 bytes, with both texts empty.
    if (length < WHAT_OFFSET) {
        return;
    }
    for (ULONG i = 0; i < sizeof TAG; ++i) {
        if (bytes[TAG_OFFSET + i] != TAG[i]) {
            return;
        }
    }
    const BYTE value = bytes[STATE_OFFSET];
    if (value < CONNECTED || value > REFUSED) {
        return;
    }
    ULONG offset = WHAT_OFFSET;
    // Read into locals so that a damaged second struct does not leave the first text behind in an
    // object whose state is NONE.
    OString readWhat;
    OString readReason;
    if (!readStruct(bytes, length, offset, readWhat) ||
        !readStruct(bytes, length, offset, readReason)) {
        return;
    }
    state = static_cast<State>(value);
    nextTry = static_cast<USHORT>(bytes[NEXT_TRY_OFFSET] | (bytes[NEXT_TRY_OFFSET + 1] << 8));
    what = readWhat;
    reason = readReason;
}
