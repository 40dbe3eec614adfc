/*
 * The CAPI 1.1 driver interface of RingTrak.
 *
 * A driver is a shared object named CAPI.so that exports these eleven entry
 * points with C linkage. The program loads it at run time (searching the
 * directories of LIBPATH first, then its own directory) and resolves every
 * entry by name; a module that lacks any one of them is refused. This header
 * is public: a driver needs nothing else of the program to be written.
 *
 * Messages are packed little-endian CAPI 1.1 records: an 8-byte header
 * (total length, application id, command, subcommand, message number) and
 * the parameters of the message. Results are 16-bit CAPI codes.
 *
 * Rules a driver keeps:
 * - API_GET_MESSAGE stores the address of the next queued message in
 *   *message and answers 0; 0x1007 when messages were lost since the last
 *   fetch (nothing is fetched then); any other code when nothing is queued
 *   (0x1006) or the application id is wrong (0x1002). A fetched message
 *   stays valid, unchanged, until the application's next API_GET_MESSAGE or
 *   its API_RELEASE.
 * - API_PUT_MESSAGE copies what it needs before it returns; the application
 *   may reuse its record at once.
 * - The routine given to API_SET_SIGNAL is called, without arguments, when
 *   the driver queues a message for that application. The driver calls it
 *   from a thread of its own, never while holding a lock that
 *   API_GET_MESSAGE takes, and never after API_RELEASE for the application
 *   has returned. The routine returns quickly.
 * - Every entry may be called from any thread of the application, and the
 *   fetch and the queueing of messages may happen at the same moment.
 * - Text buffers passed to API_GET_MANUFACTURER, API_GET_VERSION and
 *   API_GET_SERIAL_NUMBER hold at least 64 bytes; the driver writes at most
 *   64 bytes including the terminating NUL.
 *
 * The line state indication. A driver may tell the application what its
 * line is and whether it works, queued like any other message (and
 * signalled as such). It is a manufacturer indication:
 *   offset 0:  header: length word, application id word, command 0xFF,
 *              subcommand 0x02 (IND), message number word;
 *   offset 8:  dword manufacturer tag, the bytes 'R','T','L','S';
 *   offset 12: state byte: 1 connected, 2 connecting, 3 unreachable
 *              (retrying), 4 not set up (e.g. no host set), 5 no device (no
 *              ISDN card or remote CAPI; retrying), 6 refused (e.g. a wrong
 *              password; not retried until the settings change);
 *   offset 13: word, seconds until the next try, 0 when none;
 *   offset 15: struct (length byte, then UTF-8 text): what the line is, in
 *              words a user understands ("router 192.168.178.1:1012");
 *   then:      struct: the reason in words, may be empty ("connection
 *              refused").
 * The application answers nothing. It shows changes of state only, so a
 * driver may repeat itself; one that never sends the indication still works
 * (the application then names only the line it started). An indication the
 * application cannot read (too short, a struct past the end, an unknown
 * state) is skipped.
 *
 * The call details indication. What CAPI 1.1 has no field for, a line that
 * knows it tells in a manufacturer indication queued before the message it
 * belongs to (an answer before nothing, an end before DISCONNECT_IND, a
 * caller's name right after CONNECT_IND):
 *   offset 0:  header: length word, application id word, command 0xFF,
 *              subcommand 0x02 (IND), message number word;
 *   offset 8:  dword manufacturer tag, the bytes 'R','T','C','D';
 *   offset 12: word, the call's PLCI;
 *   offset 14: kind byte: 1 answered (by another terminal or extension:
 *              the text names it, may be empty), 2 ended (the dword is the
 *              talk's length in seconds, 0xFFFFFFFF when the line does not
 *              know it), 3 the caller's name as the network sent it (the
 *              text; a display name, never a number);
 *   offset 15: dword, seconds (kind 2), else 0;
 *   offset 19: struct (length byte, then UTF-8 text), may be empty.
 * The SIP line sends kind 3 with the display name of the identity it took
 * the number from (at most 128 bytes, no control characters, none for a
 * withheld caller).
 * DISCONNECT_IND's info word tells how the call ended, as on ISDN: 0x349A
 * (cause 26, non-selected user clearing) means another terminal answered it;
 * 0x3490 (normal clearing) and any other cause before an answer mean nobody
 * took it; an info word of 0 says nothing of it (a line that does not know).
 * The application answers nothing; an indication it cannot read, or one for
 * a PLCI it does not know, is skipped.
 *
 * The line settings. Before it registers, the application calls
 * API_MANUFACTURER with function 0x5253 and, as data, a NUL-terminated UTF-8
 * text of KEY=VALUE lines: what the user chose for the line
 * (RINGTRAK_CALLMONITOR_HOST, RINGTRAK_CALLMONITOR_PORT,
 * RINGTRAK_CAPI20_CONTROLLER, RINGTRAK_MSN_MAP, the SIP line's
 * RINGTRAK_SIP_REGISTRAR and the rest). A driver copies what it
 * needs and answers 0; one that takes no settings answers 0x1004, and the
 * application carries on. The environment and a driver's own settings file
 * win over these.
 */
#ifndef RINGTRAK_CAPI_DRIVER_H
#define RINGTRAK_CAPI_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers an application. Answers its id, or 0 when registration is refused. */
uint16_t API_REGISTER(void* buffer, uint16_t messageBufferSize,
                      uint16_t maxLogicalConnections, uint16_t maxB3DataBlocks,
                      uint16_t maxB3DataBlockSize);
/* Ends the registration; no signal follows once this has returned. */
uint16_t API_RELEASE(uint16_t applId);
/* The driver's manufacturer text, at most 64 bytes with NUL. */
uint16_t API_GET_MANUFACTURER(char* buffer);
uint16_t API_GET_VERSION(char* buffer);
uint16_t API_GET_SERIAL_NUMBER(char* buffer);
/* 0: a message is fetched; 0x1007: messages were lost; other: none. */
uint16_t API_GET_MESSAGE(uint16_t applId, void** message);
uint16_t API_PUT_MESSAGE(uint16_t applId, const void* message);
/* 0: no CAPI is installed (reachable); anything else: installed. */
uint16_t API_INSTALLED(void);
uint16_t API_SET_SIGNAL(uint16_t applId, void (*routine)(void));
uint16_t API_MANUFACTURER(uint16_t function, void* data);
uint16_t API_GET_ADDRESSMODE(void);

#ifdef __cplusplus
}
#endif

#endif
