/*
 * Gives a thread its anchor block and then a message queue built on it, and releases them in
 * reverse order, since the queue depends on the anchor block.
 */
#include "lib/pm/OPMinit.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"

OPMinit::OPMinit(ULONG queueSize) : anchorBlock(WinInitialize(0)), messageQueue(0) {
    if (!anchorBlock)
        throw OVioException(libraryMessage(130).getText());
    messageQueue = WinCreateMsgQueue(anchorBlock, static_cast<LONG>(queueSize));
}

OPMinit::~OPMinit() {
    if (messageQueue)
        WinDestroyMsgQueue(messageQueue);
    if (anchorBlock)
        WinTerminate(anchorBlock);
}
