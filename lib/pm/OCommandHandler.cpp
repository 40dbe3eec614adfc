/*
 * Answers 0, not handled, for messages that no subclass takes.
 */
#include "lib/pm/OCommandHandler.h"

MRESULT OCommandHandler::handleMessage(ULONG, MPARAM, MPARAM) {
    return 0;
}
