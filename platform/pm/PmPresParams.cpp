// Presentation parameters: colours and fonts set on a window, inherited by
// its children, and WM_PRESPARAMCHANGED.

#include "platform/pm/PmInternal.h"

#include <cstring>

using namespace pm;

// Stores, finds and removes attribute values in a window's presParams map. Setting and removing
// run on the owner thread through runOnOwner: the map changes under the core mutex, and once that
// is released the values are applied and WM_PRESPARAMCHANGED is sent. A query stays on the calling
// thread and climbs from the window to its parents under the same mutex.
BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValueLen, PVOID pAttrValue) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    if (!pAttrValue || cbAttrValueLen == 0) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> value(static_cast<BYTE*>(pAttrValue),
                            static_cast<BYTE*>(pAttrValue) + cbAttrValueLen);
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        {
            std::lock_guard lock(Core::get().mutex);
            rec->presParams[idAttrType] = value;
        }
        applyPresParams(*rec);
        callProc(hwnd, WM_PRESPARAMCHANGED, idAttrType, 0);
        return MRESULT(TRUE);
    }));
}

ULONG WinQueryPresParam(HWND hwnd, ULONG idAttrType1, ULONG idAttrType2, ULONG* pidAttrTypeFound,
                        ULONG cbAttrValueLen, PVOID pAttrValue, ULONG flOptions) {
    std::lock_guard lock(Core::get().mutex);
    if (pidAttrTypeFound)
        *pidAttrTypeFound = 0;
    WindowPtr rec = lookup(hwnd);
    while (rec) {
        // Both attributes are tried on one window before its parent is looked at, so a child's
        // second choice wins over a parent's first. Zero means no attribute.
        for (ULONG attr : {idAttrType1, idAttrType2}) {
            if (!attr)
                continue;
            auto it = rec->presParams.find(attr);
            if (it == rec->presParams.end())
                continue;
            // A value longer than the room is cut: 12 stored bytes with room for 8 copy 8 and
            // return 8.
            ULONG n = std::min<ULONG>(cbAttrValueLen, static_cast<ULONG>(it->second.size()));
            if (pAttrValue)
                std::memcpy(pAttrValue, it->second.data(), n);
            if (pidAttrTypeFound)
                *pidAttrTypeFound = attr;
            return n;
        }
        if (flOptions & QPF_NOINHERIT)
            break;
        rec = lookupQuiet(rec->parent);
    }
    return 0;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG idAttrType) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    return static_cast<BOOL>(runOnOwner(rec, [=] {
        bool had;
        {
            std::lock_guard lock(Core::get().mutex);
            had = rec->presParams.erase(idAttrType) > 0;
        }
        // Nothing was stored here, so the look is unchanged and no notification goes out.
        if (!had)
            return MRESULT(FALSE);
        applyPresParams(*rec);
        callProc(hwnd, WM_PRESPARAMCHANGED, idAttrType, 0);
        return MRESULT(TRUE);
    }));
}
