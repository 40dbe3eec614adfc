/*
 * Manages a frame window and the client inside it, from registering the client class to destroying
 * both. create builds them in that order and leaves the frame without a size, so the caller places
 * it with setWindowPos and then shows it. Client messages come back through handleMessage, which
 * deals with presentation changes and leaves the rest to OWindow. swp is shared state: the
 * positioning methods fill it and center takes its size from it.
 */
#include "lib/pm/OFrame.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OApp.h"
#include "lib/pm/OPMException.h"
#include "lib/pm/WindowProcedures.h"

OFrame::OFrame(ULONG id, ULONG frameFlags, ULONG classStyle)
    : OWindow(id, frameFlags, classStyle), hwndFrame(0), hwndClient(0) {}

OFrame::~OFrame() {
    if (hwndFrame) {
        WinDestroyWindow(hwndFrame);
        // The client went with its frame.
        if (hwnd == hwndClient)
            hwnd = 0;
    }
}

void OFrame::create(const char* className) {
    FRAMECDATA frameData{};
    frameData.cb = sizeof frameData;
    frameData.flCreateFlags = style;
    frameData.hmodResources = 0;
    frameData.idResources = static_cast<USHORT>(id);

    // Needs a registered application: without one, OApp::current throws before any window is made.
    if (!WinRegisterClass(OApp::current()->hab(), className, windowProc, classStyle, 4))
        throw OPMException(libraryMessage(132).getText());

    hwndFrame = WinCreateWindow(parent, WC_FRAME, "", 0, 0, 0, 0, 0, owner, HWND_TOP, id,
                                &frameData, nullptr);
    if (!hwndFrame)
        throw OPMException(libraryMessage(133).getText());

    // The client is visible inside its frame, which itself stays hidden until
    // the caller has placed it; a hidden client would never be painted.
    OCommandHandler* self = this;
    // The object goes along as the creation parameter so that windowProc can bind it to the
    // client. hwnd is not set here; the window procedure stores it when it delivers a message.
    hwndClient = WinCreateWindow(hwndFrame, className, "", WS_VISIBLE, 0, 0, 0, 0, hwndFrame,
                                 HWND_TOP, FID_CLIENT, self, nullptr);
    if (!hwndClient)
        throw OPMException(libraryMessage(134).getText());

    // The frame was created with an empty text, so a title stored by an earlier setTitle takes
    // effect only here.
    if (!title.getText())
        title.setText(className);
    WinSetWindowText(hwndFrame, title.getText());
}

void OFrame::setTitle(const char* text) {
    if (!text)
        return;
    title.setText(text);
    WinSetWindowText(hwndFrame, title.getText());
}

void OFrame::close() {
    if (!hwndFrame)
        return;
    closing = TRUE;
    // Posted, not sent, so close returns before the message loop sees the quit.
    WinPostMsg(hwndFrame, WM_QUIT, 0, 0);
}

void OFrame::destroy() {
    if (!hwndFrame)
        return;
    // Set before the call because WinDestroyWindow delivers its messages before it returns.
    closing = TRUE;
    WinDestroyWindow(hwndFrame);
}

MRESULT OFrame::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PRESPARAMCHANGED)
        return OWindow::handleMessage(msg, mp1, mp2);
    switch (LONGFROMMP(mp1)) {
    case PP_FOREGROUNDCOLOR:
        // The cache is refreshed before the client is invalidated, so the repaint that follows can
        // use the new value.
        queryForeground();
        WinInvalidateRect(hwnd, nullptr, TRUE);
        break;
    case PP_BACKGROUNDCOLOR:
        queryBackground();
        WinInvalidateRect(hwnd, nullptr, TRUE);
        break;
    case PP_FONTNAMESIZE:
        queryFont();
        WinInvalidateRect(hwnd, nullptr, TRUE);
        WinQueryWindowPos(parent, &swp);
        // The parent has not changed size; the message makes it lay out its contents again for the
        // new font. A parent of 300 by 200 is sent 300 in the low half and 200 in the high half.
        WinSendMsg(parent, WM_SIZE, 0,
                   MPFROM2SHORT(static_cast<USHORT>(swp.cx), static_cast<USHORT>(swp.cy)));
        break;
    default:
        break;
    }
    // Every presentation change counts as handled, including those that the switch ignores.
    return 1;
}

void OFrame::setWindowPos(HWND hwndInsertBehind, ULONG flags, LONG cy, LONG cx, LONG y, LONG x) {
    if (!hwndFrame)
        return;
    WinSetWindowPos(hwndFrame, hwndInsertBehind, x, y, cx, cy, flags);
    // Read back instead of copied from the arguments, because flags may leave some of them unused:
    // with SWP_MOVE alone, cx and cy have no effect.
    WinQueryWindowPos(hwndFrame, &swp);
}

void OFrame::trackMove() {
    WinQueryWindowPos(hwndFrame, &swp);
    RECTL desktop{};
    WinQueryWindowRect(HWND_DESKTOP, &desktop);

    TRACKINFO track{};
    track.cxBorder = 1;
    track.cyBorder = 1;
    track.cxGrid = 1;
    track.cyGrid = 1;
    track.cxKeyboard = 8;
    track.cyKeyboard = 8;
    // The rectangle wants edges, not sizes: a frame at 100, 50 of 640 by 480 becomes 100, 50, 740,
    // 530. TF_MOVE keeps the size, so only the left and bottom edges are used afterwards.
    track.rclTrack = RECTL{swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
    track.rclBoundary = desktop;
    track.ptlMinTrackSize = POINTL{0, 0};
    track.ptlMaxTrackSize = POINTL{desktop.xRight - desktop.xLeft, desktop.yTop - desktop.yBottom};
    track.fs = TF_MOVE | TF_STANDARD | TF_ALLINBOUNDARY;

    if (WinTrackRect(HWND_DESKTOP, 0, &track))
        WinSetWindowPos(hwndFrame, 0, static_cast<SHORT>(track.rclTrack.xLeft),
                        static_cast<SHORT>(track.rclTrack.yBottom), 0, 0, SWP_MOVE);
    WinSetWindowPos(hwndFrame, 0, 0, 0, 0, 0, SWP_ACTIVATE | SWP_SHOW);
}

void OFrame::show() {
    if (hwndFrame)
        WinShowWindow(hwndFrame, TRUE);
}

void OFrame::hide() {
    if (hwndFrame)
        WinShowWindow(hwndFrame, FALSE);
}

void OFrame::center() {
    // The size comes from swp, not from the window, so swp must already hold the frame's size.
    // With 640 by 480 on a screen of 1024 by 768, the frame goes to 192, 144.
    LONG width = swp.cx;
    LONG height = swp.cy;
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - width) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - height) / 2;
    WinSetWindowPos(hwndFrame, 0, x, y, width, height,
                    SWP_RESTORE | SWP_ACTIVATE | SWP_MOVE | SWP_SIZE);
}
