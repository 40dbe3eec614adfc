// The message service: numbered texts from a message file, with inserts. The
// file format is described in Dos.h and messages/README.md. The file is read
// afresh at each call: lookups are rare, and a file edited meanwhile is seen.
#include "platform/dos/Dos.h"
#include "platform/dos/DosErrno.h"
#include "platform/dos/DosProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A message file is a few kilobytes; anything this large is not one.
constexpr size_t maxFileSize = 16u << 20;

std::string locate(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return dosIsFile(name) ? name : std::string();
    std::vector<std::string> dirs;
    if (!dosProgramDirectory().empty()) {
        dirs.push_back(dosProgramDirectory());
        dirs.push_back(dosInstalledDirectory("share"));
    }
    for (std::string& d : dosPathList("DPATH"))
        dirs.push_back(std::move(d));
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/" + name;
        if (dosIsFile(candidate))
            return candidate;
    }
    return dosIsFile(name) ? name : std::string();
}

APIRET readFile(const std::string& path, std::string& content) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return dosErrorFromErrno(errno);
    char buf[8192];
    size_t n;
    APIRET rc = NO_ERROR;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        content.append(buf, n);
        if (content.size() > maxFileSize) {
            rc = ERROR_MR_INV_MSGF_FORMAT;
            break;
        }
    }
    if (rc == NO_ERROR && std::ferror(f))
        rc = ERROR_READ_FAULT;
    std::fclose(f);
    return rc;
}

enum class Header { None, Valid, Damaged };

// A line (without its LF) that starts with one full stop is a header; its
// number is valid when only digits follow (trailing blanks and a CR allowed)
// and it fits 32 bits.
Header parseHeader(std::string_view line, ULONG& number) {
    if (line.empty() || line[0] != '.' || (line.size() > 1 && line[1] == '.'))
        return Header::None;
    size_t end = line.size();
    while (end > 1 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    std::string_view digits = line.substr(1, end - 1);
    if (digits.empty() || digits.size() > 10)
        return Header::Damaged;
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return Header::Damaged;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFull)
        return Header::Damaged;
    number = static_cast<ULONG>(value);
    return Header::Valid;
}

// Finds message `number` in the file's text; its raw text (escapes undone,
// last line end dropped) goes to `text`.
APIRET findMessage(std::string_view file, ULONG number, std::string& text) {
    if (file.find('\0') != std::string_view::npos)
        return ERROR_MR_INV_MSGF_FORMAT;
    bool anyValid = false;
    int matches = 0;
    bool inside = false; // collecting the wanted message's lines
    std::string collected;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t lf = file.find('\n', pos);
        size_t next = lf == std::string_view::npos ? file.size() : lf + 1;
        std::string_view line = file.substr(pos, next - pos); // with its line end
        std::string_view bare =
            line.substr(0, lf == std::string_view::npos ? line.size() : line.size() - 1);
        ULONG n = 0;
        Header h = parseHeader(bare, n);
        if (h != Header::None) {
            inside = false;
            if (h == Header::Valid) {
                anyValid = true;
                if (n == number) {
                    ++matches;
                    inside = matches == 1;
                }
            }
        } else if (inside) {
            if (line.size() >= 2 && line[0] == '.' && line[1] == '.')
                line.remove_prefix(1);
            collected.append(line);
        }
        pos = next;
    }
    if (!anyValid || matches > 1)
        return ERROR_MR_INV_MSGF_FORMAT;
    if (matches == 0)
        return ERROR_MR_MID_NOT_FOUND;
    if (!collected.empty() && collected.back() == '\n') {
        collected.pop_back();
        if (!collected.empty() && collected.back() == '\r')
            collected.pop_back();
    }
    text = std::move(collected);
    return NO_ERROR;
}

std::string substitute(const std::string& text, const char* const* table, ULONG count) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            ULONG n = static_cast<ULONG>(text[i + 1] - '0');
            if (n <= count) {
                if (const char* insert = table[n - 1])
                    out.append(insert);
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

APIRET DosGetMessage(const char* const* table, ULONG count, PSZ buffer, ULONG cbBuffer,
                     ULONG msgNumber, PCSZ file, ULONG* pcbMsg) {
    if (!pcbMsg || (!buffer && cbBuffer) || !file || !*file)
        return ERROR_INVALID_PARAMETER;
    *pcbMsg = 0;
    if (count > 9)
        return ERROR_MR_INV_IVCOUNT;
    if (count > 0 && !table)
        return ERROR_INVALID_PARAMETER;
    const std::string path = locate(file);
    if (path.empty())
        return ERROR_FILE_NOT_FOUND;
    std::string content;
    if (APIRET rc = readFile(path, content))
        return rc;
    std::string raw;
    if (APIRET rc = findMessage(content, msgNumber, raw))
        return rc;
    const std::string text = substitute(raw, table, count);
    const size_t n = text.size() < cbBuffer ? text.size() : cbBuffer;
    if (n)
        std::memcpy(buffer, text.data(), n);
    *pcbMsg = static_cast<ULONG>(n);
    return text.size() > cbBuffer ? ERROR_MR_MSG_TOO_LONG : NO_ERROR;
}
