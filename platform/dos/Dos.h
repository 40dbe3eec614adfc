#pragma once
// The base services over POSIX: threads, event semaphores, memory, modules and
// their resources, files, messages, and the per-thread wait that the windowing
// layer shares.
//
// Every service may be called from any thread unless its comment says
// otherwise. Handles are process-local values of ours; a stale or foreign
// handle is answered with an error code, never a crash.

#include "platform/dos/OsTypes.h"

// ---------------------------------------------------------------------------
// Threads
//
// Thread ids are small non-zero numbers of ours, handed out in rising order
// and never reused within the process, so a late question about an ended
// thread is answered ERROR_INVALID_THREADID, never about another thread.
// Every thread that calls a service of this layer gets an id, the main thread
// and threads made elsewhere too.

using PFNTHREAD = void (*)(void* arg);

constexpr ULONG CREATE_READY = 0;
constexpr ULONG CREATE_SUSPENDED = 1; // the thread waits for DosResumeThread before it runs
constexpr ULONG STACK_SPARSE = 0;
constexpr ULONG STACK_COMMITTED = 2; // accepted; Linux commits stack pages on first use

// Smaller stacks are raised to this: the C++ run-time and Qt need room.
constexpr ULONG DOS_STACK_FLOOR = 256 * 1024;

constexpr ULONG DCWW_WAIT = 0;
constexpr ULONG DCWW_NOWAIT = 1;

constexpr ULONG PRTYS_PROCESS = 0;
constexpr ULONG PRTYS_PROCESSTREE = 1;
constexpr ULONG PRTYS_THREAD = 2;

constexpr ULONG PRTYC_NOCHANGE = 0;
constexpr ULONG PRTYC_IDLETIME = 1;
constexpr ULONG PRTYC_REGULAR = 2;
constexpr ULONG PRTYC_TIMECRITICAL = 3;
constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;

constexpr LONG PRTYD_MINIMUM = -31;
constexpr LONG PRTYD_MAXIMUM = 31;

// Starts pfn(arg) on a new thread and stores its id in *ptid. cbStack below
// DOS_STACK_FLOOR is raised to it. An exception leaving pfn ends the process
// (std::terminate), as with std::thread.
[[nodiscard]] APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, void* arg, ULONG flags,
                                     ULONG cbStack);

// DCWW_WAIT blocks until thread *ptid has ended (serving alerts meanwhile, see
// the wait hook below). DCWW_NOWAIT answers ERROR_THREAD_NOT_TERMINATED while
// it runs. An id that is unknown, already ended, 0 (no "any thread" form) or
// the caller's own is ERROR_INVALID_THREADID.
[[nodiscard]] APIRET DosWaitThread(TID* ptid, ULONG option);

// Ends a thread of ours by cancellation: it stops at its next cancellation
// point (every wait and sleep of this layer and of the windowing layer is one,
// as are blocking POSIX calls) and its stack unwinds, so C++ destructors run.
// A thread that computes without ever reaching one is not stopped. Functions
// on its stack between its start and the wait must not be noexcept, or the
// unwinding ends the process. The call returns at once (the thread may still
// be unwinding); DosWaitThread after it returns once the thread has ended.
// A suspended thread is resumed so that it can end. Killing oneself is
// ERROR_BUSY; threads not made by DosCreateThread cannot be killed
// (ERROR_INVALID_THREADID).
APIRET DosKillThread(TID tid);

// Stops a thread where it is (a signal makes it wait in its handler) and
// returns once it has stopped; DosResumeThread lets it go on. The layer takes
// the signals SIGRTMIN+6 and SIGRTMIN+7 for this; a thread that blocks them
// cannot be suspended (the call waits for it). Suspension is
// not counted: suspending a suspended thread, or resuming a running one, is
// NO_ERROR and changes nothing. A thread suspended while it holds a lock
// (its own, the C library's) keeps holding it until resumed, as on any
// system with this call.
APIRET DosSuspendThread(TID tid);
APIRET DosResumeThread(TID tid);

// Only PRTYS_THREAD is offered (others: ERROR_INVALID_SCOPE); id 0 is the
// calling thread. The class and delta become the thread's nice value; a raise
// that the system refuses to an unprivileged process is recorded but not
// applied (no error: the program only ever asks, never relies on it).
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id);

// The calling thread's id; gives the thread one when it has none yet.
TID DosQueryCurrentThreadId();

// Sleeps ms milliseconds, serving alerts meanwhile. DosSleep(0) yields.
APIRET DosSleep(ULONG ms);

// There is no speaker: the call takes the duration of the tone in silence.
// frequency must lie within 37..32767 Hz (ERROR_INVALID_FREQUENCY).
APIRET DosBeep(ULONG frequency, ULONG durationMs);

// Thread and process information blocks. The blocks stay valid as long as
// the thread (TIB) and the process (PIB) live.
struct TIB {
    TID tib_ordinal;       // the thread's id of ours
    PVOID tib_pstack;      // lowest address of its stack
    PVOID tib_pstacklimit; // one past the highest address of its stack
};

struct PIB {
    ULONG pib_ulpid;
    ULONG pib_ulppid;
    HMODULE pib_hmte;   // the program's module handle, DOS_HMODULE_PROGRAM
    PSZ pib_pchcmd;     // the program path, NUL, the arguments separated by blanks, NUL
    PSZ pib_pchenv;     // the environment: NAME=VALUE strings each ending in NUL, then a NUL
    ULONG pib_flstatus; // 0
    ULONG pib_ultype;   // 3: a windowed program
};

APIRET DosGetInfoBlocks(TIB** pptib, PIB** ppib);

// ---------------------------------------------------------------------------
// Event semaphores
//
// Process-local. A name ("\SEM32\..." , case-insensitive) puts the semaphore
// into a process-wide table where DosOpenEventSem finds it. Every successful
// create or open counts one reference and needs one close; the last close ends
// the semaphore and its handle becomes stale. Posting takes only short locks
// and never waits for a waiter, so a driver's own thread may post.

constexpr ULONG DC_SEM_SHARED = 0x01; // accepted; every semaphore is process-local
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
constexpr ULONG DOS_SEM_MAX_POSTS = 65535;

// ERROR_INVALID_NAME for a name without the "\SEM32\" prefix,
// ERROR_DUPLICATE_NAME when the name is taken.
[[nodiscard]] APIRET DosCreateEventSem(PCSZ name, HEV* phev, ULONG attr, BOOL initiallyPosted);

// By name (ERROR_SEM_NOT_FOUND when absent), or with a null name by the handle
// already in *phev (ERROR_INVALID_HANDLE when stale).
[[nodiscard]] APIRET DosOpenEventSem(PCSZ name, HEV* phev);

// The last close of a semaphore on which threads still wait is refused with
// ERROR_SEM_BUSY and changes nothing.
APIRET DosCloseEventSem(HEV hev);

// The first post after a reset answers NO_ERROR; later posts still count and
// answer ERROR_ALREADY_POSTED; at DOS_SEM_MAX_POSTS the post is refused with
// ERROR_TOO_MANY_POSTS. Every thread waiting at the moment of a post is
// released, even when the semaphore is reset again before it runs.
APIRET DosPostEventSem(HEV hev);

// *postCount receives the posts since the last reset; ERROR_ALREADY_RESET
// (and 0) when the semaphore was not posted.
APIRET DosResetEventSem(HEV hev, ULONG* postCount);

// Returns NO_ERROR once the semaphore is posted (the wait does not reset it),
// ERROR_TIMEOUT after timeoutMs. Serves alerts meanwhile.
APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs);

APIRET DosQueryEventSem(HEV hev, ULONG* postCount);

// ---------------------------------------------------------------------------
// Memory
//
// Page-granular memory objects over mmap. Sizes are rounded up to whole pages.
// Reserved pages have no access; committed pages have the object's rights.
// PAG_WRITE implies read access; PAG_GUARD is not offered (ERROR_NOT_SUPPORTED).

constexpr ULONG DOS_PAGE_SIZE = 4096;

constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr ULONG PAG_EXECUTE = 0x0004;
constexpr ULONG PAG_GUARD = 0x0008;
constexpr ULONG PAG_COMMIT = 0x0010;
constexpr ULONG PAG_DECOMMIT = 0x0020;
constexpr ULONG OBJ_TILE = 0x0040; // accepted: addresses are plain pointers here
constexpr ULONG PAG_DEFAULT = 0x0400;

// flags: the rights (at least one of PAG_READ, PAG_WRITE, PAG_EXECUTE), plus
// PAG_COMMIT to commit every page at once, plus OBJ_TILE.
[[nodiscard]] APIRET DosAllocMem(PVOID* base, ULONG size, ULONG flags);

// [base, base + size) must lie inside one object. PAG_COMMIT with rights or
// PAG_DEFAULT (the object's own rights) commits every page the range touches;
// pages committed already stay as they are, so commits in steps that are not
// whole pages may share a page. PAG_DECOMMIT releases the committed pages
// that lie wholly inside the range (a page cut by either end stays); their
// contents are lost and they read as zero once committed again. Rights alone
// change the access of the pages the range touches, which must all be
// committed (else ERROR_ACCESS_DENIED, and nothing changes).
[[nodiscard]] APIRET DosSetMem(PVOID base, ULONG size, ULONG flags);

// base must be the start of an object (else ERROR_INVALID_ADDRESS).
[[nodiscard]] APIRET DosFreeMem(PVOID base);

// Gives the free pages of the process's heaps back to the system, for a
// thread that has just freed much that it will not want again soon. Holds
// each heap's lock for a moment (tens of microseconds in all); any thread.
void DosReleaseFreeMemory();

// ---------------------------------------------------------------------------
// Modules and resources
//
// DosLoadModule("CAPI") loads "CAPI.so" (a name already ending in ".so" is
// taken as it is), searched in the directories of LIBPATH (colon separated,
// empty entries skipped), then in the program file's own directory, then,
// for an installed program, in "../lib/<program name>" beside that directory;
// a name holding a '/' is a path used as is. Loading a module again gives the same
// handle and counts one more reference; each load needs one DosFreeModule.
// Handles are never reused.

constexpr HMODULE DOS_HMODULE_PROGRAM = 1; // the program itself (pib_hmte)

constexpr ULONG PT_16BIT = 0;
constexpr ULONG PT_32BIT = 1;

// Application type flags.
constexpr ULONG FAPPTYP_NOTSPEC = 0x0000;
constexpr ULONG FAPPTYP_WINDOWAPI = 0x0003;
constexpr ULONG FAPPTYP_DLL = 0x0010;
constexpr ULONG FAPPTYP_32BIT = 0x4000;

constexpr ULONG RT_POINTER = 1;
constexpr ULONG RT_BITMAP = 2;
constexpr ULONG RT_MENU = 3;
constexpr ULONG RT_DIALOG = 4;
constexpr ULONG RT_STRING = 5;
constexpr ULONG RT_ACCELTABLE = 8;
constexpr ULONG RT_HELPTABLE = 18;
constexpr ULONG RT_HELPSUBTABLE = 19;

// Not found anywhere: ERROR_MOD_NOT_FOUND. Found but refused by the dynamic
// loader (not a shared object, a missing dependency, wrong architecture):
// ERROR_BAD_EXE_FORMAT. In both cases failName receives the module name as
// given, cut to cbFailName - 1 bytes and NUL-terminated.
[[nodiscard]] APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ moduleName, HMODULE* phmod);

// The program's handle cannot be freed (ERROR_INVALID_HANDLE).
APIRET DosFreeModule(HMODULE hmod);

// By name when name is not null, else by ordinal: shared objects have no
// ordinals, so that form is ERROR_INVALID_ORDINAL. ERROR_PROC_NOT_FOUND when
// the module does not export the name. The program's handle (and 0) look in
// the program and the libraries it was linked with.
[[nodiscard]] APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ name, PFN* ppfn);

// Every entry found is PT_32BIT.
[[nodiscard]] APIRET DosQueryProcType(HMODULE hmod, ULONG ordinal, PCSZ name, ULONG* type);

// The module's full path (the program's: /proc/self/exe resolved), with its
// NUL; ERROR_BAD_LENGTH when that does not fit into cbName bytes.
[[nodiscard]] APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PSZ name);

// An ELF executable: FAPPTYP_WINDOWAPI | FAPPTYP_32BIT; an ELF shared object:
// FAPPTYP_DLL | FAPPTYP_32BIT. A missing file: ERROR_FILE_NOT_FOUND; a file
// that is no ELF object: ERROR_INVALID_EXE_SIGNATURE.
[[nodiscard]] APIRET DosQueryAppType(PCSZ file, ULONG* flags);

// Resources live in a registry of (module, type, id) -> bytes that resources/
// and tests fill. The data is not copied: it must outlive its registration.
// Module 0 and DOS_HMODULE_PROGRAM both mean the program. Registering the
// same key again replaces the entry. A module's entries go when it is freed
// for the last time.
APIRET DosRegisterResource(HMODULE hmod, ULONG type, ULONG id, const void* data, ULONG size);

// ERROR_RESOURCE_NOT_FOUND when the module has no such entry.
[[nodiscard]] APIRET DosGetResource(HMODULE hmod, ULONG type, ULONG id, PVOID* ppb);
[[nodiscard]] APIRET DosQueryResourceSize(HMODULE hmod, ULONG type, ULONG id, ULONG* size);

// pb must come from DosGetResource (else ERROR_INVALID_ADDRESS).
APIRET DosFreeResource(PVOID pb);

// ---------------------------------------------------------------------------
// Files
//
// The few file calls the library makes, over POSIX file descriptors. Handles
// are the ones DosOpen gave out (0, 1 and 2 are standard input, output and
// error for DosRead and DosWrite). Share modes are accepted but not enforced.
// The device "DOS$" does not exist here: nothing can restart the machine.

constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;

constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_DIRECTORY = 0x0010;

constexpr ULONG FILE_EXISTED = 1;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_TRUNCATED = 3;

constexpr ULONG FIL_STANDARD = 1;

struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7; // years since 1980
};

struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
};

struct FILESTATUS3 {
    FDATE fdateCreation; // Linux keeps no creation time: the last status change
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;      // the size, 0xFFFFFFFF for files of 4 GiB and more
    ULONG cbFileAlloc; // the bytes the file occupies on disk
    ULONG attrFile;    // FILE_READONLY when the owner may not write, FILE_DIRECTORY
};

// A missing file with OPEN_ACTION_FAIL_IF_NEW is ERROR_FILE_NOT_FOUND (a
// missing directory on the way ERROR_PATH_NOT_FOUND); an existing one with
// OPEN_ACTION_FAIL_IF_EXISTS is ERROR_OPEN_FAILED. size is the initial size of
// a created or replaced file. eaBuffer must be null (extended attributes:
// ERROR_NOT_SUPPORTED); attribute FILE_READONLY creates a read-only file.
[[nodiscard]] APIRET DosOpen(PCSZ name, HFILE* phf, ULONG* action, ULONG size, ULONG attribute,
                             ULONG openFlags, ULONG openMode, PVOID eaBuffer);

// Reads until cb bytes or the end of the file; *actual 0 at the end.
[[nodiscard]] APIRET DosRead(HFILE hf, PVOID buffer, ULONG cb, ULONG* actual);
[[nodiscard]] APIRET DosWrite(HFILE hf, const void* buffer, ULONG cb, ULONG* actual);
APIRET DosClose(HFILE hf);
// Forces what was written to hf onto the disk before it returns (fsync), so
// that a file renamed into place afterwards is whole after a crash.
[[nodiscard]] APIRET DosResetBuffer(HFILE hf);

// cb below sizeof(FILESTATUS3): ERROR_BUFFER_OVERFLOW; other levels:
// ERROR_INVALID_LEVEL.
[[nodiscard]] APIRET DosQueryFileInfo(HFILE hf, ULONG level, PVOID buffer, ULONG cb);

// Directories are refused (ERROR_ACCESS_DENIED). There is no recycle bin, so
// DosForceDelete is DosDelete.
[[nodiscard]] APIRET DosDelete(PCSZ name);
[[nodiscard]] APIRET DosForceDelete(PCSZ name);

// ---------------------------------------------------------------------------
// Replacing a file whole (added by this layer)
//
// A new version of a file is written to a file of its own beside the old one
// and then renamed over it, so that a crash leaves the old file or the new
// one, never half of either. A process killed while writing leaves its file
// behind; DosRemoveStaleReplacements takes such files away again.

// Creates "<target's name>.<16 hex digits>.tmp" in target's directory, new,
// empty and open for writing, and marks it in use (a lock that goes with the
// handle, or with the process) until the handle is closed. name receives
// its path: ERROR_BUFFER_OVERFLOW when cbName bytes cannot hold it.
[[nodiscard]] APIRET DosOpenReplacement(PCSZ target, HFILE* phf, PSZ name, ULONG cbName);

// Removes the files DosOpenReplacement left beside target that are stale
// beyond doubt: named as it names them, regular files of this user, in use
// by no process, and not written to for DOS_STALE_REPLACEMENT_SECONDS (which
// covers the moment between creating such a file and marking it). Anything
// else is left alone. The number of files removed.
constexpr ULONG DOS_STALE_REPLACEMENT_SECONDS = 600;
ULONG DosRemoveStaleReplacements(PCSZ target);

// ---------------------------------------------------------------------------
// Locking a range of a file
//
// A lock belongs to the handle it was set through, not to the process: two
// handles of one process on the same file exclude each other as two
// processes do, and a lock ends when it is unlocked or its handle is closed,
// however the process ends. The locks are advisory: they hold off only those
// who lock too.

struct FILELOCK {
    LONG lOffset;
    LONG lRange;
};

// Others may lock the range shared as well, but not exclusively.
constexpr ULONG DOS_LOCK_SHARED = 0x0001;

// Unlocks *pflUnlock (unless null), then locks *pflLock (unless null), waiting
// up to timeoutMs for a lock that someone else holds (SEM_INDEFINITE_WAIT
// without limit): ERROR_LOCK_VIOLATION when it was not had in time. A
// handle opened for reading only cannot take an exclusive lock
// (ERROR_ACCESS_DENIED). A range is at least one byte and may lie beyond the
// file's end.
[[nodiscard]] APIRET DosSetFileLocks(HFILE hf, const FILELOCK* pflUnlock, const FILELOCK* pflLock,
                                     ULONG timeoutMs, ULONG flags);

// No device here takes commands: a valid handle is ERROR_INVALID_CATEGORY.
APIRET DosDevIOCtl(HFILE hf, ULONG category, ULONG function, PVOID parm, ULONG cbParm,
                   ULONG* pcbParm, PVOID data, ULONG cbData, ULONG* pcbData);

// ---------------------------------------------------------------------------
// System: these exist so the library builds; they never stop, restart or
// start anything and answer ERROR_NOT_SUPPORTED.

APIRET DosShutdown(ULONG reserved);

struct STARTDATA {
    USHORT Length;
    USHORT Related; // 0 independent, 1 child
    USHORT FgBg;    // 0 foreground, 1 background
    USHORT TraceOpt;
    PSZ PgmTitle;
    PSZ PgmName;
    PBYTE PgmInputs;
    PBYTE TermQ;
    PBYTE Environment;
    USHORT InheritOpt;
    USHORT SessionType;
    PSZ IconFile;
    ULONG PgmHandle;
    USHORT PgmControl;
    USHORT InitXPos;
    USHORT InitYPos;
    USHORT InitXSize;
    USHORT InitYSize;
    USHORT Reserved;
    PSZ ObjectBuffer;
    ULONG ObjectBuffLen;
};

APIRET DosStartSession(STARTDATA* startData, ULONG* sessionId, PID* pid);

// ---------------------------------------------------------------------------
// Messages
//
// A message file is text: lines before the first header are comments; a
// header is a line holding a full stop and the message number only (".130",
// a CR before its line end allowed); the message is the lines that follow, up
// to the next header or the end of the file, with their line ends as in the
// file (CR LF stays CR LF), except that the line end of its last line is not
// part of it: a message that ends in a line end has an empty last line. A text
// line starting with two full stops loses the first (so "..5" gives ".5").
// Damaged entries do not stop the others from being read: a header line whose
// number is missing or too large starts an entry that no number reaches; a
// number given twice answers ERROR_MR_INV_MSGF_FORMAT, as does a file without
// a single valid header or one holding a NUL byte.
//
// %1 to %9 are replaced by table[0] to table[8] (a null entry by no text), in
// one pass (an insert's own "%n" stays as it is); a %n beyond count, a %0 and
// any other % are left as they are. No prefix is added to the text.
//
// The delivered text is not NUL-terminated: *pcbMsg bytes. A text that with
// its inserts is longer than cbBuffer answers ERROR_MR_MSG_TOO_LONG with its
// first cbBuffer bytes in the buffer and *pcbMsg = cbBuffer; one that exactly
// fills it succeeds.
//
// A file name without '/' is searched in the program's directory, then in
// "../share/<program name>" beside it (an installed program), then in the
// DPATH directories (colon separated), then in the current directory.
// Errors: count > 9 ERROR_MR_INV_IVCOUNT, file not found ERROR_FILE_NOT_FOUND,
// number not found ERROR_MR_MID_NOT_FOUND, damaged file
// ERROR_MR_INV_MSGF_FORMAT.
[[nodiscard]] APIRET DosGetMessage(const char* const* table, ULONG count, PSZ buffer,
                                   ULONG cbBuffer, ULONG msgNumber, PCSZ file, ULONG* pcbMsg);

// ---------------------------------------------------------------------------
// The wait hook: how a blocked thread keeps serving the windowing layer
//
// Every blocking wait of this layer (DosWaitThread, DosWaitEventSem, DosSleep,
// DosBeep) and of the windowing layer's own message wait runs over one
// per-thread waiter. Another thread can alert a thread: the alerted thread,
// when it waits or as soon as it next waits, calls its hook on its own thread
// and then goes back to waiting for the rest of its time-out. The hook may
// itself wait (alerts then nest), and it runs with no lock of this layer held.
// An alert to a thread without a hook stays pending until it has one.

using DosWaitHook = void (*)();

// For the calling thread; null removes it.
void DosSetThreadWaitHook(DosWaitHook hook);

// From any thread, never blocks. Unknown ids are ignored.
void DosAlertThread(TID tid);

// The waiter itself, for the windowing layer's own waits. Blocks the calling
// thread until ready(context) returns true (NO_ERROR) or timeoutMs passes
// (ERROR_TIMEOUT; SEM_INDEFINITE_WAIT waits without limit), serving alerts
// meanwhile. ready is called on the waiting thread, without locks of this
// layer held, at the start and each time the thread is woken. Whoever makes
// ready() true calls DosWakeThread(tid) after doing so; a wake that comes
// before the wait is not lost.
using DosReadyTest = bool (*)(void* context);
APIRET DosWaitUntil(DosReadyTest ready, void* context, ULONG timeoutMs);

// From any thread, never blocks. Unknown ids are ignored.
void DosWakeThread(TID tid);
