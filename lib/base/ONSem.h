#pragma once
// One event semaphore, created or opened, named or anonymous. The operations
// map one to one onto the system calls, which are safe to use concurrently:
// post may come from any thread, a driver's own thread included, while
// another waits. rc is whatever the last call of any thread left there; it is
// atomic only so that threads writing it at once stay well defined.

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

#include <atomic>

class ONSem : public PXTObject {
public:
    static constexpr ULONG createMode = 0;
    static constexpr ULONG openMode = 1;

    // createMode makes the semaphore (a null name: anonymous, private to the
    // process), openMode opens an existing one by name and then posts it when
    // initiallyPosted; any other mode holds no semaphore. Throws OVioException
    // with library message 126 (create) or 127 (open).
    explicit ONSem(const char* name = nullptr, ULONG mode = createMode,
                   BOOL initiallyPosted = FALSE);
    // Opens an existing semaphore by its handle; library message 125 on failure.
    explicit ONSem(HEV handle);
    ONSem(const ONSem&) = delete;
    ONSem& operator=(const ONSem&) = delete;
    ~ONSem() override;

    const char* className() const override { return "ONSem"; }

    [[nodiscard]] BOOL open(const char* name);
    [[nodiscard]] BOOL open(HEV handle);
    BOOL post();
    // TRUE once posted within timeoutMs (SEM_IMMEDIATE_RETURN,
    // SEM_INDEFINITE_WAIT); the wait does not reset.
    BOOL wait(ULONG timeoutMs);
    // The posts since the previous reset; 0 when it was not posted.
    ULONG reset();
    ULONG postCount();
    // hev is 0 afterwards whatever the system answered.
    BOOL close();

    // No text: anonymous, or opened by handle.
    OString name;
    HEV hev;
    std::atomic<APIRET> rc;
};
