#pragma once
// Inside platform/dos only: POSIX errors as the base services' return codes.

#include "platform/dos/OsTypes.h"

APIRET dosErrorFromErrno(int error);
