/*
 * Turns a message number into text. A load hands the inserts to DosGetMessage, which writes
 * straight into the block of an OString; the result is then terminated and its line ends are
 * normalised. The fetching constructor is a load on a fresh object and throws what load throws.
 * The stream operators read whatever text the last load left.
 */
#include "lib/base/OMessage.h"

#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <ostream>

OMessage::OMessage() : text(capacity), messageLength(0) {}

OMessage::OMessage(ULONG id, const char* file, const char* insert1, const char* insert2,
                   const char* insert3, const char* insert4, const char* insert5,
                   const char* insert6, const char* insert7, const char* insert8,
                   const char* insert9)
    : OMessage() {
    load(id, file, insert1, insert2, insert3, insert4, insert5, insert6, insert7, insert8, insert9);
}

char* OMessage::load(ULONG id, const char* file, const char* insert1, const char* insert2,
                     const char* insert3, const char* insert4, const char* insert5,
                     const char* insert6, const char* insert7, const char* insert8,
                     const char* insert9) {
    if (!file)
        throw OVioException("No message file specified.", 1);

    const char* given[] = {insert1, insert2, insert3, insert4, insert5,
                           insert6, insert7, insert8, insert9};
    // Counting stops at the first null: inserts "a", null, "c" give 1, and "c" is never passed on.
    ULONG count = 0;
    while (count < 9 && given[count])
        ++count;

    // A previous load may have shrunk the block (line ends normalised), so
    // every fetch gets a full one.
    text = OString(capacity);
    messageLength = 0;
    ULONG delivered = 0;
    APIRET rc = DosGetMessage(given, count, text.getText(), capacity, id, file, &delivered);
    if (rc != NO_ERROR) {
        // A caller that catches the exception and keeps the object finds an empty text with length
        // 0, not a half-written one.
        text.getText()[0] = '\0';
        throw OVioException("Cannot load message.\n", LONG(rc));
    }
    // The block has capacity + 1 bytes, so even a length of 512 leaves index 512 for the NUL.
    messageLength = delivered < capacity ? delivered : capacity;
    text.getText()[messageLength] = '\0';
    text.replaceAll("\r\n", "\n");
    // Taken only now, because replaceAll may have put the text in a new block. The pointer is good
    // until the next load or the object's end.
    return text.getText();
}

std::ostream& operator<<(std::ostream& os, const OMessage& message) {
    if (message.getText())
        os << message.getText();
    return os;
}

std::ostream& operator<<(std::ostream& os, const OMessage* message) {
    return message ? os << *message : os;
}
