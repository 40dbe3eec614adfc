// A settings profile with arbitrary bytes: every application, key and value
// that can be read is queried; one write makes the profile rewrite the whole
// file, which must read back the same.

#include "fuzz/FuzzScratch.h"
#include "platform/pm/PmPrf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Contents = std::vector<std::pair<std::string, Keys>>;

std::vector<std::string> names(HINI hini, PCSZ app) {
    ULONG size = 0;
    PrfQueryProfileData(hini, app, nullptr, nullptr, &size);
    std::vector<char> buffer(size + 1);
    ULONG got = size;
    if (size == 0 || !PrfQueryProfileData(hini, app, nullptr, buffer.data(), &got) || got != size)
        std::abort();
    // Zero-terminated names, then one more zero.
    if (buffer[size - 1] != 0 || (size > 1 && buffer[size - 2] != 0))
        std::abort();
    std::vector<std::string> out;
    for (size_t at = 0; at + 1 < size;) {
        std::string name(buffer.data() + at);
        if (name.empty())
            std::abort();
        at += name.size() + 1;
        out.push_back(std::move(name));
    }
    return out;
}

std::string value(HINI hini, const std::string& app, const std::string& key) {
    ULONG size = 0;
    PrfQueryProfileSize(hini, app.c_str(), key.c_str(), &size);
    std::vector<char> buffer(size + 1);
    ULONG got = size;
    if (!PrfQueryProfileData(hini, app.c_str(), key.c_str(), buffer.data(), &got) || got != size)
        std::abort();
    if (size > 0) {
        // One byte short of the data copies nothing and tells the length.
        std::vector<char> shorter(size - 1 + 1, 'x');
        ULONG room = size - 1;
        if (PrfQueryProfileData(hini, app.c_str(), key.c_str(), shorter.data(), &room) ||
            room != size)
            std::abort();
    }
    char text[16];
    const ULONG written =
        PrfQueryProfileString(hini, app.c_str(), key.c_str(), "", text, sizeof text);
    if (written == 0 || written > sizeof text || text[written - 1] != 0)
        std::abort();
    return std::string(buffer.data(), size);
}

Contents contentsOf(HINI hini) {
    Contents out;
    for (const std::string& app : names(hini, nullptr)) {
        Keys keys;
        for (const std::string& key : names(hini, app.c_str()))
            keys.emplace_back(key, value(hini, app, key));
        out.emplace_back(app, std::move(keys));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzScratchDirectory() + "/FUZZ.INI";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();

    HINI hini = PrfOpenProfile(0, path.c_str());
    if (!hini)
        std::abort();
    (void)contentsOf(hini);

    // Names and data that need every kind of escape.
    const char probe[] = "\\x\0 [=]\r\n;#\xff ";
    if (!PrfWriteProfileData(hini, "[App=]\\ ", ";Key ]", probe, sizeof probe - 1))
        std::abort();
    const Contents written = contentsOf(hini);
    PrfCloseProfile(hini);

    hini = PrfOpenProfile(0, path.c_str());
    if (!hini)
        std::abort();
    if (contentsOf(hini) != written)
        std::abort();
    PrfCloseProfile(hini);
    return 0;
}
