#include "calls/CallLog.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

BOOL CallLog::append(const char* text) const {
    const char* name = fileName.getText();
    if (!name || !*name || !text) {
        return FALSE;
    }
    // Opened for every line, so that readers see each line at once.
    std::FILE* log = std::fopen(name, "a+b");
    if (!log) {
        return FALSE;
    }
    // Where the file ends now: the line goes there, and the file is cut back
    // to it when the line cannot be written whole. A file that cannot tell
    // (a pipe) still gets its line.
    long before = -1;
    int last = '\n';
    if (std::fseek(log, 0, SEEK_END) == 0) {
        before = std::ftell(log);
    }
    if (before > 0 && std::fseek(log, before - 1, SEEK_SET) == 0) {
        last = std::getc(log);
    }
    // A torn tail is ended first; one that kept its CR needs only the LF.
    std::string record(last == '\n' ? "" : last == '\r' ? "\n" : "\r\n");
    for (const char* c = text; *c; ++c) {
        record += *c == '\r' || *c == '\n' ? ' ' : *c;
    }
    record += "\r\n";
    // Appending writes at the end whatever was read; the seek only ends the
    // reading, as a stream that is read and then written needs.
    std::fseek(log, 0, SEEK_END);
    bool written = std::fwrite(record.data(), 1, record.size(), log) == record.size();
    written = std::fflush(log) == 0 && written;
    written = std::fclose(log) == 0 && written;
    if (!written && before >= 0) {
        std::error_code error;
        std::filesystem::resize_file(name, static_cast<std::uintmax_t>(before), error);
    }
    return written ? TRUE : FALSE;
}
