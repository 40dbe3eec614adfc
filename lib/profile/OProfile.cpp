#include "lib/profile/OProfile.h"

#include "platform/dos/Dos.h"

#include <cstring>

namespace {

// A committed query buffer with one byte more than the data may fill, so
// whatever comes back can be terminated.
class QueryBuffer {
public:
    QueryBuffer() {
        if (DosAllocMem(&base, OProfile::queryRoom + 1, PAG_COMMIT | PAG_READ | PAG_WRITE) !=
            NO_ERROR)
            base = nullptr;
    }
    QueryBuffer(const QueryBuffer&) = delete;
    QueryBuffer& operator=(const QueryBuffer&) = delete;
    ~QueryBuffer() {
        if (base)
            (void)DosFreeMem(base);
    }
    char* get() const { return static_cast<char*>(base); }

private:
    PVOID base = nullptr;
};

} // namespace

OProfile::OProfile() : hini(0) {}

OProfile::OProfile(HINI hini) : hini(hini) {}

OProfile::OProfile(const char* fileName) : hini(0) {
    (void)open(fileName);
}

OProfile::~OProfile() {
    names.deleteAll();
    if (HINI open = hini.exchange(0))
        PrfCloseProfile(open);
}

BOOL OProfile::open(const char* fileName) {
    // The profile calls need no anchor block, so the command-line modes open
    // settings without an application object.
    const HINI opened = PrfOpenProfile(0, fileName);
    hini = opened;
    return opened != 0;
}

BOOL OProfile::close() {
    BOOL closed = PrfCloseProfile(hini.exchange(0));
    return closed;
}

BOOL OProfile::queryData(const char* app, const char* key, void* buffer, ULONG* size) {
    return PrfQueryProfileData(hini, app, key, buffer, size);
}

BOOL OProfile::writeData(const char* app, const char* key, const void* data, ULONG length) {
    return PrfWriteProfileData(hini, app, key, data, length);
}

BOOL OProfile::deleteKey(const char* app, const char* key) {
    return PrfWriteProfileData(hini, app, key, nullptr, 0);
}

BOOL OProfile::deleteApp(const char* app) {
    return PrfWriteProfileData(hini, app, nullptr, nullptr, 0);
}

BOOL OProfile::queryString(const char* app, const char* key) {
    QueryBuffer buffer;
    if (!buffer.get())
        return FALSE;
    ULONG size = queryRoom;
    if (!queryData(app, key, buffer.get(), &size))
        return FALSE;
    buffer.get()[size < queryRoom ? size : queryRoom] = 0;
    value.setText(buffer.get());
    return TRUE;
}

BOOL OProfile::queryText(const char* app, const char* key, OString& text) {
    // Another thread may rewrite the key between asking for its size and
    // reading it: a value that grew meanwhile is asked for again.
    ULONG size = 0;
    // The size only: a missing key leaves it 0.
    (void)queryData(app, key, nullptr, &size);
    for (int attempt = 0; attempt < 3; ++attempt) {
        OString buffer(static_cast<unsigned long>(size));
        ULONG read = size;
        if (queryData(app, key, buffer.getText(), &read)) {
            buffer.getText()[read] = 0;
            text.setText(buffer.getText());
            return TRUE;
        }
        if (read <= size)
            return FALSE;
        size = read;
    }
    return FALSE;
}

BOOL OProfile::queryKeys(const char* app) {
    QueryBuffer buffer;
    if (!buffer.get())
        return FALSE;
    ULONG size = queryRoom;
    if (!PrfQueryProfileData(hini, app, nullptr, buffer.get(), &size))
        return FALSE;
    if (size > queryRoom)
        size = queryRoom;
    // Names end with a zero byte each and the list with one more; a list cut
    // by the buffer's end still ends at its last whole byte.
    char* data = buffer.get();
    data[size] = 0;
    names.deleteAll();
    for (ULONG at = 0; at < size && data[at];) {
        names.add(data + at);
        at += static_cast<ULONG>(std::strlen(data + at)) + 1;
    }
    return TRUE;
}

BOOL OProfile::queryApps() {
    return queryKeys(nullptr);
}
