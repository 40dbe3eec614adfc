#include "lib/base/LibraryStatics.h"

#include "lib/base/OMessage.h"

// Constructed ahead of ordinary static objects (priority 101 is the first
// one open to programs), so other static constructors may use them.
__attribute__((init_priority(101))) OString libraryMessageFile("PXT0001.MSG");

thread_local OString libraryMessageText;

OString& libraryMessage(ULONG id) {
    OMessage message(id, libraryMessageFile.getText());
    libraryMessageText.setText(message.getText());
    return libraryMessageText;
}

OString& libraryMessageWithSystemText(ULONG id, APIRET rc) {
    OMessage systemText(rc, systemMessageFile);
    OMessage message(id, libraryMessageFile.getText(), systemText.getText());
    libraryMessageText.setText(message.getText());
    return libraryMessageText;
}
