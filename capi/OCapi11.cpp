/*
 * Forwards the program's calls to the entries of a driver module loaded at run time, and keeps the
 * alias and activation tables. The constructor resolves the entries; handOverSettings comes next
 * if there are settings, then registerApplication, which obtains the id that listen, getMessage,
 * putMessage, setSignal and release pass on. The two tables are copied in and out whole or by slot
 * under one lock, so callers work on their own copies.
 */
#include "capi/OCapi11.h"

#include "capi/CapiMessage.h"
#include "lib/base/OString.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr USHORT MESSAGE_BUFFER_COUNT = 40;
constexpr USHORT MAX_LOGICAL_CONNECTIONS = 2;
constexpr USHORT B3_BLOCKS_DIEHL = 27;
constexpr USHORT B3_BLOCKS = 12;
constexpr USHORT B3_BLOCK_SIZE = 2048;
constexpr ULONG MANUFACTURER_TEXT_SIZE = 100;

// Only the name is looked up. The signature comes from the member's type, taken from CapiDriver.h,
// so a driver built with other parameters is not noticed here.
template <typename Entry> void resolve(const ODynamicLib& module, const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(module.queryProcAddr(name));
}

// Compares the start of the text, case included, so whatever follows the name does not matter. The
// result indexes manufacturerNames and, when it is 1, changes the block count used at
// registration.
LONG detectManufacturer(const char* text) {
    if (std::strncmp(text, "Diehl", 5) == 0 || std::strncmp(text, "G.Diehl", 7) == 0) {
        return 1;
    }
    if (std::strncmp(text, "TELES", 5) == 0) {
        return 2;
    }
    if (std::strncmp(text, "High Soft", 7) == 0) {
        return 3;
    }
    if (std::strncmp(text, "NCP", 3) == 0) {
        return 4;
    }
    return 0;
}

} // namespace

OCapi11::OCapi11(const char* moduleName)
    : applId(0), manufacturerType(0), messageBuffer16(nullptr), apiRegister(nullptr),
      apiRelease(nullptr), apiGetManufacturer(nullptr), apiGetVersion(nullptr),
      apiGetSerialNumber(nullptr), apiGetMessage(nullptr), apiPutMessage(nullptr),
      apiInstalled(nullptr), apiSetSignal(nullptr), apiManufacturer(nullptr),
      apiGetAddressMode(nullptr),
      messageBuffer(MESSAGE_BUFFER_SIZE, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_TILE), aliases{},
      activationFlags{} {
    // Gives the slots the names "EAZ/MSN 0" to "EAZ/MSN 9". The activation flags start at zero, so
    // listen(FALSE) sends an empty mask until setActivationFlags has been called.
    for (ULONG i = 0; i < ALIAS_COUNT; ++i) {
        std::snprintf(aliases[i], ALIAS_SIZE, "EAZ/MSN %u", static_cast<unsigned>(i));
    }
    // If the load or a later lookup throws, the members built so far are destroyed, the module
    // among them; the destructor itself does not run.
    module = std::make_unique<ODynamicLib>(moduleName);
    // Every entry must exist, even the two the program never calls.
    resolve(*module, "API_REGISTER", apiRegister);
    resolve(*module, "API_RELEASE", apiRelease);
    resolve(*module, "API_GET_MANUFACTURER", apiGetManufacturer);
    resolve(*module, "API_GET_VERSION", apiGetVersion);
    resolve(*module, "API_GET_SERIAL_NUMBER", apiGetSerialNumber);
    resolve(*module, "API_GET_MESSAGE", apiGetMessage);
    resolve(*module, "API_PUT_MESSAGE", apiPutMessage);
    resolve(*module, "API_INSTALLED", apiInstalled);
    resolve(*module, "API_SET_SIGNAL", apiSetSignal);
    resolve(*module, "API_MANUFACTURER", apiManufacturer);
    resolve(*module, "API_GET_ADDRESSMODE", apiGetAddressMode);
    messageBuffer16 = messageBuffer.getBase();
}

OCapi11::~OCapi11() = default;

USHORT OCapi11::registerApplication() {
    if (isInstalled() == 0) {
        throw OVioException("ERROR: CAPI not installed.", 0, 1, "", 0);
    }
    // The driver writes at most 64 bytes; the rest of the block stays zero,
    // so the text always ends inside it.
    OString text(MANUFACTURER_TEXT_SIZE);
    std::memset(text.getText(), 0, MANUFACTURER_TEXT_SIZE + 1);
    getManufacturer(text.getText());
    text.getText()[MANUFACTURER_TEXT_SIZE] = '\0';
    // Must precede apiRegister, whose block count depends on it: 27 for type 1, 12 for the others.
    manufacturerType = detectManufacturer(text.getText());

    applId = apiRegister(messageBuffer16, MESSAGE_BUFFER_COUNT, MAX_LOGICAL_CONNECTIONS,
                         manufacturerType == 1 ? B3_BLOCKS_DIEHL : B3_BLOCKS, B3_BLOCK_SIZE);
    // The id 0 means refusal, which is why applId can use 0 for "not registered".
    if (applId == 0) {
        throw OVioException("ERROR: CAPI not registered.", 0, 1, "", 0);
    }
    return applId;
}

ULONG OCapi11::listen(BOOL stop) {
    // Works on a copy, so the table's lock is no longer held while the driver runs in putMessage.
    ULONG flags[ALIAS_COUNT];
    copyActivationFlags(flags);
    BYTE request[CapiMessage::LISTEN_REQ_SIZE];
    CapiMessage::buildListenReq(request, applId, CapiMessage::eazMask(flags, stop));
    return putMessage(request);
}

ULONG OCapi11::getMessage(void** message) {
    return apiGetMessage(applId, message);
}
ULONG OCapi11::putMessage(const void* message) {
    return apiPutMessage(applId, message);
}
ULONG OCapi11::setSignal(void (*routine)()) {
    return apiSetSignal(applId, routine);
}
ULONG OCapi11::isInstalled() {
    return apiInstalled();
}
ULONG OCapi11::getManufacturer(char* buffer) {
    return apiGetManufacturer(buffer);
}
ULONG OCapi11::getVersion(char* buffer) {
    return apiGetVersion(buffer);
}
ULONG OCapi11::getSerialNumber(char* buffer) {
    return apiGetSerialNumber(buffer);
}
ULONG OCapi11::release() {
    return apiRelease(applId);
}

ULONG OCapi11::handOverSettings(const char* text) {
    // The function of the line settings (see CapiDriver.h).
    constexpr USHORT LINE_SETTINGS = 0x5253;
    // The entry takes a non-const pointer, hence the cast. A null text is passed as an empty one,
    // so the driver gets a terminated string either way.
    return apiManufacturer(LINE_SETTINGS, const_cast<char*>(text ? text : ""));
}

const char* OCapi11::manufacturerName() const {
    // The type is a public member, so its range is checked before it is used as an index.
    return manufacturerType >= 0 && manufacturerType <= 4 ? manufacturerNames[manufacturerType]
                                                          : manufacturerNames[0];
}

void OCapi11::copyAlias(ULONG slot, char (&out)[ALIAS_SIZE]) const {
    if (slot >= ALIAS_COUNT) {
        std::snprintf(out, ALIAS_SIZE, "EAZ/MSN ?");
        return;
    }
    // Held for the whole copy, so a simultaneous setAliases cannot leave a text that is half old
    // and half new.
    std::lock_guard guard(tableLock);
    aliasText(aliases[slot], out);
}

void OCapi11::copyAliases(void* table) const {
    std::lock_guard guard(tableLock);
    // The caller provides 10 * 21 = 210 bytes; the size is not checked.
    std::memcpy(table, aliases, ALIAS_TABLE_SIZE);
}

void OCapi11::setAliases(const void* table) {
    std::lock_guard guard(tableLock);
    std::memcpy(aliases, table, ALIAS_TABLE_SIZE);
}

void OCapi11::aliasText(const char* slot, char (&out)[ALIAS_SIZE]) {
    // One byte beyond the slot, so that a character reaching over its last
    // byte is seen as the whole it is, and left out as a whole.
    char whole[ALIAS_SIZE + 1];
    std::memcpy(whole, slot, ALIAS_SIZE);
    whole[ALIAS_SIZE] = '\0';
    // In a slot without terminator, a two-byte character in bytes 19 and 20 would end at 21, past
    // the limit of 20, so the text keeps 19 bytes.
    const ULONG length = OString::fitCharacters(whole, ALIAS_SIZE - 1, ALIAS_SIZE - 1);
    std::memcpy(out, whole, length);
    out[length] = '\0';
}

void OCapi11::copyActivationFlags(ULONG (&flags)[ALIAS_COUNT]) const {
    std::lock_guard guard(tableLock);
    std::memcpy(flags, activationFlags, ACTIVATION_FLAGS_SIZE);
}

void OCapi11::setActivationFlags(const ULONG (&flags)[ALIAS_COUNT]) {
    // Changes the stored flags only; the driver learns of them with the next listen().
    std::lock_guard guard(tableLock);
    std::memcpy(activationFlags, flags, ACTIVATION_FLAGS_SIZE);
}
