// The errors of the Win* calls, per thread: the last one's id and its
// information block.

#include "platform/pm/PmInternal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace pm;

namespace {

// The information blocks handed out and not yet freed.
std::mutex errInfoMutex;
// Guarded by errInfoMutex. WinFreeErrorInfo frees only pointers listed here, so null, foreign or
// already freed blocks give FALSE.
std::vector<PERRINFO> errInfoBlocks;

} // namespace

// Reading clears the id, so a second call returns 0 until another error is set. An unknown hab
// falls back to the calling thread's own queue.
ERRORID WinGetLastError(HAB hab) {
    std::lock_guard lock(Core::get().mutex);
    ThreadQueue* q = queueByHab(hab);
    if (!q)
        q = &self();
    ERRORID e = q->lastError;
    q->lastError = 0;
    return e;
}

PERRINFO WinGetErrorInfo(HAB hab) {
    ErrorEntry entry;
    {
        std::lock_guard lock(Core::get().mutex);
        ThreadQueue* q = queueByHab(hab);
        if (!q)
            q = &self();
        if (q->errors.empty())
            return nullptr;
        // The entry is copied and removed under the core lock, which is released before the block
        // is built.
        entry = q->errors.front();
        q->errors.pop_front();
    }
    // One allocation holds the fixed part, a one-element offset array and the text. If ERRINFO
    // took 20 bytes, the array would sit at 20 and the text at 24.
    const ULONG textOffset = sizeof(ERRINFO) + sizeof(ULONG);
    const size_t size = textOffset + entry.text.size() + 1;
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (!block)
        return nullptr;
    auto* info = reinterpret_cast<ERRINFO*>(block);
    info->cbFixedErrInfo = sizeof(ERRINFO);
    info->idError = entry.id;
    info->cDetailLevel = 1;
    info->offaoffszMsg = sizeof(ERRINFO);
    info->offBinaryData = 0;
    std::memcpy(block + sizeof(ERRINFO), &textOffset, sizeof textOffset);
    std::memcpy(block + textOffset, entry.text.c_str(), entry.text.size() + 1);
    std::lock_guard lock(errInfoMutex);
    errInfoBlocks.push_back(info);
    return info;
}

BOOL WinFreeErrorInfo(PERRINFO perrinfo) {
    std::lock_guard lock(errInfoMutex);
    for (auto it = errInfoBlocks.begin(); it != errInfoBlocks.end(); ++it) {
        if (*it == perrinfo) {
            errInfoBlocks.erase(it);
            std::free(perrinfo);
            return TRUE;
        }
    }
    return FALSE;
}
