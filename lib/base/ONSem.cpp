/*
 * Holds one event semaphore handle, where hev 0 means none. Each operation makes its system call,
 * keeps the result in rc and reduces it to TRUE, FALSE or a count, while the constructors turn a
 * failure into an exception. A failed create or open sets hev back to 0, and the destructor closes
 * only a handle that is not 0.
 */
#include "lib/base/ONSem.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

namespace {

[[noreturn]] void fail(ULONG messageId, APIRET rc) {
    throw OVioException(libraryMessageWithSystemText(messageId, rc).getText(), LONG(rc));
}

} // namespace

ONSem::ONSem(const char* name, ULONG mode, BOOL initiallyPosted) : name(name), hev(0), rc(0) {
    if (mode == createMode) {
        // name is the parameter here, not the member, so a null pointer reaches the system as null
        // and not as an empty text.
        rc = DosCreateEventSem(name, &hev, 0, initiallyPosted);
        if (rc != NO_ERROR) {
            hev = 0;
            fail(126, rc);
        }
    } else if (mode == openMode) {
        if (!open(name))
            fail(127, rc);
        if (initiallyPosted)
            post();
    }
}

ONSem::ONSem(HEV handle) : hev(handle), rc(0) {
    if (!open(handle))
        fail(125, rc);
}

ONSem::~ONSem() {
    if (hev != 0)
        close();
}

BOOL ONSem::open(const char* semName) {
    // Refused before hev is touched, so a semaphore already held stays open.
    if (!semName) {
        rc = ERROR_INVALID_NAME;
        return FALSE;
    }
    hev = 0;
    name.setText(semName);
    rc = DosOpenEventSem(semName, &hev);
    if (rc != NO_ERROR)
        hev = 0;
    return rc == NO_ERROR;
}

BOOL ONSem::open(HEV handle) {
    hev = handle;
    name.setText(nullptr);
    // With a null name the system takes the handle to open from hev, which is why it is filled in
    // first.
    rc = DosOpenEventSem(nullptr, &hev);
    if (rc != NO_ERROR)
        hev = 0;
    return rc == NO_ERROR;
}

BOOL ONSem::post() {
    rc = DosPostEventSem(hev);
    return rc == NO_ERROR;
}

BOOL ONSem::wait(ULONG timeoutMs) {
    rc = DosWaitEventSem(hev, timeoutMs);
    return rc == NO_ERROR;
}

ULONG ONSem::reset() {
    ULONG count = 0;
    rc = DosResetEventSem(hev, &count);
    return rc == NO_ERROR ? count : 0;
}

ULONG ONSem::postCount() {
    ULONG count = 0;
    rc = DosQueryEventSem(hev, &count);
    return rc == NO_ERROR ? count : 0;
}

BOOL ONSem::close() {
    rc = DosCloseEventSem(hev);
    // Keeps the destructor from closing the same handle a second time.
    hev = 0;
    return rc == NO_ERROR;
}
