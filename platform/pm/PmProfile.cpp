// Profiles: [APP] sections of KEY=VALUE lines in a text file (format in
// PmPrf.h). The whole file is kept in memory; every write rewrites it through
// a replacement file (DosOpenReplacement) that is flushed to disk and
// renamed over the old one; opening a file removes the stale replacements a
// killed process left beside it.
// Handles opened for the same file share one record, so two handles never
// overwrite each other's changes.

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmPrf.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {
namespace {

using Bytes = std::string;

// One open file, shared by its handles. The record's mutex guards apps, while opens is counted
// under tableMutex. Callers hold it by shared_ptr, so a close on another thread does not free it
// in the middle of a read or write.
struct Profile {
    std::mutex mutex;
    std::string path;
    int opens = 0;
    // Applications and keys in the order they were first written.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, Bytes>>>> apps;
};

// Guards the two maps, nextHini and each record's opens. It is released before a record's mutex is
// taken, so the two are not held together and cannot deadlock.
std::mutex tableMutex;
std::map<HINI, std::shared_ptr<Profile>> handles;
std::map<std::string, std::shared_ptr<Profile>> byPath;
HINI nextHini = 0x00C00001;

// The argument must be unsigned: a byte such as 0xE9 would be negative as a signed char. The
// backslash is left out because it starts an escape.
bool plain(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '\\';
}

// Line breaks come out as hex too, so a record stays on one line. The name a=b becomes a\x3Db, and
// a value of blank and x becomes \x20x.
std::string escape(const Bytes& b, bool name) {
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        auto c = static_cast<unsigned char>(b[i]);
        bool edge = (i == 0 || i + 1 == b.size()) && c == ' ';
        // parse splits at the first '=', so names must hide it, while values may keep it. A
        // leading '[', ';' or '#' would make parse take the line for a section or a remark.
        bool special =
            name && (c == '=' || c == ']' || (i == 0 && (c == '[' || c == ';' || c == '#')));
        if (c == '\\') {
            out += "\\\\";
        } else if (plain(c) && !edge && !special) {
            out += static_cast<char>(c);
        } else {
            // Backslash, x, two digits and the closing zero: exactly five characters.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// On failure out holds what was decoded before the bad escape, so callers must drop it.
bool unescape(const std::string& s, Bytes* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out->push_back(s[i]);
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            out->push_back('\\');
            ++i;
            continue;
        }
        // Both digits must be present: a text that ends in \x4 fails.
        if (i + 3 < s.size() && s[i + 1] == 'x') {
            int hi = hexDigit(s[i + 2]), lo = hexDigit(s[i + 3]);
            if (hi < 0 || lo < 0)
                return false;
            // \x3D gives 3 * 16 + 13 = 61, the '='. The step of 3 and the loop's own increment
            // pass all four characters.
            out->push_back(static_cast<char>(hi * 16 + lo));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// A linear search, because the vector keeps the order of first writing. The result points into
// p.apps and is invalid after an application is added or removed.
auto* findApp(Profile& p, const std::string& app) {
    for (auto& a : p.apps)
        if (a.first == app)
            return &a;
    // A typed null, so that both returns deduce the same pointer type.
    return static_cast<decltype(&p.apps[0])>(nullptr);
}

// Null for a missing application as well as a missing key. The pointer lasts until the keys or
// applications change.
Bytes* findKey(Profile& p, const std::string& app, const std::string& key) {
    auto* a = findApp(p, app);
    if (!a)
        return nullptr;
    for (auto& k : a->second)
        if (k.first == key)
            return &k.second;
    return nullptr;
}

// Damaged lines are skipped; what can be read is kept.
void parse(Profile& p, const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string app;
    bool inApp = false;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file on the line, where it would become
        // part of the value or hide the closing ']'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            Bytes name;
            // A bad section line clears inApp, so the keys below it are skipped instead of joining
            // the previous application. Names with a zero byte are refused because listNames uses
            // that byte as the separator.
            inApp = line.size() >= 2 && line.back() == ']' &&
                    unescape(line.substr(1, line.size() - 2), &name) && !name.empty() &&
                    name.find('\0') == Bytes::npos;
            if (inApp)
                app = name;
            continue;
        }
        // Only the first '=' divides the line: k=a=b is key k with value a=b.
        size_t eq = line.find('=');
        Bytes key, value;
        if (!inApp || eq == std::string::npos || eq == 0 || !unescape(line.substr(0, eq), &key) ||
            key.find('\0') != Bytes::npos || !unescape(line.substr(eq + 1), &value))
            continue;
        // A repeated key keeps its first place and takes the last value. A section that appears
        // twice is merged the same way.
        if (Bytes* existing = findKey(p, app, key)) {
            *existing = value;
            continue;
        }
        auto* a = findApp(p, app);
        // The application is added with its first key, so an empty section leaves no entry.
        if (!a) {
            p.apps.push_back({app, {}});
            a = &p.apps.back();
        }
        a->second.push_back({key, value});
    }
}

std::string serialize(const Profile& p) {
    std::string out;
    for (auto& [app, keys] : p.apps) {
        out += "[" + escape(app, true) + "]\n";
        // Every name and value is escaped, so parse reads this text back into the same
        // applications, keys and order.
        for (auto& [key, value] : keys)
            out += escape(key, true) + "=" + escape(value, false) + "\n";
        out += "\n";
    }
    return out;
}

// The caller holds p's mutex, so the text written is one consistent state.
bool save(const Profile& p) {
    // Room for the profile's path and for what DosOpenReplacement adds to it.
    std::vector<char> name(p.path.size() + 32);
    HFILE file = 0;
    if (DosOpenReplacement(p.path.c_str(), &file, name.data(), static_cast<ULONG>(name.size())) !=
        NO_ERROR)
        return false;
    // A profile may hold a password: on every save it becomes readable by
    // its owner alone, whatever mode it had.
    ::chmod(name.data(), 0600);
    const std::string data = serialize(p);
    ULONG written = 0;
    // A short write counts as a failure. The flush must succeed before the rename, or a crash
    // could leave the new name on data that never reached the disk.
    bool ok = DosWrite(file, data.data(), static_cast<ULONG>(data.size()), &written) == NO_ERROR &&
              written == data.size() && DosResetBuffer(file) == NO_ERROR;
    // The close stands first in the condition, so the file is closed even when writing failed.
    ok = DosClose(file) == NO_ERROR && ok;
    // The rename puts the complete file in place. On any failure the old file stays and the
    // replacement is removed.
    if (ok && std::rename(name.data(), p.path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

// The copy made under the lock keeps the record alive for the caller. No error is set here, so
// each caller reports the bad handle itself.
std::shared_ptr<Profile> profileOf(HINI hini) {
    std::lock_guard lock(tableMutex);
    auto it = handles.find(hini);
    if (it == handles.end())
        return nullptr;
    return it->second;
}

// The path is fixed when the profile is opened, so a later change of the working directory does
// not redirect its writes. If the directory cannot be read, the name is used as given.
std::string absolute(const char* name) {
    char buf[PATH_MAX];
    if (name[0] == '/')
        return name;
    if (!getcwd(buf, sizeof buf))
        return name;
    return std::string(buf) + "/" + name;
}

// The names A and BC give A, 0, B, C, 0, 0: six bytes. An empty list is a single zero byte.
BOOL listNames(const std::vector<std::string>& names, PVOID buffer, ULONG* pcb) {
    std::string out;
    for (auto& n : names) {
        out += n;
        out.push_back('\0');
    }
    out.push_back('\0');
    // The needed length is stored in either case. A null buffer is a plain question about the size
    // and sets no error.
    if (!buffer || *pcb < out.size()) {
        *pcb = static_cast<ULONG>(out.size());
        if (buffer)
            setError(PMERR_BUFFER_TOO_SMALL);
        return FALSE;
    }
    std::memcpy(buffer, out.data(), out.size());
    *pcb = static_cast<ULONG>(out.size());
    return TRUE;
}

} // namespace
} // namespace pm

using namespace pm;

HINI PrfOpenProfile(HAB, PCSZ pszFileName) {
    if (!pszFileName || !*pszFileName) {
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = absolute(pszFileName);
    // Held through the load, so two threads opening the same file cannot each build a record of
    // their own.
    std::lock_guard lock(tableMutex);
    std::shared_ptr<Profile> p;
    auto it = byPath.find(path);
    if (it != byPath.end()) {
        p = it->second;
    } else {
        // What a write that was killed midway left beside the file.
        DosRemoveStaleReplacements(path.c_str());
        // Creates a missing file for its owner alone. A file that may be read but not written
        // fails here and is opened by the second call.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            setError(PMERR_PROFILE_NOT_FOUND);
            return 0;
        }
        std::string text;
        char buf[65536];
        for (;;) {
            // A signal can interrupt the read before any data arrive; that is tried again and not
            // taken for the end.
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        p = std::make_shared<Profile>();
        p->path = path;
        parse(*p, text);
        // Entered after parsing, so another open finds a complete record.
        byPath[path] = p;
    }
    ++p->opens;
    HINI h = nextHini++;
    handles[h] = p;
    return h;
}

BOOL PrfCloseProfile(HINI hini) {
    std::lock_guard lock(tableMutex);
    auto it = handles.find(hini);
    if (it == handles.end()) {
        setError(PMERR_INVALID_HINI);
        return FALSE;
    }
    // Keeps the record alive after its handle is erased, as the count and the path are still
    // needed.
    std::shared_ptr<Profile> p = it->second;
    handles.erase(it);
    // After the last close the next open reads the file afresh. Nothing is saved here, because
    // each change was written when it was made.
    if (--p->opens == 0)
        byPath.erase(p->path);
    return TRUE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                         ULONG* pulBufferLength) {
    std::shared_ptr<Profile> p = profileOf(hini);
    if (!p || !pulBufferLength) {
        setError(p ? PMERR_INVALID_PARAMETER : PMERR_INVALID_HINI);
        return FALSE;
    }
    std::lock_guard lock(p->mutex);
    if (!pszApp) {
        std::vector<std::string> names;
        for (auto& a : p->apps)
            names.push_back(a.first);
        return listNames(names, pBuffer, pulBufferLength);
    }
    if (!pszKey) {
        auto* a = findApp(*p, pszApp);
        // The length 0 lets a caller tell a missing entry from one that did not fit, where the
        // needed length is returned.
        if (!a) {
            *pulBufferLength = 0;
            setError(PMERR_PROFILE_NOT_FOUND);
            return FALSE;
        }
        std::vector<std::string> names;
        for (auto& k : a->second)
            names.push_back(k.first);
        return listNames(names, pBuffer, pulBufferLength);
    }
    Bytes* v = findKey(*p, pszApp, pszKey);
    if (!v) {
        *pulBufferLength = 0;
        setError(PMERR_PROFILE_NOT_FOUND);
        return FALSE;
    }
    // With a null buffer the length is stored as well, which is what PrfQueryProfileSize relies
    // on.
    if (!pBuffer || *pulBufferLength < v->size()) {
        *pulBufferLength = static_cast<ULONG>(v->size());
        setError(PMERR_BUFFER_TOO_SMALL);
        return FALSE;
    }
    std::memcpy(pBuffer, v->data(), v->size());
    *pulBufferLength = static_cast<ULONG>(v->size());
    return TRUE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, ULONG* pulReqLen) {
    if (!pulReqLen) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    *pulReqLen = 0;
    // With no buffer this call cannot return TRUE, so its result is ignored and the length left
    // behind is the answer.
    PrfQueryProfileData(hini, pszApp, pszKey, nullptr, pulReqLen);
    return *pulReqLen > 0 ? TRUE : FALSE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen) {
    std::shared_ptr<Profile> p = profileOf(hini);
    // A null key means deleting the application, so data without a key are refused, as are empty
    // names.
    if (!p || !pszApp || !*pszApp || (pszKey && !*pszKey) || (!pszKey && pData)) {
        setError(p ? PMERR_INVALID_PARAMETER : PMERR_INVALID_HINI);
        return FALSE;
    }
    std::lock_guard lock(p->mutex);
    if (!pszKey) {
        auto& apps = p->apps;
        auto before = apps.size();
        apps.erase(
            std::remove_if(apps.begin(), apps.end(), [&](auto& a) { return a.first == pszApp; }),
            apps.end());
        // Nothing was removed, so the file is not rewritten and the call succeeds.
        if (apps.size() == before)
            return TRUE;
    } else if (!pData) {
        auto* a = findApp(*p, pszApp);
        if (!a)
            return TRUE;
        auto& keys = a->second;
        keys.erase(
            std::remove_if(keys.begin(), keys.end(), [&](auto& k) { return k.first == pszKey; }),
            keys.end());
        // An application without keys does not exist.
        if (keys.empty())
            p->apps.erase(std::remove_if(p->apps.begin(), p->apps.end(),
                                         [&](auto& x) { return x.first == pszApp; }),
                          p->apps.end());
    } else {
        // Copied by length, so zero bytes within the data are kept.
        Bytes value(static_cast<const char*>(pData), cchDataLen);
        if (Bytes* v = findKey(*p, pszApp, pszKey)) {
            *v = value;
        } else {
            // The application's entry may be new. The pointer is taken after push_back, which can
            // move the whole vector.
            auto* a = findApp(*p, pszApp);
            if (!a) {
                p->apps.push_back({pszApp, {}});
                a = &p->apps.back();
            }
            a->second.push_back({pszKey, value});
        }
    }
    // On failure the change stays in memory, and the next write that succeeds carries it to the
    // file.
    if (!save(*p)) {
        setError(PMERR_PROFILE_WRITE);
        return FALSE;
    }
    return TRUE;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    // The length includes the zero byte: "abc" stores 4 bytes. A null text is passed on as null
    // and deletes the key.
    return PrfWriteProfileData(hini, pszApp, pszKey, pszData,
                               pszData ? static_cast<ULONG>(std::strlen(pszData) + 1) : 0);
}

// Returns the bytes stored including the closing zero, or 0 without a usable buffer. When the
// query fails, the default is copied by the same rules.
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0)
        return 0;
    auto* out = static_cast<char*>(pBuffer);
    ULONG size = cchBufferMax;
    std::vector<char> tmp(65536);
    ULONG tmpSize = static_cast<ULONG>(tmp.size());
    if (PrfQueryProfileData(hini, pszApp, pszKey, tmp.data(), &tmpSize)) {
        // A value written as raw data may have no zero byte, so the search stops at its length.
        size_t len = strnlen(tmp.data(), tmpSize);
        // One byte is kept for the zero: with room for 4, hello becomes hel and the result is 4.
        size_t n = std::min<size_t>(len, size - 1);
        std::memcpy(out, tmp.data(), n);
        out[n] = 0;
        return static_cast<ULONG>(n + 1);
    }
    const char* def = pszDefault ? pszDefault : "";
    size_t n = std::min<size_t>(std::strlen(def), size - 1);
    std::memcpy(out, def, n);
    out[n] = 0;
    return static_cast<ULONG>(n + 1);
}
