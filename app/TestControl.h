#pragma once
// The test-control channel. It is off unless RINGTRAK_TEST_CONTROL names a
// socket path: then the program loads the module "ringtrak-test-agent" (found
// on LIBPATH like any module) and hands it the windowing layer's test seam.
// The agent answers requests on that socket on the GUI thread, so that
// end-to-end tests and the demo script can list windows, type, click, pick
// menu items and take screenshots as a user would. Nothing else of the
// program knows about it.
//
// The agent gets every service it uses through this table, so it links
// nothing of the program and shares the program's one windowing layer.
//
// The agent runs with the program's rights, so it answers only its own user
// (the peer's user id is checked on every connection), never removes a file
// at the socket path that is not a socket of ours, and writes no files at
// all: a picture is sent back to the client, which saves it with its own
// rights where it may write.

#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"

struct TestControlSeam {
    // Raised whenever a member is added or changes its type.
    static constexpr ULONG VERSION = 3;
    ULONG version = VERSION;

    decltype(&PmSeamWidget) widget = &PmSeamWidget;
    decltype(&PmSeamWindowFromWidget) windowFromWidget = &PmSeamWindowFromWidget;
    decltype(&PmSeamPickMenuItem) pickMenuItem = &PmSeamPickMenuItem;
    decltype(&PmSeamAnswerMessageBoxes) answerMessageBoxes = &PmSeamAnswerMessageBoxes;
    decltype(&PmSeamMessageBoxes) messageBoxes = &PmSeamMessageBoxes;
    decltype(&PmSeamTrackRect) trackRect = &PmSeamTrackRect;
    // Pictures travel back to the client as bytes: the agent writes no file.
    decltype(&PmSeamShotPng) shotPng = &PmSeamShotPng;
    decltype(&WinWindowFromID) windowFromId = &WinWindowFromID;
    decltype(&WinQueryWindowText) queryWindowText = &WinQueryWindowText;
    decltype(&WinQueryWindowPos) queryWindowPos = &WinQueryWindowPos;
    decltype(&WinIsWindowVisible) isWindowVisible = &WinIsWindowVisible;
    decltype(&WinSendMsg) sendMsg = &WinSendMsg;
    decltype(&WinQueryPresParam) queryPresParam = &WinQueryPresParam;
    // The windowing layer's clock moved on, so that a wait of a minute is
    // tested without waiting it.
    decltype(&PmSeamAdvanceClock) advanceClock = &PmSeamAdvanceClock;
};

// The agent's entry point, exported by name from the module. Called once on
// the GUI thread after the application object exists; FALSE when the
// channel could not be opened.
using TestControlStart = BOOL (*)(const TestControlSeam* seam, const char* socketPath);
inline constexpr const char* TEST_CONTROL_ENTRY = "ringTrakTestControlStart";
inline constexpr const char* TEST_CONTROL_MODULE = "ringtrak-test-agent";

// Loads and starts the agent when RINGTRAK_TEST_CONTROL is set; reports a
// failure on standard error and carries on without it.
void startTestControl();
class ODynamicLib;
extern ODynamicLib* testControlAgent;
