#pragma once
// A temporary directory of the test's own with a library message file and a
// system message file in it, made current for the library for the test's
// lifetime: libraryMessageFile names the library file by its full path, and
// DPATH leads the search for "OSO001.MSG" there.

#include "lib/base/LibraryStatics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace testing_messages {

// Library texts: "L<n>" with ":%1" for the messages that take the system's text.
inline std::string libraryText(unsigned n) {
    bool takesInsert = (n >= 50 && n <= 57) || (n >= 125 && n <= 127);
    return "L" + std::to_string(n) + (takesInsert ? ":%1" : "");
}

// System texts: "S<rc>" and the insert in brackets, for every code we may meet.
inline std::string systemText(unsigned rc) {
    return "S" + std::to_string(rc) + "[%1]";
}

inline void writeMessageFile(const std::filesystem::path& file,
                             const std::map<unsigned, std::string>& messages) {
    std::ofstream out(file, std::ios::binary);
    out << "Written by a test.\n";
    for (const auto& [id, text] : messages)
        out << "." << id << "\n" << text << "\n";
}

class MessageDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lib_base_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;

        std::map<unsigned, std::string> library;
        for (unsigned n : {20u, 21u, 22u, 100u, 101u, 190u, 196u})
            library[n] = libraryText(n);
        for (unsigned n = 50; n <= 57; ++n)
            library[n] = libraryText(n);
        for (unsigned n = 125; n <= 127; ++n)
            library[n] = libraryText(n);
        library[191] = "location=%1;";
        library[192] = "number=%1;";
        library[193] = "class=%1;";
        library[194] = "code=%1;";
        library[195] = "text:%1%2";
        libraryFile = dir / "LIBRARY.MSG";
        writeMessageFile(libraryFile, library);

        std::map<unsigned, std::string> system;
        for (unsigned rc = 0; rc <= 2000; ++rc)
            system[rc] = systemText(rc);
        writeMessageFile(dir / "OSO001.MSG", system);

        const char* oldPath = std::getenv("DPATH");
        hadDpath = oldPath != nullptr;
        if (oldPath)
            oldDpath = oldPath;
        setenv("DPATH", dir.c_str(), 1);
        oldLibraryFile = libraryMessageFile;
        libraryMessageFile.setText(libraryFile.c_str());
    }

    void TearDown() override {
        libraryMessageFile = oldLibraryFile;
        if (hadDpath)
            setenv("DPATH", oldDpath.c_str(), 1);
        else
            unsetenv("DPATH");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The text libraryMessageWithSystemText(id, rc) gives with these files:
    // the system text is fetched without inserts, so its own %1 stays.
    static std::string withSystemText(unsigned id, unsigned rc) {
        return "L" + std::to_string(id) + ":" + systemText(rc);
    }

    std::filesystem::path dir;
    std::filesystem::path libraryFile;

private:
    OString oldLibraryFile;
    bool hadDpath = false;
    std::string oldDpath;
};

} // namespace testing_messages
