/*
 * Drives a multi-line edit control by sending messages to its window, and feeds files into it.
 * Text moves in two steps: one message names the buffer, the next transfers it at insertionPoint,
 * which imports and exports share. A background load stores the file name and starts the loader
 * thread, which runs loadFile; that reads the whole file into memory and passes it on in blocks
 * through the virtual importText.
 */
#include "lib/pm/OMLE.h"

#include "lib/base/PlainText.h"
#include "platform/dos/Dos.h"

#include <cstring>

namespace {

constexpr ULONG loaderStack = 65535;

// One file handle, closed whatever way loadFile leaves.
class OpenFile {
public:
    explicit OpenFile(HFILE handle) : handle(handle) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    void close() {
        // Zero marks a closed handle, so the destructor does nothing after loadFile has closed the
        // file early.
        if (handle)
            DosClose(handle);
        handle = 0;
    }
    HFILE get() const { return handle; }

private:
    HFILE handle;
};

// The file's bytes, freed whatever way loadFile leaves.
class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { (void)release(); }
    APIRET allocate(ULONG size) {
        return DosAllocMem(&base, size, PAG_COMMIT | PAG_READ | PAG_WRITE);
    }
    // Clearing base lets loadFile free the memory itself to get the result code, while the
    // destructor's later call finds nothing left to free.
    APIRET release() {
        APIRET rc = base ? DosFreeMem(base) : NO_ERROR;
        base = nullptr;
        return rc;
    }
    PVOID get() const { return base; }

private:
    PVOID base = nullptr;
};

} // namespace

// The loader is only bound to loadFile here; no thread runs until loadFileInBackground starts it.
OMLE::OMLE(ULONG id, HWND parent, ULONG style)
    : OWindow(id, style, 0), insertionPoint(0), loader(this, &OMLE::loadFile, loaderStack, TRUE) {
    OWindow::parent = parent;
    owner = parent;
}

OMLE::OMLE(ULONG id, const OWindow& parent, ULONG style) : OMLE(id, HWND(parent.hwnd), style) {}

OMLE::OMLE(ULONG id, const OWindow* parent, ULONG style)
    : OMLE(id, parent ? HWND(parent->hwnd) : HWND(0), style) {}

OMLE::~OMLE() {
    // The loader uses the window, the name and the virtual text operations.
    // It always ends by itself; waiting serves its sends meanwhile.
    loader.wait();
}

MRESULT OMLE::send(ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(hwnd, msg, mp1, mp2);
}

BOOL OMLE::create(LONG x, LONG y, LONG cx, LONG cy) {
    hwnd = WinCreateWindow(parent, WC_MLE, nullptr, style | WS_VISIBLE, x, y, cx, cy, owner,
                           HWND_TOP, 0, nullptr, nullptr);
    return hwnd != 0;
}

// The control receives the addresses of insertionPoint and length and updates both, so the next
// export continues where this one stopped.
LONG OMLE::exportText(char* buffer, ULONG length) {
    send(MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(length));
    return static_cast<LONG>(send(MLM_EXPORT, MPFROMP(&insertionPoint), MPFROMP(&length)));
}

BOOL OMLE::getText(OString& out) {
    char buffer[textRoom] = {};
    if (WinQueryWindowText(hwnd, textRoom, buffer) > 0) {
        out.setText(buffer);
        return TRUE;
    }
    out.setText(nullptr);
    return FALSE;
}

// The control moves insertionPoint forward itself, so the difference from the earlier value tells
// how far this import got.
LONG OMLE::importText(const char* buffer, ULONG length) {
    IPT before = insertionPoint;
    send(MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(length));
    send(MLM_IMPORT, MPFROMP(&insertionPoint), MPFROMP(&length));
    return insertionPoint - before;
}

LONG OMLE::appendText(const char* text) {
    if (!text)
        return 0;
    // The length includes the terminating zero.
    return importText(text, static_cast<ULONG>(std::strlen(text) + 1));
}

BOOL OMLE::insertText(const char* text) {
    if (!text)
        return 0;
    return static_cast<BOOL>(send(MLM_INSERT, MPFROMP(text)));
}

// Every early return relies on the two holders above to close the file and free the memory. The
// result covers opening, querying, reading and freeing; what importText returns is not looked at.
int OMLE::loadFile() {
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(fileName.getText(), &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc != NO_ERROR)
        return static_cast<int>(rc);
    OpenFile file(handle);

    FILESTATUS3 status{};
    rc = DosQueryFileInfo(file.get(), FIL_STANDARD, &status, sizeof status);
    if (rc != NO_ERROR)
        return static_cast<int>(rc);
    // An empty file needs no buffer: there is nothing to import.
    if (status.cbFile == 0)
        return NO_ERROR;

    FileBuffer memory;
    rc = memory.allocate(status.cbFile);
    if (rc != NO_ERROR)
        return static_cast<int>(rc);
    ULONG read = 0;
    rc = DosRead(file.get(), memory.get(), status.cbFile, &read);
    // The contents are in memory by now, so the file is not held open during the imports.
    file.close();
    if (rc != NO_ERROR)
        return static_cast<int>(rc);

    const char* bytes = static_cast<const char*>(memory.get());
    if (read > 0 && read <= importBlock) {
        importText(bytes, read);
    } else if (read > importBlock) {
        // Each block ends between characters, so that it reads as the
        // file would whole.
        ULONG offset = 0;
        // offset never passes read, because take is at most importBlock; the unsigned difference
        // therefore cannot wrap. With 20000 bytes of ASCII, blocks start at 0 and 8192, and the
        // remaining 3616 bytes go in after the loop.
        while (read - offset >= importBlock) {
            ULONG take = static_cast<ULONG>(wholeCharacters(bytes + offset, importBlock));
            // A take of 0 would leave offset where it is and the loop would never end.
            if (take == 0)
                take = importBlock;
            importText(bytes + offset, take);
            offset += take;
        }
        // Fewer than importBlock bytes are left here; a file of exactly 16384 ASCII bytes leaves
        // none.
        importText(bytes + offset, read - offset);
    }
    return static_cast<int>(memory.release());
}

// The running check must come before the name is set, since the loader's thread reads fileName
// when it opens the file.
BOOL OMLE::loadFileInBackground(const char* name) {
    if (loader.isRunning())
        return FALSE;
    fileName.setText(name);
    return loader.start();
}

LONG OMLE::textLength() {
    // The largest ULONG as the count asks for everything from position 0 to the end of the text.
    return static_cast<LONG>(send(MLM_QUERYFORMATTEXTLENGTH, 0, MPFROMLONG(ULONG(-1))));
}

BOOL OMLE::clearAll() {
    return static_cast<BOOL>(send(MLM_DELETE, 0, MPFROMLONG(static_cast<ULONG>(textLength()))));
}

BOOL OMLE::deleteText(LONG start, LONG count) {
    MRESULT deleted = send(MLM_DELETE, MPFROMSHORT(static_cast<USHORT>(start)),
                           MPFROMSHORT(static_cast<USHORT>(count)));
    // Success means the control reports exactly count removed, so a request reaching past the end
    // of the text answers FALSE.
    return static_cast<LONG>(deleted) == count;
}

BOOL OMLE::setFormat(ULONG format) {
    return static_cast<BOOL>(send(MLM_FORMAT, MPFROMLONG(format)));
}

BOOL OMLE::disableRefresh() {
    return static_cast<BOOL>(send(MLM_DISABLEREFRESH));
}

BOOL OMLE::enableRefresh() {
    return static_cast<BOOL>(send(MLM_ENABLEREFRESH));
}

BOOL OMLE::hasChanged() {
    return static_cast<BOOL>(send(MLM_QUERYCHANGED));
}

LONG OMLE::lineCount() {
    return static_cast<LONG>(send(MLM_QUERYLINECOUNT));
}
