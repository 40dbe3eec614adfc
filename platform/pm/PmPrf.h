#pragma once
// Profiles: named binary records in a text file.
//
// The file holds [APP] sections of KEY=VALUE lines. Names and values keep
// printable ASCII as is; every other byte, and a backslash, is written \xHH or
// \\ (also '=' and ']' in names, '[' at the start of a name, and blanks at
// either end), so any bytes round-trip exactly. Lines that cannot be read (no
// '=', a bad escape, a key before any section) are skipped. Every write
// replaces the file atomically (a temporary file beside it, flushed, then
// renamed), so a crash leaves the old or the new file, never half of one.
//
// A handle may be used from several threads at once.

#include "platform/pm/PmTypes.h"

// Opens the file, creating it (empty) when it is missing. NULLHANDLE when it
// cannot be read or created.
[[nodiscard]] HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfCloseProfile(HINI hini);
// *pulBufferLength: the room on entry, the length of the data on return (also
// when the data do not fit: then FALSE and nothing copied). pszApp null: the
// application names; pszKey null: the key names of pszApp; each name ends
// with a zero byte, and one more zero byte follows the last.
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                         ULONG* pulBufferLength);
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, ULONG* pulReqLen);
// pData null: deletes the key (pszKey null: the whole application).
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen);
// A text with its zero byte.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
