#pragma once
// The program's binding to the CAPI 1.1 driver module "CAPI": it loads the
// module, resolves its eleven entries by name, finds out whose driver it is,
// registers, listens, and offers one operation per driver call. It also
// holds the MSN/EAZ table: ten alias texts and ten activation flags.
//
// Threads: constructed, registered and listening on the start-up thread;
// setSignal, getMessage and putMessage on the monitor thread; release and
// the destructor on the main thread after the monitor has ended. The alias
// table and the flags are read by the monitor for each call line while the
// Options dialog rewrites them on the main thread: they are reached only
// through the operations below, which take the table's lock.

#include "capi/CapiDriver.h"
#include "lib/base/OBuffer.h"
#include "lib/base/ODynamicLib.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

#include <memory>
#include <mutex>

class OCapi11 : public PXTObject {
public:
    static constexpr ULONG ALIAS_COUNT = 10;
    // A text of at most 20 characters and its terminator.
    static constexpr ULONG ALIAS_SIZE = 21;
    // The two records as the settings store them.
    static constexpr ULONG ALIAS_TABLE_SIZE = ALIAS_COUNT * ALIAS_SIZE;
    static constexpr ULONG ACTIVATION_FLAGS_SIZE = ALIAS_COUNT * sizeof(ULONG);
    static constexpr ULONG MESSAGE_BUFFER_SIZE = 65536;

    // Display names by manufacturerType, as they stand: type 3 (High Soft)
    // shows as "NCP" and type 4 (NCP) as "NCP_ACTIVE".
    static constexpr const char* manufacturerNames[5] = {"Unkown", "Diehl", "Teles", "NCP",
                                                         "NCP_ACTIVE"};

    // Loads "CAPI" (or the module named, a full file name for one chosen by
    // the user) and resolves every entry; throws the OVioException of
    // ODynamicLib when the module or any entry is missing, and that of
    // OBuffer when the message buffer cannot be had.
    explicit OCapi11(const char* moduleName = "CAPI");
    OCapi11(const OCapi11&) = delete;
    OCapi11& operator=(const OCapi11&) = delete;
    // Frees the driver module, then the message buffer. Call release() first.
    ~OCapi11() override;
    const char* className() const override { return "OCapi11"; }

    // Detects the manufacturer and registers; the application id. Throws
    // OVioException "ERROR: CAPI not installed." or "ERROR: CAPI not
    // registered." (severity 1, error code 0).
    USHORT registerApplication();
    // Sends LISTEN_REQ built from the activation flags; `stop` sends an empty
    // EAZ mask. The driver's result.
    ULONG listen(BOOL stop);

    // Each is the entry of the same name; results are the driver's 16-bit
    // codes. The application id is always applId.
    ULONG getMessage(void** message);
    ULONG putMessage(const void* message);
    ULONG setSignal(void (*routine)());
    ULONG isInstalled();
    // `buffer` holds at least 64 bytes.
    ULONG getManufacturer(char* buffer);
    ULONG getVersion(char* buffer);
    ULONG getSerialNumber(char* buffer);
    ULONG release();

    // Hands the user's line settings (KEY=VALUE lines) to the driver before
    // it registers; the driver's result, 0x1004 from one that takes none.
    ULONG handOverSettings(const char* text);

    // The display name for manufacturerType.
    const char* manufacturerName() const;

    // Alias `slot` as a terminated text of at most 20 characters, even when
    // the stored slot lacks a terminator. Slots 10 to 15 (an EAZ octet that
    // is no digit) name no MSN/EAZ: they give "EAZ/MSN ?".
    void copyAlias(ULONG slot, char (&out)[ALIAS_SIZE]) const;
    // The whole table of ALIAS_TABLE_SIZE bytes, as the settings store it.
    void copyAliases(void* table) const;
    void setAliases(const void* table);
    // The text of a slot of a table as the settings hold it: up to its
    // terminator, or, in a slot from a damaged file that lacks one, as many
    // whole characters as fit in 20 bytes.
    static void aliasText(const char* slot, char (&out)[ALIAS_SIZE]);
    void copyActivationFlags(ULONG (&flags)[ALIAS_COUNT]) const;
    void setActivationFlags(const ULONG (&flags)[ALIAS_COUNT]);

    // 0 until registered.
    USHORT applId;
    // 0 not recognised, 1 Diehl, 2 Teles, 3 High Soft, 4 NCP.
    LONG manufacturerType;
    // The buffer's address as the driver is given it; null without memory.
    PVOID messageBuffer16;

private:
    decltype(&API_REGISTER) apiRegister;
    decltype(&API_RELEASE) apiRelease;
    decltype(&API_GET_MANUFACTURER) apiGetManufacturer;
    decltype(&API_GET_VERSION) apiGetVersion;
    decltype(&API_GET_SERIAL_NUMBER) apiGetSerialNumber;
    decltype(&API_GET_MESSAGE) apiGetMessage;
    decltype(&API_PUT_MESSAGE) apiPutMessage;
    decltype(&API_INSTALLED) apiInstalled;
    decltype(&API_SET_SIGNAL) apiSetSignal;
    decltype(&API_MANUFACTURER) apiManufacturer;
    decltype(&API_GET_ADDRESSMODE) apiGetAddressMode;

    // Declared before module so that the module goes first.
    OBuffer messageBuffer;
    std::unique_ptr<ODynamicLib> module;

    mutable std::mutex tableLock;
    char aliases[ALIAS_COUNT][ALIAS_SIZE];
    ULONG activationFlags[ALIAS_COUNT];
};
