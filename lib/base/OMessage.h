#pragma once
// One numbered message fetched from a message file, with up to nine inserts
// for the placeholders %1 to %9. Short-lived: construct, take the text,
// destroy. Holds no shared state, so any thread may use its own.

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

#include <iosfwd>

class OMessage : public PXTObject {
public:
    // Room for this many characters; a longer message is a fetch failure.
    static constexpr ULONG capacity = 512;

    OMessage();
    OMessage(ULONG id, const char* file, const char* insert1 = nullptr,
             const char* insert2 = nullptr, const char* insert3 = nullptr,
             const char* insert4 = nullptr, const char* insert5 = nullptr,
             const char* insert6 = nullptr, const char* insert7 = nullptr,
             const char* insert8 = nullptr, const char* insert9 = nullptr);

    const char* className() const override { return "OMessage"; }

    // Fetches message id of file with the inserts up to the first null one,
    // CR LF pairs turned into LF. Throws OVioException: "No message file
    // specified." (error code 1) for a null file, "Cannot load message.\n"
    // with the service's code when the fetch fails.
    char* load(ULONG id, const char* file, const char* insert1 = nullptr,
               const char* insert2 = nullptr, const char* insert3 = nullptr,
               const char* insert4 = nullptr, const char* insert5 = nullptr,
               const char* insert6 = nullptr, const char* insert7 = nullptr,
               const char* insert8 = nullptr, const char* insert9 = nullptr);

    char* getText() { return text.getText(); }
    const char* getText() const { return text.getText(); }
    // Bytes the last fetch delivered, before line ends were normalised.
    ULONG getMessageLength() const { return messageLength; }

protected:
    OString text;
    ULONG messageLength;
};

// Writes the text; a null message pointer writes nothing.
std::ostream& operator<<(std::ostream& os, const OMessage& message);
std::ostream& operator<<(std::ostream& os, const OMessage* message);
