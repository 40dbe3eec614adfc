/*
 * Shows modal message boxes and loads their strings from a module's resources. The forms taking
 * ids load into the object's two buffers and pass these on to the forms taking text, which end in
 * show. Both buffers are reused, so a pointer from textBuffer or titleBuffer sees its contents
 * replaced by a later load.
 */
#include "lib/pm/OMsgs.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OString.h"
#include "lib/pm/OApp.h"
#include "platform/dos/Dos.h"

namespace {

constexpr ULONG warningStyle = MB_OK | MB_WARNING | MB_MOVEABLE;
constexpr ULONG informationStyle = MB_OK | MB_INFORMATION | MB_MOVEABLE;

} // namespace

OMsgs::OMsgs(HMODULE module, HWND parent, HWND owner)
    : parent(parent), owner(owner), module(module), loadedText{}, loadedTitle{} {}

void OMsgs::beep() {
    // Tones of 100, 200 and 300 Hz, 100 milliseconds each.
    DosBeep(100, 100);
    DosBeep(200, 100);
    DosBeep(300, 100);
}

ULONG OMsgs::show(const char* title, const char* text, ULONG style) {
    // The system call expects the text before the title, the reverse of this method's own order.
    return WinMessageBox(parent, owner, text, title, 0, style);
}

BOOL OMsgs::loadBoth(ULONG titleId, ULONG textId) {
    // When the text fails to load, the title is not tried and loadedTitle keeps its earlier
    // contents.
    return loadString(textId, textRoom, loadedText) && loadString(titleId, titleRoom, loadedTitle);
}

BOOL OMsgs::askYesNo(const char* title, const char* text) {
    // Any other answer, including the error result of a box that could not be shown, counts as No.
    return show(title, text, MB_YESNO | MB_QUERY) == MBID_YES;
}

BOOL OMsgs::askYesNo(ULONG titleId, ULONG textId) {
    if (!loadBoth(titleId, textId))
        return FALSE;
    return askYesNo(loadedTitle, loadedText);
}

ULONG OMsgs::warning(const char* title, const char* text) {
    return show(title, text, warningStyle);
}

ULONG OMsgs::warning(ULONG titleId, ULONG textId) {
    if (!loadBoth(titleId, textId))
        return 0;
    return warning(loadedTitle, loadedText);
}

ULONG OMsgs::warning(const char* text) {
    // The text may be the shared lookup buffer that the title lookup reuses.
    OString kept(text);
    OString title(libraryMessage(101));
    return warning(title.getText(), kept.getText());
}

ULONG OMsgs::warning(ULONG textId) {
    if (!loadString(textId, textRoom, loadedText))
        return 0;
    return warning(static_cast<const char*>(loadedText));
}

ULONG OMsgs::information(const char* title, const char* text) {
    return show(title, text, informationStyle);
}

ULONG OMsgs::information(ULONG titleId, ULONG textId) {
    if (!loadBoth(titleId, textId))
        return 0;
    return information(loadedTitle, loadedText);
}

ULONG OMsgs::information(const char* text) {
    // Copied before the title lookup for the same reason as in warning.
    OString kept(text);
    OString title(libraryMessage(100));
    return information(title.getText(), kept.getText());
}

ULONG OMsgs::information(ULONG textId) {
    if (!loadString(textId, textRoom, loadedText))
        return 0;
    return information(static_cast<const char*>(loadedText));
}

BOOL OMsgs::loadString(ULONG id, ULONG size, char* buffer) {
    if (!buffer || size == 0)
        return FALSE;
    // Cleared first, so a failed load leaves an empty string and not the previous one. The
    // loader's result excludes the terminator, so an empty resource string also answers FALSE.
    buffer[0] = 0;
    return WinLoadString(OApp::current()->hab(), module, id, static_cast<LONG>(size), buffer) > 0;
}
