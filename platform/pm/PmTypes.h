#pragma once
// The types of the windowing services, and the helpers that pack and unpack
// message parameters.
//
// Window handles are 32-bit values so that a stored SWP record (36 bytes) holds
// them; message parameters and results are pointer-sized, so that a window word
// or mp1 can carry a pointer (for example a text that the receiver frees).

#include "platform/dos/OsTypes.h"

using HWND = ULONG;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HPS = LHANDLE;
using HINI = LHANDLE;
using HPOINTER = LHANDLE;
using HOBJECT = LHANDLE;
using MPARAM = uintptr_t;
using MRESULT = uintptr_t;
using ERRORID = ULONG;
using PCCH = const char*;

// A window procedure. It runs only on the thread that owns the window.
using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

struct POINTL {
    LONG x;
    LONG y;
};

// Right and top are exclusive: a window of 100 by 50 has the rectangle 0, 0, 100, 50.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
};

// The window position record. Its layout is stored as it stands in settings
// files (36 bytes), so every member is 32 bits wide.
struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
};
static_assert(sizeof(SWP) == 36, "SWP is stored byte for byte");

// Metrics of the font of a presentation space, in pixels.
struct FONTMETRICS {
    char szFamilyname[32];
    char szFacename[32];
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lLowerCaseAscent;
    LONG lLowerCaseDescent;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
    LONG lMaxBaselineExt;
    SHORT sNominalPointSize; // decipoints
    SHORT sXDeviceRes;       // dots per inch
    SHORT sYDeviceRes;
};

// Creation data of a WC_FRAME window: the FCF_* flags and where its resources are.
struct FRAMECDATA {
    USHORT cb;
    ULONG flCreateFlags;
    HMODULE hmodResources;
    USHORT idResources;
};

// mp2 of WM_CREATE.
struct CREATESTRUCT {
    PVOID pPresParams;
    PVOID pCtlData;
    ULONG id;
    HWND hwndInsertBehind;
    HWND hwndOwner;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    ULONG flStyle;
    PCSZ pszText;
    PCSZ pszClass;
    HWND hwndParent;
};

// WinTrackRect's description of a drag.
struct TRACKINFO {
    LONG cxBorder;
    LONG cyBorder;
    LONG cxGrid;
    LONG cyGrid;
    LONG cxKeyboard;
    LONG cyKeyboard;
    RECTL rclTrack;
    RECTL rclBoundary;
    POINTL ptlMinTrackSize;
    POINTL ptlMaxTrackSize;
    ULONG fs;
};

// One block of error information, as WinGetErrorInfo returns it. The texts are
// reached through an array of offsets (from the start of the block) that itself
// starts offaoffszMsg bytes into the block.
struct ERRINFO {
    ULONG cbFixedErrInfo;
    ERRORID idError;
    ULONG cDetailLevel;
    ULONG offaoffszMsg;
    ULONG offBinaryData;
};
using PERRINFO = ERRINFO*;

// Parameter packing. Shorts go into the low and high 16 bits of the low 32 bits.
inline MPARAM MPFROMP(const void* p) {
    return reinterpret_cast<MPARAM>(p);
}
constexpr MPARAM MPFROMHWND(HWND hwnd) {
    return static_cast<MPARAM>(hwnd);
}
constexpr MPARAM MPFROMLONG(ULONG l) {
    return static_cast<MPARAM>(l);
}
constexpr MPARAM MPFROMSHORT(USHORT s) {
    return static_cast<MPARAM>(s);
}
constexpr MPARAM MPFROM2SHORT(USHORT s1, USHORT s2) {
    return static_cast<MPARAM>(static_cast<ULONG>(s1) | (static_cast<ULONG>(s2) << 16));
}
constexpr MPARAM MPFROMSH2CH(USHORT s, BYTE c1, BYTE c2) {
    return static_cast<MPARAM>(static_cast<ULONG>(s) | (static_cast<ULONG>(c1) << 16) |
                               (static_cast<ULONG>(c2) << 24));
}
inline PVOID PVOIDFROMMP(MPARAM mp) {
    return reinterpret_cast<PVOID>(mp);
}
constexpr HWND HWNDFROMMP(MPARAM mp) {
    return static_cast<HWND>(mp);
}
constexpr ULONG LONGFROMMP(MPARAM mp) {
    return static_cast<ULONG>(mp);
}
constexpr USHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(mp & 0xFFFF);
}
constexpr USHORT SHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>((mp >> 16) & 0xFFFF);
}
constexpr BYTE CHAR1FROMMP(MPARAM mp) {
    return static_cast<BYTE>(mp & 0xFF);
}
constexpr BYTE CHAR2FROMMP(MPARAM mp) {
    return static_cast<BYTE>((mp >> 8) & 0xFF);
}
constexpr BYTE CHAR3FROMMP(MPARAM mp) {
    return static_cast<BYTE>((mp >> 16) & 0xFF);
}
constexpr BYTE CHAR4FROMMP(MPARAM mp) {
    return static_cast<BYTE>((mp >> 24) & 0xFF);
}

inline MRESULT MRFROMP(const void* p) {
    return reinterpret_cast<MRESULT>(p);
}
constexpr MRESULT MRFROMLONG(ULONG l) {
    return static_cast<MRESULT>(l);
}
constexpr MRESULT MRFROMSHORT(USHORT s) {
    return static_cast<MRESULT>(s);
}
constexpr MRESULT MRFROM2SHORT(USHORT s1, USHORT s2) {
    return static_cast<MRESULT>(static_cast<ULONG>(s1) | (static_cast<ULONG>(s2) << 16));
}
inline PVOID PVOIDFROMMR(MRESULT mr) {
    return reinterpret_cast<PVOID>(mr);
}
constexpr ULONG LONGFROMMR(MRESULT mr) {
    return static_cast<ULONG>(mr);
}
constexpr USHORT SHORT1FROMMR(MRESULT mr) {
    return static_cast<USHORT>(mr & 0xFFFF);
}
constexpr USHORT SHORT2FROMMR(MRESULT mr) {
    return static_cast<USHORT>((mr >> 16) & 0xFFFF);
}
