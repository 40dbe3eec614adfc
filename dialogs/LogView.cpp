#include "dialogs/LogView.h"

#include <algorithm>
#include <cstring>
#include <string>

LogView::~LogView() {
    // A background load would still call importText of this class.
    waitForLoader();
}

LONG LogView::importText(const char* buffer, ULONG length) {
    if (!buffer || std::find(buffer, buffer + length, '\0') == buffer + length)
        return OMLE::importText(buffer, length);
    std::string text(buffer, length);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return OMLE::importText(text.c_str(), length);
}

LONG LogView::appendText(const char* text) {
    return text ? OMLE::importText(text, static_cast<ULONG>(std::strlen(text))) : 0;
}
