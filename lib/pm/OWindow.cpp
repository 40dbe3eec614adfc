/*
 * Keeps a window's parent, owner, colours and font in members and passes changes on to the
 * windowing layer. Parent and owner may be set before the window exists, while the colour and font
 * operations hand hwnd straight on and so belong after its creation. Queries refresh the cached
 * values, and every font name enters the cache through storeFont, which keeps it cut to size and
 * terminated.
 */
#include "lib/pm/OWindow.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OPMException.h"
#include "lib/pm/WindowProcedures.h"

#include <cstring>

OWindow::OWindow(ULONG id, ULONG style, ULONG classStyle)
    : parent(HWND_DESKTOP), owner(HWND_DESKTOP), closing(FALSE), id(id), style(style),
      classStyle(classStyle), hps(0), rect{}, swp{}, foreground(0), background(0), font{} {}

OWindow::~OWindow() {
    if (hwnd)
        WinDestroyWindow(hwnd);
}

void OWindow::bindWindow() {
    bindToObject(hwnd, this);
}

// When the item is missing, hwnd is 0 at the throw, so the destructor has nothing to destroy;
// parent and owner keep their old values.
void OWindow::attach(HWND hwndParent) {
    hwnd = WinWindowFromID(hwndParent, id);
    if (!hwnd)
        throw OPMException(libraryMessage(138).getText());
    parent = hwndParent;
    owner = hwndParent;
}

void OWindow::takePlaceholder(ULONG itemId, SWP& position) {
    HWND item = WinWindowFromID(parent, itemId);
    if (!item)
        throw OPMException(libraryMessage(137).getText());
    // The position has to be read before the item is destroyed; its handle is of no use
    // afterwards.
    WinQueryWindowPos(item, &position);
    WinDestroyWindow(item);
}

// A status line sets both in its constructor, before its window exists:
// there is nothing to tell the windowing layer then.
void OWindow::setOwner(HWND hwndNew) {
    owner = hwndNew;
    if (hwnd)
        WinSetOwner(hwnd, hwndNew);
}

void OWindow::setParent(HWND hwndNew) {
    parent = hwndNew;
    if (hwnd)
        WinSetParent(hwnd, hwndNew, TRUE);
}

void OWindow::setFocus() {
    if (hwnd)
        WinSetFocus(HWND_DESKTOP, hwnd);
}

void OWindow::enable() {
    if (hwnd)
        WinEnableWindow(hwnd, TRUE);
}

void OWindow::disable() {
    if (hwnd)
        WinEnableWindow(hwnd, FALSE);
}

void OWindow::activate() {
    // Without SWP_MOVE and SWP_SIZE the four zeros are ignored, so the window keeps its place and
    // size.
    if (hwnd)
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_SHOW);
}

void OWindow::deactivate() {
    if (hwnd)
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_DEACTIVATE | SWP_HIDE);
}

void OWindow::restore() {
    if (hwnd)
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ACTIVATE | SWP_SHOW);
}

void OWindow::destroyWindow() {
    if (!hwnd)
        return;
    WinDestroyWindow(hwnd);
    // Clearing the handle keeps the destructor from destroying the window a second time.
    hwnd = 0;
}

LONG OWindow::queryForeground() {
    LONG value = 0;
    // The call returns the number of bytes it stored. Only a complete LONG replaces the cached
    // colour; a missing attribute returns 0.
    if (WinQueryPresParam(hwnd, PP_FOREGROUNDCOLOR, 0, nullptr, sizeof value, &value, 0) ==
        sizeof value)
        foreground = value;
    return foreground;
}

LONG OWindow::queryBackground() {
    LONG value = 0;
    if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, 0, nullptr, sizeof value, &value, 0) ==
        sizeof value)
        background = value;
    return background;
}

// The result points at the member font, so the next storeFont changes the text behind it.
const char* OWindow::queryFont() {
    char value[PresParams::fontRoom] = {};
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, nullptr, sizeof value, value, 0) > 0)
        storeFont(value);
    return font;
}

void OWindow::storeFont(const char* text) {
    // The value may fill the whole buffer without a terminator.
    size_t length = strnlen(text, fontLength);
    // memmove, because text may be font itself, as in setFont(queryFont()). At most 79 characters
    // are copied, so the terminator lands at font[79] at the latest.
    std::memmove(font, text, length);
    font[length] = 0;
}

void OWindow::setForeground(LONG rgb) {
    foreground = rgb;
    WinSetPresParam(hwnd, PP_FOREGROUNDCOLOR, sizeof foreground, &foreground);
    WinUpdateWindow(hwnd);
}

void OWindow::setBackground(LONG rgb) {
    background = rgb;
    WinSetPresParam(hwnd, PP_BACKGROUNDCOLOR, sizeof background, &background);
    WinUpdateWindow(hwnd);
}

void OWindow::setFont(const char* text) {
    if (!text)
        return;
    storeFont(text);
    // The length includes the terminating zero: 7 bytes for "8.Helv".
    WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(font) + 1), font);
    WinUpdateWindow(hwnd);
}

void OWindow::getPresParams(PresParams& out) {
    out.foreground = queryForeground();
    out.background = queryBackground();
    // The font is queried first: the query may replace the cached name, whose
    // length is what is copied.
    const char* current = queryFont();
    // Clearing the whole field supplies the terminator, which the copy below leaves out, and gives
    // the stored record defined bytes after it.
    std::memset(out.font, 0, sizeof out.font);
    std::memcpy(out.font, current, std::strlen(current));
}

void OWindow::setPresParams(const PresParams& in) {
    foreground = in.foreground;
    background = in.background;
    WinSetPresParam(hwnd, PP_FOREGROUNDCOLOR, sizeof foreground, &foreground);
    WinSetPresParam(hwnd, PP_BACKGROUNDCOLOR, sizeof background, &background);
    // The record's font may lack a terminator, and setFont needs a terminated string, so a bounded
    // copy is made first.
    char name[PresParams::fontRoom];
    size_t length = strnlen(in.font, fontLength);
    std::memcpy(name, in.font, length);
    name[length] = 0;
    // Called last, so that its WinUpdateWindow comes after both colours are set.
    setFont(name);
}
