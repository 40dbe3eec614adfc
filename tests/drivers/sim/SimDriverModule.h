/*
 * Loads the driver's shared object with dlopen and offers its C entries as typed function
 * pointers, together with helpers to count signals and to build and read messages. get() loads on
 * its first call and hands out the same entries afterwards; a missing file or entry ends the
 * process, so callers never see a null entry. SignalCounter::routine is what tests hand to
 * setSignal, and its count and lock are shared by the whole process.
 */
#pragma once
// The built simulated-line driver, loaded straight into the test process, and
// a signal routine that counts its calls.

#include "capi/CapiDriver.h"
#include "tests/support/SimSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>

struct SimDriverModule {
    // decltype takes the signatures from the declarations without linking the functions, so a
    // changed prototype reaches the pointers here.
    decltype(&API_REGISTER) registerApp;
    decltype(&API_RELEASE) release;
    decltype(&API_GET_MANUFACTURER) getManufacturer;
    decltype(&API_GET_MESSAGE) getMessage;
    decltype(&API_PUT_MESSAGE) putMessage;
    decltype(&API_INSTALLED) installed;
    decltype(&API_SET_SIGNAL) setSignal;

    // Loaded once per process; the module stays until the process ends.
    static const SimDriverModule& get() {
        static SimDriverModule module = load();
        return module;
    }

private:
    static SimDriverModule load() {
        std::string path = SimSandbox::binDir() + "/CAPI.so";
        // RTLD_NOW makes an unresolved function fail here rather than at a later call; RTLD_LOCAL
        // keeps the driver's symbols out of lookups by libraries loaded later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            std::abort();
        }
        auto entry = [handle](const char* name) {
            void* p = dlsym(handle, name);
            if (!p) {
                ADD_FAILURE() << "missing " << name;
                std::abort();
            }
            return p;
        };
        SimDriverModule m;
        m.registerApp = reinterpret_cast<decltype(&API_REGISTER)>(entry("API_REGISTER"));
        m.release = reinterpret_cast<decltype(&API_RELEASE)>(entry("API_RELEASE"));
        m.getManufacturer =
            reinterpret_cast<decltype(&API_GET_MANUFACTURER)>(entry("API_GET_MANUFACTURER"));
        m.getMessage = reinterpret_cast<decltype(&API_GET_MESSAGE)>(entry("API_GET_MESSAGE"));
        m.putMessage = reinterpret_cast<decltype(&API_PUT_MESSAGE)>(entry("API_PUT_MESSAGE"));
        m.installed = reinterpret_cast<decltype(&API_INSTALLED)>(entry("API_INSTALLED"));
        m.setSignal = reinterpret_cast<decltype(&API_SET_SIGNAL)>(entry("API_SET_SIGNAL"));
        return m;
    }
};

// Counts calls of the signal routine; waits with a generous watchdog.
class SignalCounter {
public:
    static void routine() {
        std::lock_guard guard(mutex());
        ++count();
        cv().notify_all();
    }
    static int calls() {
        std::lock_guard guard(mutex());
        return count();
    }
    // The count is never reset, so take calls() before the action and wait for that value plus
    // one. False means 20 seconds passed.
    static bool waitFor(int atLeast) {
        std::unique_lock guard(mutex());
        return cv().wait_for(guard, std::chrono::seconds(20), [&] { return count() >= atLeast; });
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& cv() {
        static std::condition_variable c;
        return c;
    }
    static int& count() {
        static int n = 0;
        return n;
    }
};

// A copy of a fetched message, bounded by its length field.
inline std::vector<uint8_t> copyMessage(const void* message) {
    const uint8_t* m = static_cast<const uint8_t*>(message);
    // The length stands in the first two octets, low one first: 0x20, 0x00 copies 32 octets, so
    // that many must be readable.
    return std::vector<uint8_t>(m, m + (m[0] | m[1] << 8));
}

// at() throws past the end, so a short message fails the test; octets 0x05, 0x01 give 0x0105.
inline uint16_t wordAt(const std::vector<uint8_t>& m, size_t offset) {
    return static_cast<uint16_t>(m.at(offset) | m.at(offset + 1) << 8);
}

// LISTEN_REQ as a program sends it.
inline std::vector<uint8_t> listenRequest(uint16_t applId, uint16_t eazMask) {
    // 17 octets: length at 0, applId at 2, command at 4, number at 6, controller at 8, info mask
    // 0x40 at 9 (four octets), EAZ mask at 13 and SI mask 0x008F at 15.
    return {17,
            0,
            static_cast<uint8_t>(applId),
            static_cast<uint8_t>(applId >> 8),
            0x05,
            0x00,
            0,
            0,
            0,
            0x40,
            0,
            0,
            0,
            static_cast<uint8_t>(eazMask),
            static_cast<uint8_t>(eazMask >> 8),
            0x8F,
            0x00};
}
