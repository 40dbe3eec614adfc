#include "dialogs/LogView.h"

#include "lib/base/PlainText.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

APIRET openLog(const char* name, HFILE* handle) {
    ULONG action = 0;
    return DosOpen(name, handle, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
}

// Up to length bytes from where the handle stands; the bytes read.
ULONG readSome(HFILE handle, std::vector<char>& into, ULONG length) {
    into.resize(length);
    ULONG read = 0;
    if (DosRead(handle, into.data(), length, &read) != NO_ERROR)
        read = 0;
    into.resize(read);
    return read;
}

} // namespace

LogView::~LogView() {
    // A background load would still call importText of this class.
    waitForLoader();
    stopShowing();
}

LONG LogView::importText(const char* buffer, ULONG length) {
    // Every byte is the file's, a last zero byte too: it shows as a blank.
    return importAt(insertionPoint, buffer, length);
}

LONG LogView::appendText(const char* text) {
    // A text's terminator is not part of it.
    return text ? importAt(insertionPoint, text, static_cast<ULONG>(std::strlen(text))) : 0;
}

LONG LogView::importAt(IPT& point, const char* buffer, ULONG length) {
    std::string text;
    if (buffer && length > 0 && std::memchr(buffer, '\0', length)) {
        text.assign(buffer, length);
        std::replace(text.begin(), text.end(), '\0', ' ');
        buffer = text.data();
    }
    const IPT before = point;
    send(MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(length));
    send(MLM_IMPORT, MPFROMP(&point), MPFROMP(&length));
    return point - before;
}

int LogView::showFile() {
    stopShowing();
    HFILE head = 0;
    APIRET rc = openLog(fileName.getText(), &head);
    if (rc != NO_ERROR)
        return static_cast<int>(rc);
    FILESTATUS3 status{};
    rc = DosQueryFileInfo(head, FIL_STANDARD, &status, sizeof status);
    HFILE tail = 0;
    if (rc != NO_ERROR || status.cbFile <= WHOLE_AT_ONCE ||
        openLog(fileName.getText(), &tail) != NO_ERROR) {
        DosClose(head);
        return rc != NO_ERROR ? static_cast<int>(rc) : loadFile();
    }
    // The second handle reads through to the last TAIL bytes and keeps those.
    std::vector<char> bytes;
    ULONG skipped = 0;
    const ULONG skip = status.cbFile - TAIL;
    while (skipped < skip && readSome(tail, bytes, std::min(PART, skip - skipped)) > 0)
        skipped += static_cast<ULONG>(bytes.size());
    const ULONG read = skipped == skip ? readSome(tail, bytes, TAIL) : 0;
    DosClose(tail);
    // The end starts at a line, so that neither part splits a character or a
    // CR LF. Without a line start near the end the log goes in whole.
    const char* lf =
        read > 0 ? static_cast<const char*>(std::memchr(bytes.data(), '\n', read)) : nullptr;
    const ULONG from = lf ? static_cast<ULONG>(lf - bytes.data()) + 1 : read;
    if (from >= read) {
        DosClose(head);
        return loadFile();
    }
    importAt(insertionPoint, bytes.data() + from, read - from);
    rest = head;
    restLeft = skip + from;
    restPoint = 0;
    return NO_ERROR;
}

BOOL LogView::showMore() {
    if (!hasMore())
        return FALSE;
    std::vector<char> part;
    if (readSome(rest, part, std::min(PART, restLeft)) == 0) {
        // The log went shorter under us: what was read stays shown.
        stopShowing();
        return FALSE;
    }
    restLeft -= static_cast<ULONG>(part.size());
    // A character that the part cuts goes in with the next one.
    part.insert(part.begin(), carried.begin(), carried.end());
    const size_t take = restLeft > 0 ? wholeCharacters(part.data(), part.size()) : part.size();
    carried.assign(part.begin() + static_cast<std::ptrdiff_t>(take), part.end());
    // The text after restPoint moves on, insertionPoint with it.
    insertionPoint += importAt(restPoint, part.data(), static_cast<ULONG>(take));
    if (restLeft > 0)
        return TRUE;
    stopShowing();
    return FALSE;
}

void LogView::stopShowing() {
    if (rest)
        DosClose(rest);
    carried.clear();
    rest = 0;
    restLeft = 0;
    restPoint = 0;
}
