#include "calls/CapiQueueReader.h"

#include "capi/CapiMessage.h"

void CapiQueueReader::drain() {
    bool lossReported = false;
    for (;;) {
        ULONG rc = fetch();
        if (rc == CAPI_MESSAGE_LOST && !lossReported) {
            lossReported = true;
        } else if (rc != CAPI_FETCHED) {
            return;
        }
    }
}

void CapiQueueReader::poll(const Sleep& sleep) {
    do {
        sleep();
        drain();
    } while (!stopFlag);
}
