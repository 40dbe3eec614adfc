/*
 * Gives each test its own new directory under /tmp, deletes it with everything in it afterwards,
 * and builds call records in which fields the test does not choose get fixed values. SetUp only
 * names the database file; creating it is left to the test.
 */
#pragma once
// A temporary folder per test and a few calls to fill a history with.

#include "history/CallRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ringtrak-history-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "ringtrak.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static CallRecord call(std::int64_t utc, const std::string& caller, const std::string& number,
                           CallRecord::CallerKind kind, int slot = 1) {
        CallRecord c;
        c.rangUtc = utc;
        c.utcOffset = 3600;
        c.caller = caller;
        c.number = number;
        c.callerKind = kind;
        c.slot = slot;
        c.alias = "Office";
        c.line = "sim";
        return c;
    }

    std::filesystem::path dir;
    std::string file;
};
