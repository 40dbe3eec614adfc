#pragma once
// The base types and return codes shared by the platform services.
//
// These are the names the class library and the program are written against;
// their values are ours unless the system's callers rely on one (noted below).

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using PBYTE = BYTE*;
using USHORT = uint16_t;
using SHORT = int16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = uint32_t;
using APIRET = ULONG;
using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;

// Handles are opaque values; 0 never names a live object.
using LHANDLE = uintptr_t;
using HMODULE = LHANDLE;
using HEV = LHANDLE;
using HFILE = LHANDLE;
using TID = ULONG;
using PID = ULONG;

using PFN = void (*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr LHANDLE NULLHANDLE = 0;

// Return codes of the base services. Callers test a few of them by value.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_ACCESS = 12;
constexpr APIRET ERROR_NOT_SUPPORTED = 50;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_PROC_NOT_FOUND = 127;
constexpr APIRET ERROR_INVALID_ORDINAL = 182;
constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
constexpr APIRET ERROR_DUPLICATE_NAME = 285;
constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_SEM_BUSY = 301;
constexpr APIRET ERROR_INVALID_THREADID = 309;
constexpr APIRET ERROR_MR_MSG_TOO_LONG = 316;
constexpr APIRET ERROR_MR_MID_NOT_FOUND = 317;
constexpr APIRET ERROR_MR_INV_MSGF_FORMAT = 319;
constexpr APIRET ERROR_MR_INV_IVCOUNT = 320;
constexpr APIRET ERROR_TIMEOUT = 640;

// Further codes of the base services. Values are ours; every code the layer
// can return has a text in OSO001.MSG under its own number.
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_NOT_READY = 21;
constexpr APIRET ERROR_BAD_LENGTH = 24;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_LOCK_VIOLATION = 33;
constexpr APIRET ERROR_FILE_EXISTS = 80;
constexpr APIRET ERROR_INVALID_FREQUENCY = 95;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_INVALID_CATEGORY = 117;
constexpr APIRET ERROR_INVALID_LEVEL = 124;
constexpr APIRET ERROR_BUSY = 170;
constexpr APIRET ERROR_INVALID_EXE_SIGNATURE = 191;
constexpr APIRET ERROR_BAD_EXE_FORMAT = 193;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_INVALID_SCOPE = 303;
constexpr APIRET ERROR_INVALID_PDELTA = 304;
constexpr APIRET ERROR_INVALID_PCLASS = 305;
constexpr APIRET ERROR_INVALID_ADDRESS = 487;
constexpr APIRET ERROR_RESOURCE_NOT_FOUND = 1814;
