#include "lib/base/PlainText.h"

namespace {

// The length of the control character at text[i], 0 for none.
size_t controlAt(std::string_view text, size_t i) {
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
