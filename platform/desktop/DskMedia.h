#pragma once
// Media players and sounds for calls: the players on the session bus
// (MPRIS, org.mpris.MediaPlayer2.*) paused while a call rings and resumed
// after, and a sound of the desktop's theme or a file played once.
//
// C-style like the rest of platform/: status codes and handles, no types of
// the libraries behind it. Every call may wait for the bus or the sound
// server, a second at most per step: call them from a thread that may wait,
// never from the GUI thread nor from a caller that must not.

#include "platform/desktop/Desktop.h"

constexpr APIRET DSK_NO_SOUND = 0xD020; // no sound could be played (no device, no such sound)

// The players one pause stopped.
struct DSKPAUSED;
typedef DSKPAUSED* HDSKPAUSED;

// Pauses every player that plays now. *phPaused gets the set of those it
// paused (it may be empty), to be handed to DskResumePlayers once; pcPaused
// may be null. DSK_NO_BUS without a session bus: *phPaused is null.
[[nodiscard]] APIRET DskPausePlayers(HDSKPAUSED* phPaused, ULONG* pcPaused);

// Plays again those players of the set that are still paused, and frees
// the set: one the user played, stopped or closed meanwhile is left as it
// is. A null set is nothing to do. pcResumed may be null.
APIRET DskResumePlayers(HDSKPAUSED hPaused, ULONG* pcResumed);

// Plays a sound once and returns when it has played: the sound theme's
// event (e.g. "phone-incoming-call") when file is null or empty, else the
// file. DSK_NO_SOUND when there is no sound device, neither the theme nor
// the file has the sound, or it took beyond half a minute. One at a time;
// any thread that may wait that long.
[[nodiscard]] APIRET DskPlaySound(PCSZ eventId, PCSZ file);

// From now on the notifications of this category carry the sound hints
// (sound-name, or sound-file when file is set), which a notification server
// with the "sound" capability plays itself. Null or empty name and file:
// none. Any thread, never waits.
APIRET DskSetNotificationSound(PCSZ category, PCSZ eventId, PCSZ file);

// TRUE when the notification server running now plays the sound of a
// notification (its "sound" capability).
BOOL DskNotifierPlaysSound();
