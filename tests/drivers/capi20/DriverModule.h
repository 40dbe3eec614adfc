// A driver module loaded the way the program loads it, through its eleven
// C entries, with a signal routine that tests can wait on.
#ifndef RINGTRAK_TESTS_DRIVER_MODULE_H
#define RINGTRAK_TESTS_DRIVER_MODULE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class DriverModule {
public:
    // Loads <bin>/drivers/<folder>/CAPI.so, or the module at `path`.
    explicit DriverModule(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(dlerror());
        resolve(reg, "API_REGISTER");
        resolve(release, "API_RELEASE");
        resolve(getManufacturer, "API_GET_MANUFACTURER");
        resolve(getVersion, "API_GET_VERSION");
        resolve(getSerialNumber, "API_GET_SERIAL_NUMBER");
        resolve(getMessage, "API_GET_MESSAGE");
        resolve(putMessage, "API_PUT_MESSAGE");
        resolve(installed, "API_INSTALLED");
        resolve(setSignal, "API_SET_SIGNAL");
        resolve(manufacturer, "API_MANUFACTURER");
        resolve(addressMode, "API_GET_ADDRESSMODE");
    }
    // The module stays loaded: libcapi20 behind it keeps process-wide state
    // that does not survive being unloaded and loaded again.

    static std::string builtPath(const std::string& folder) {
        const char* bin = std::getenv("RINGTRAK_BIN_DIR");
        return std::string(bin ? bin : RINGTRAK_TEST_BIN_DIR) + "/drivers/" + folder + "/CAPI.so";
    }

    // Registers as the program does and installs the test's signal routine.
    uint16_t registerApplication(uint16_t messageBufferSize = 40) {
        const uint16_t id = reg(nullptr, messageBufferSize, 2, 12, 2048);
        held.clear();
        lineStates.clear();
        if (id)
            setSignal(id, &DriverModule::signalRoutine);
        return id;
    }

    struct Fetched {
        uint16_t code;
        std::vector<uint8_t> bytes;
    };
    // The next fetch result other than "queue empty" and other than a line
    // state indication, waiting for the driver's signal in between; "queue
    // empty" after a generous limit. Line states met on the way are kept in
    // lineStates, in order.
    Fetched next(uint16_t applId, std::chrono::seconds limit = std::chrono::seconds(20)) {
        if (!held.empty()) {
            Fetched f = std::move(held.front());
            held.erase(held.begin());
            return f;
        }
        for (;;) {
            Fetched f = fetch(applId, limit);
            if (f.code != 0 || !isLineState(f.bytes))
                return f;
            lineStates.push_back(std::move(f.bytes));
        }
    }

    // Waits until at least count line state indications have come, keeping
    // the other messages met on the way for next(); false after the limit.
    bool waitForLineStates(uint16_t applId, size_t count,
                           std::chrono::seconds limit = std::chrono::seconds(20)) {
        while (lineStates.size() < count) {
            Fetched f = fetch(applId, limit);
            if (f.code == 0x1006)
                return false;
            if (f.code == 0 && isLineState(f.bytes))
                lineStates.push_back(std::move(f.bytes));
            else
                held.push_back(std::move(f));
        }
        return true;
    }

    // Waits for a line state indication with this state byte among those
    // from lineStates[from] on, keeping the other messages met on the way
    // for next(); false after a generous limit.
    bool waitForLineState(uint16_t applId, uint8_t state, size_t from = 0,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
        for (size_t checked = from;;) {
            for (; checked < lineStates.size(); ++checked)
                if (lineStates[checked][12] == state)
                    return true;
            Fetched f = fetch(applId, limit);
            if (f.code == 0x1006)
                return false;
            if (f.code == 0 && isLineState(f.bytes))
                lineStates.push_back(std::move(f.bytes));
            else
                held.push_back(std::move(f));
        }
    }

    static bool isLineState(const std::vector<uint8_t>& m) {
        return m.size() >= 15 && m[4] == 0xFF && m[5] == 0x02 && m[8] == 'R' && m[9] == 'T' &&
               m[10] == 'L' && m[11] == 'S';
    }

    std::vector<std::vector<uint8_t>> lineStates;

    // CAPI 1.1 LISTEN_REQ as the program sends it.
    uint16_t listen(uint16_t applId, uint16_t eazMask, uint16_t siMask = 0x008F) {
        uint8_t m[17] = {17,
                         0,
                         uint8_t(applId),
                         uint8_t(applId >> 8),
                         0x05,
                         0x00,
                         0,
                         0,
                         0,
                         0x40,
                         0,
                         0,
                         0,
                         uint8_t(eazMask),
                         uint8_t(eazMask >> 8),
                         uint8_t(siMask),
                         uint8_t(siMask >> 8)};
        return putMessage(applId, m);
    }

    // Waits, up to a generous limit, until the driver has signalled `count`
    // times in all.
    static bool waitForSignals(unsigned count) {
        std::unique_lock guard(signalLock());
        return signalled().wait_for(guard, std::chrono::seconds(20),
                                    [&] { return signalCount() >= count; });
    }

    static unsigned signals() {
        std::lock_guard guard(signalLock());
        return signalCount();
    }

    uint16_t (*reg)(void*, uint16_t, uint16_t, uint16_t, uint16_t);
    uint16_t (*release)(uint16_t);
    uint16_t (*getManufacturer)(char*);
    uint16_t (*getVersion)(char*);
    uint16_t (*getSerialNumber)(char*);
    uint16_t (*getMessage)(uint16_t, void**);
    uint16_t (*putMessage)(uint16_t, const void*);
    uint16_t (*installed)();
    uint16_t (*setSignal)(uint16_t, void (*)());
    uint16_t (*manufacturer)(uint16_t, void*);
    uint16_t (*addressMode)();

private:
    Fetched fetch(uint16_t applId, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (true) {
            const unsigned seen = signals();
            void* message = nullptr;
            const uint16_t code = getMessage(applId, &message);
            if (code == 0) {
                const auto* bytes = static_cast<const uint8_t*>(message);
                const size_t length = size_t(bytes[0] | bytes[1] << 8);
                return {0, std::vector<uint8_t>(bytes, bytes + length)};
            }
            if (code != 0x1006)
                return {code, {}};
            std::unique_lock guard(signalLock());
            if (!signalled().wait_until(guard, until, [&] { return signalCount() != seen; }))
                return {0x1006, {}};
        }
    }

    std::vector<Fetched> held;

    template <typename F> void resolve(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f)
            throw std::runtime_error(std::string("missing entry ") + name);
    }

    static std::mutex& signalLock() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& signalled() {
        static std::condition_variable c;
        return c;
    }
    static unsigned& signalCount() {
        static unsigned n = 0;
        return n;
    }
    static void signalRoutine() {
        std::lock_guard guard(signalLock());
        ++signalCount();
        signalled().notify_all();
    }

    void* handle;
};

// A temporary folder of the test's own, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ringtrak-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    const std::string& path() const { return dir; }

private:
    std::string dir;
};

// Sets (or, with nullptr, removes) an environment variable for the life of
// the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old, hadValue = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (hadValue)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};

#endif
