#pragma once
// The call log file: text lines appended, each ending in CR LF.
//
// A line reaches the file whole or not at all. It is written in one piece,
// and a write that fails part way (a full disk, a file size limit) is cut
// off again, so that no torn line is left for the next one to stick to. A
// file that ends in a torn line all the same (cut by another program, or by
// a crash in the middle of a write) gets a line end before the next line.
//
// Keeps no state of its own: callers keep their lines from interleaving
// (LogSink writes under its lock).

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

class CallLog : public PXTObject {
public:
    // The file name is copied.
    explicit CallLog(const char* fileName) : fileName(fileName) {}
    const char* className() const override { return "CallLog"; }

    // Appends text and CR LF to the file, which is created when missing. A
    // CR or LF inside text would start a new line in the file: each is
    // written as a blank. FALSE when the line could not be written; the file
    // then ends as it did before.
    BOOL append(const char* text) const;

    OString fileName;
};
