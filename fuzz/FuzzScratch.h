#pragma once
// One private directory per fuzzing process for the targets that need files;
// removed with everything in it when the process ends.

#include <cstdlib>
#include <filesystem>
#include <string>

struct FuzzScratch {
    FuzzScratch() {
        path = std::filesystem::temp_directory_path() / "ringtrak-fuzz-XXXXXX";
        if (!mkdtemp(path.data()))
            std::abort();
    }
    ~FuzzScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline const std::string& fuzzScratchDirectory() {
    static const FuzzScratch scratch;
    return scratch.path;
}
