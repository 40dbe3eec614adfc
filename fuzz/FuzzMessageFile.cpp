// A message file with arbitrary bytes: several numbers are asked for, with
// inserts and with buffers too small and just large enough.

#include "fuzz/FuzzScratch.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzScratchDirectory() + "/FUZZ.MSG";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();

    // An insert that itself holds a placeholder, one null and one empty.
    const char* table[9] = {"one", "%2", nullptr, "", "five", "six", "seven", "eight", "nine"};
    const ULONG numbers[] = {0, 1, 5, 100, 130, 999, 4294967295u};
    for (ULONG number : numbers) {
        for (ULONG count : {0u, 2u, 9u}) {
            std::vector<char> big(8192);
            ULONG length = 0xDEADBEEF;
            const APIRET rc = DosGetMessage(table, count, big.data(), ULONG(big.size()), number,
                                            path.c_str(), &length);
            if (rc != NO_ERROR && rc != ERROR_MR_MSG_TOO_LONG) {
                if (length != 0)
                    std::abort();
                continue;
            }
            if (length > big.size())
                std::abort();
            if (rc == ERROR_MR_MSG_TOO_LONG)
                continue;
            // The same text into a block exactly its size, then one byte short.
            std::vector<char> exact(length);
            ULONG exactLength = 0;
            if (DosGetMessage(table, count, exact.data(), length, number, path.c_str(),
                              &exactLength) != NO_ERROR ||
                exactLength != length || !std::equal(exact.begin(), exact.end(), big.begin()))
                std::abort();
            if (length > 0) {
                std::vector<char> shorter(length - 1);
                ULONG shortLength = 0;
                if (DosGetMessage(table, count, shorter.data(), length - 1, number, path.c_str(),
                                  &shortLength) != ERROR_MR_MSG_TOO_LONG ||
                    shortLength != length - 1 ||
                    !std::equal(shorter.begin(), shorter.end(), big.begin()))
                    std::abort();
            }
        }
    }
    return 0;
}
