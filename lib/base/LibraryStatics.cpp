#include "lib/base/LibraryStatics.h"

#include "lib/base/BuiltInMessages.h"
#include "lib/base/OMessage.h"
#include "lib/base/OVioException.h"

#include <string>

// Constructed ahead of ordinary static objects (priority 101 is the first
// one open to programs), so other static constructors may use them.
__attribute__((init_priority(101))) OString libraryMessageFile("PXT0001.MSG");

thread_local OString libraryMessageText;

namespace {

// The inserts of a built-in text, as the message service puts them in: %n
// for each insert given (up to the first null one), in one pass; line ends
// as OMessage leaves them.
OString withInserts(const char* text, const char* insert1, const char* insert2) {
    const char* given[] = {insert1, insert2};
    int count = insert1 ? (insert2 ? 2 : 1) : 0;
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (c[0] == '%' && c[1] >= '1' && c[1] - '0' <= count) {
            out += given[c[1] - '1'];
            ++c;
        } else {
            out += *c;
        }
    }
    OString result(out.c_str());
    result.replaceAll("\r\n", "\n");
    return result;
}

OString fetch(ULONG id, const char* file, const char* builtIn, const char* insert1,
              const char* insert2) {
    try {
        OMessage message(id, file, insert1, insert2);
        return OString(message.getText());
    } catch (const OVioException&) {
        if (!builtIn) {
            throw;
        }
        return withInserts(builtIn, insert1, insert2);
    }
}

} // namespace

OString fetchLibraryMessage(ULONG id, const char* insert1, const char* insert2) {
    return fetch(id, libraryMessageFile.getText(), builtInLibraryMessage(id), insert1, insert2);
}

OString fetchSystemMessage(APIRET rc, const char* insert1) {
    return fetch(rc, systemMessageFile, builtInSystemMessage(rc), insert1, nullptr);
}

OString& libraryMessage(ULONG id) {
    libraryMessageText = fetchLibraryMessage(id);
    return libraryMessageText;
}

OString& libraryMessageWithSystemText(ULONG id, APIRET rc) {
    OString systemText = fetchSystemMessage(rc);
    libraryMessageText = fetchLibraryMessage(id, systemText.getText());
    return libraryMessageText;
}
