// Window words: QWL_USER and the class's own, read and written by index.

#include "platform/pm/PmInternal.h"

using namespace pm;

static uintptr_t* wordSlot(WindowRecord& rec, LONG index) {
    if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= rec.words.size())
        return nullptr;
    return &rec.words[static_cast<size_t>(index / 4)];
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::lock_guard lock(Core::get().mutex);
    if (index == QWL_STYLE) {
        rec->style = ul;
        return TRUE;
    }
    if (index == QWS_ID) {
        rec->id = ul;
        return TRUE;
    }
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return FALSE;
    }
    *slot = ul;
    return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return 0;
    std::lock_guard lock(Core::get().mutex);
    if (index == QWL_STYLE)
        return rec->style | (rec->visible ? WS_VISIBLE : 0) | (rec->enabled ? 0 : WS_DISABLED);
    if (index == QWS_ID)
        return rec->id;
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return 0;
    }
    return static_cast<ULONG>(*slot);
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
    return WinSetWindowULong(hwnd, index, us);
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    return static_cast<USHORT>(WinQueryWindowULong(hwnd, index));
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return FALSE;
    std::lock_guard lock(Core::get().mutex);
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return FALSE;
    }
    *slot = reinterpret_cast<uintptr_t>(p);
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    WindowPtr rec = lookup(hwnd);
    if (!rec)
        return nullptr;
    std::lock_guard lock(Core::get().mutex);
    uintptr_t* slot = wordSlot(*rec, index);
    if (!slot) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return nullptr;
    }
    return reinterpret_cast<PVOID>(*slot);
}
