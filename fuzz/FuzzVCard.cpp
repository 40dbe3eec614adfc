// A vCard file: read it, then import it into an empty phone book.

#include "fuzz/FuzzContactFile.h"
#include "phonebook/VCardReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkContactFile(VCardReader::read(text));
    checkImport(text);
    return 0;
}
