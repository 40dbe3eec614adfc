#include "dialogs/LogView.h"

#include <algorithm>
#include <string>

LogView::~LogView() {
    // A background load would still call importText of this class.
    waitForLoader();
}

LONG LogView::importText(const char* buffer, ULONG length) {
    if (!buffer)
        return OMLE::importText(buffer, length);
    // A last zero byte is a terminator (appendText passes one) and stays.
    ULONG body = length;
    if (body > 0 && buffer[body - 1] == '\0')
        --body;
    if (std::find(buffer, buffer + body, '\0') == buffer + body)
        return OMLE::importText(buffer, length);
    std::string text(buffer, body);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return OMLE::importText(text.c_str(), length);
}
