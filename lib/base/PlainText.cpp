/*
 * Replaces or detects control characters in byte strings and finds where a UTF-8 block can be cut.
 * Replacing and detecting share one test, so they agree on what counts as a control; the cut looks
 * only at the last four bytes.
 */
#include "lib/base/PlainText.h"

namespace {

// The length of the control character at text[i], 0 for none.
size_t controlAt(std::string_view text, size_t i) {
    // Plain char may be signed, and 0xC2 would then be negative and pass the test below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        return next >= 0x80 && next <= 0x9F ? 2 : 0;
    }
    return 0;
}

} // namespace

std::string plainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (const size_t control = controlAt(text, i)) {
            out += '?';
            // A C1 control such as C2 85 is skipped whole, leaving one '?' for two bytes.
            i += control;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool isPlainText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (controlAt(text, i)) {
            return false;
        }
    }
    return true;
}

size_t wholeCharacters(const char* bytes, size_t length) {
    // The last byte that is no continuation byte, within a sequence's reach.
    size_t lead = length;
    for (size_t back = 1; back <= 4 && back <= length; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[length - back]);
        if ((byte & 0xC0) != 0x80) {
            lead = length - back;
            break;
        }
    }
    if (lead == length)
        return length;
    const auto byte = static_cast<unsigned char>(bytes[lead]);
    // A block ending in E2 82 has its lead two bytes from the end but needs three, so the cut
    // falls before E2.
    const size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length - lead < needs ? lead : length;
}
