// What the CAPI 2.0 bridge's tests share: one remote CAPI for the process
// and the CAPI 2.0 records the remote sends.
#ifndef RINGTRAK_TESTS_REMOTE_CAPI_FIXTURE_H
#define RINGTRAK_TESTS_REMOTE_CAPI_FIXTURE_H

#include "DriverModule.h"
#include "support/FakeRemoteCapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace capi20test {

using Bytes = std::vector<uint8_t>;

inline uint16_t le16(const Bytes& m, size_t at) {
    return uint16_t(m[at] | m[at + 1] << 8);
}
inline uint32_t le32(const Bytes& m, size_t at) {
    return le16(m, at) | uint32_t(le16(m, at + 2)) << 16;
}

// A CAPI 2.0 indication with a dword PLCI at offset 8.
inline Bytes indication(uint8_t command, uint16_t number, uint32_t plci) {
    return {0,
            0,
            0,
            0,
            command,
            0x82,
            uint8_t(number),
            uint8_t(number >> 8),
            uint8_t(plci),
            uint8_t(plci >> 8),
            uint8_t(plci >> 16),
            uint8_t(plci >> 24)};
}

inline Bytes connectInd(uint16_t number, uint32_t plci, uint16_t cip, const std::string& called,
                        const Bytes& calling) {
    Bytes m = indication(0x02, number, plci);
    m.push_back(uint8_t(cip));
    m.push_back(uint8_t(cip >> 8));
    m.push_back(uint8_t(called.size() + 1));
    m.push_back(0x80); // type and plan of the called number
    m.insert(m.end(), called.begin(), called.end());
    m.push_back(uint8_t(calling.size()));
    m.insert(m.end(), calling.begin(), calling.end());
    for (int i = 0; i < 6; ++i) // subaddresses, BC, LLC, HLC, additional info
        m.push_back(0);
    return m;
}

inline bool is(const Bytes& m, uint8_t command, uint8_t subcommand) {
    return m.size() >= 8 && m[4] == command && m[5] == subcommand;
}

inline size_t countOf(const FakeRemoteCapi::Messages& all, uint8_t command, uint8_t subcommand) {
    return size_t(std::count_if(all.begin(), all.end(),
                                [&](const Bytes& m) { return is(m, command, subcommand); }));
}

// The number 0123456 with octet 3 (national, ISDN plan, octet 3a follows)
// and octet 3a (presentation allowed, user provided).
inline const Bytes NumberWith3a = {0x21, 0x80, '0', '1', '2', '3', '4', '5', '6'};

// libcapi20 reads its configuration once and keeps it while it has
// applications, so every test of this process talks to one server on one port,
// with HOME in a folder of the process's own.
class RemoteCapi : public ::testing::Environment {
public:
    struct Shared {
        TempDir home;
        FakeRemoteCapi server;
        ScopedEnv homeVariable{"HOME", home.path()};
    };
    static inline Shared* shared = nullptr;

    void SetUp() override {
        shared = new Shared;
        shared->server.writeConfig(shared->home.path());
    }
    void TearDown() override {
        delete shared;
        shared = nullptr;
    }
};

} // namespace capi20test

#endif
