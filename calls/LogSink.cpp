/*
 * Keeps the log's name under a lock that write holds through the append, so lines from several
 * threads do not interleave.
 */
#include "calls/LogSink.h"

#include "calls/CallLog.h"

void LogSink::setFile(const std::string& name) {
    std::lock_guard guard(lock);
    fileName = name;
}

std::string LogSink::file() const {
    std::lock_guard guard(lock);
    return fileName;
}

bool LogSink::write(const std::string& text) {
    std::lock_guard guard(lock);
    return !fileName.empty() && CallLog(fileName.c_str()).append(text.c_str());
}
