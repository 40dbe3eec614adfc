/*
 * Hands out the ids by which callers name their applications and routes each driver call to the
 * application behind the id. Calls look the id up under the table's lock, then work on a shared
 * reference with the lock dropped, so a long call on one application does not block the table. An
 * id is valid from add() until release() takes it out; outside that span calls return
 * WrongApplication.
 */
#include "drivers/common/ApplicationTable.h"

#include <algorithm>
#include <cstring>

namespace bridge {

namespace {
constexpr uint16_t MaxApplications = 64;
}

// Takes no lock, so no other call may still be using the table.
ApplicationTable::~ApplicationTable() {
    for (auto& [id, application] : applications)
        application->stop();
}

uint16_t ApplicationTable::add(std::shared_ptr<BridgeApplication> application) {
    std::lock_guard guard(lock);
    // The lowest free id wins: with 1 and 3 taken, the next is 2. Id 0 is left out because it
    // reports a full table.
    for (uint16_t id = 1; id <= MaxApplications; ++id) {
        if (applications.count(id))
            continue;
        applications[id] = application;
        // Started under the lock, so find() cannot hand the application out before start() has
        // returned.
        application->start(id);
        return id;
    }
    return 0;
}

std::shared_ptr<BridgeApplication> ApplicationTable::find(uint16_t applId) {
    std::lock_guard guard(lock);
    auto it = applications.find(applId);
    return it == applications.end() ? nullptr : it->second;
}

uint16_t ApplicationTable::release(uint16_t applId) {
    std::shared_ptr<BridgeApplication> application;
    {
        std::lock_guard guard(lock);
        auto it = applications.find(applId);
        if (it == applications.end())
            return capi11::WrongApplication;
        application = std::move(it->second);
        // With the entry gone, a second release of this id gets WrongApplication and stop() is not
        // called twice from here.
        applications.erase(it);
    }
    // Outside the table's lock: stopping waits for the bridge thread, which
    // may be inside the signal routine, which may be fetching.
    application->stop();
    return 0;
}

uint16_t ApplicationTable::getMessage(uint16_t applId, void** message) {
    auto application = find(applId);
    if (!application)
        return capi11::WrongApplication;
    if (!message)
        return capi11::MessageLengthError;
    return application->queue().fetch(message);
}

uint16_t ApplicationTable::putMessage(uint16_t applId, const void* message) {
    auto application = find(applId);
    if (!application)
        return capi11::WrongApplication;
    if (!message)
        return capi11::MessageLengthError;
    const auto* bytes = static_cast<const uint8_t*>(message);
    // readHeader() gets no size: the caller's buffer must hold a whole header, whatever its length
    // field says.
    const capi11::Header header = capi11::readHeader(bytes);
    if (header.length < capi11::HeaderSize)
        return capi11::MessageLengthError;
    return application->putMessage(header, bytes);
}

uint16_t ApplicationTable::setSignal(uint16_t applId, void (*routine)()) {
    auto application = find(applId);
    if (!application)
        return capi11::WrongApplication;
    application->queue().setSignal(routine);
    return 0;
}

size_t ApplicationTable::queueCapacity(uint16_t messageBufferSize) {
    // A request for 0 gives 4, one for 5000 gives 1024.
    return std::clamp<size_t>(messageBufferSize, 4, 1024);
}

void copyText(char* buffer, std::string_view text) {
    if (!buffer)
        return;
    // An 80-character text is cut to 63, with the NUL at buffer[63], so callers provide 64 bytes.
    const size_t n = std::min<size_t>(text.size(), 63);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace bridge
