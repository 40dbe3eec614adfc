/*
 * Builds the exception for failed windowing calls and its on-screen report. The constructors only
 * store the text and prepare msgs; the windowing layer's error records are read later, in display.
 * display joins numbered library messages with the location, class name, error codes and recorded
 * error texts, then shows the result through msgs. Reading the records consumes them, so a second
 * display would not list the same ones again.
 */
#include "lib/pm/OPMException.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OApp.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr ULONG errorTextRoom = 512;

// Each piece is a text of its own, so a report never disturbs the shared
// lookup buffer that the thrower may still hold.
OString piece(ULONG id, const char* insert1 = nullptr, const char* insert2 = nullptr) {
    return fetchLibraryMessage(id, insert1, insert2);
}

OString decimal(LONG n) {
    // The longest 32-bit value, -2147483648, needs 11 characters and a terminator, so 16 are
    // enough.
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(n));
    return OString(number);
}

// The first text of every error information block not yet taken, joined
// without a separator and cut at errorTextRoom - 1 characters.
OString collectErrorTexts(HAB hab) {
    char collected[errorTextRoom] = {};
    size_t used = 0;
    while (PERRINFO info = WinGetErrorInfo(hab)) {
        const char* base = reinterpret_cast<const char*>(info);
        ULONG firstOffset = 0;
        // The block stores offsets from its own start: offaoffszMsg leads to an array of offsets,
        // whose first entry leads to the first text. Copying the entry avoids assuming that it is
        // aligned.
        std::memcpy(&firstOffset, base + info->offaoffszMsg, sizeof firstOffset);
        const char* text = base + firstOffset;
        // With 500 characters used, 11 remain. Once the room is 0 nothing more is copied, but the
        // loop goes on so that the remaining blocks are still taken and freed.
        size_t room = errorTextRoom - 1 - used;
        size_t length = strnlen(text, room);
        std::memcpy(collected + used, text, length);
        used += length;
        WinFreeErrorInfo(info);
    }
    collected[used] = 0;
    return OString(collected);
}

} // namespace

OPMException::OPMException(const char* text, LONG errorCode, LONG severity, const char* location,
                           LONG locationNumber)
    : OException(text, errorCode, severity, location, locationNumber),
      msgs(0, HWND_DESKTOP, HWND_DESKTOP), stringId(0) {}

OPMException::OPMException(ULONG stringId, LONG errorCode, LONG severity, HMODULE module,
                           const char* location, LONG locationNumber)
    : OException("", errorCode, severity, location, locationNumber),
      msgs(module, HWND_DESKTOP, HWND_DESKTOP), stringId(stringId) {
    // Done in the body because msgs, a member, is constructed only after the base class has
    // received its empty text.
    if (msgs.loadString(stringId, OMsgs::textRoom, msgs.textBuffer()))
        text.setText(msgs.textBuffer());
}

void OPMException::display() {
    OString report(piece(190));
    report.append("\n");
    report.append(piece(191, location.getText()));
    // The temporary string lives until the end of the statement, so its pointer stays valid
    // throughout the call.
    report.append(piece(192, decimal(locationNumber).getText()));
    report.append(piece(193, className()));
    report.append(piece(194, decimal(errorCode).getText()));

    HAB hab = OApp::current()->hab();
    report.append(piece(197, decimal(static_cast<LONG>(WinGetLastError(hab))).getText()));
    report.append(piece(198, collectErrorTexts(hab).getText()));

    if (!text.getText())
        text = piece(190);
    report.append(piece(195, "\n", text.getText()));

    // The form with a title is used, so no further library message has to be fetched.
    msgs.warning("Note!", report.getText());
}
