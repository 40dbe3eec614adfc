#pragma once
// What the windowing library's tests share: a temporary directory of each
// test's own holding a library message file with recognisable texts, the
// application object, and a loop that runs until a condition holds.
//
// Library texts are "L<n>"; the messages that take inserts show them:
// "L200:%1", and the report pieces 191 to 198 as "name=%1;".

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OXApp.h"
#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace libpm {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "libpm.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string libraryText(unsigned n) {
    static const std::map<unsigned, std::string> withInserts = {
        {191, "location=%1;"}, {192, "number=%1;"}, {193, "class=%1;"},   {194, "code=%1;"},
        {195, "text:%1%2"},    {197, "pmcode=%1;"}, {198, "pmtexts=%1;"}, {200, "L200:%1"},
    };
    auto it = withInserts.find(n);
    return it != withInserts.end() ? it->second : "L" + std::to_string(n);
}

// The library message file in dir, made the library's for the object's life.
class LibraryMessages {
public:
    explicit LibraryMessages(const TempDir& dir) : saved(libraryMessageFile) {
        std::string file = dir.file("LIBRARY.MSG");
        std::ofstream out(file, std::ios::binary);
        out << "Written by a test.\n";
        for (unsigned n : {100u, 101u, 130u, 131u, 132u, 133u, 134u, 137u, 138u, 153u,
                           158u, 160u, 180u, 181u, 182u, 190u, 191u, 192u, 193u, 194u,
                           195u, 196u, 197u, 198u, 200u, 201u, 202u, 203u, 204u, 205u})
            out << "." << n << "\n" << libraryText(n) << "\n";
        out.close();
        libraryMessageFile.setText(file.c_str());
    }
    ~LibraryMessages() { libraryMessageFile = saved; }

private:
    OString saved;
};

// Runs the calling thread's message loop until done() or the watchdog.
inline bool runUntil(const std::function<bool()>& done, ULONG timeoutMs = 20000) {
    return PmSeamRunUntil(done, timeoutMs);
}

// Every test with its own directory, messages and application (queue of 10,
// as the program makes it). A test that expects message boxes queues their
// answers through the seam first.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<OXApp>(10);
        PmSeamClearMessageBoxes();
    }
    void TearDown() override {
        app.reset();
        PmSeamClearMessageBoxes();
    }

    TempDir dir;
    LibraryMessages messages{dir};
    std::unique_ptr<OXApp> app;
};

} // namespace libpm
