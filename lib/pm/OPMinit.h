#pragma once
// The windowing layer's anchor block and message queue of one thread. The
// application object holds the main thread's; a thread started with its own
// queue holds one for as long as its work runs. Constructed and destroyed on
// the thread it serves.

#include "lib/base/PXTObject.h"
#include "platform/pm/PmWin.h"

class OPMinit : public PXTObject {
public:
    // Throws OVioException (library message 130) when the thread cannot get an
    // anchor block. A queue that cannot be created is not reported: hmq() is 0.
    explicit OPMinit(ULONG queueSize);
    OPMinit(const OPMinit&) = delete;
    OPMinit& operator=(const OPMinit&) = delete;
    ~OPMinit() override;

    const char* className() const override { return "OPMinit"; }

    HAB hab() const { return anchorBlock; }
    HMQ hmq() const { return messageQueue; }

private:
    HAB anchorBlock;
    HMQ messageQueue;
};
