#pragma once
// The application object whose message loop reports what is thrown at it.
//
// Anything thrown while a message is handled (also from a window procedure
// that the windowing layer called from inside its toolkit, such as a paint)
// reaches run(), which shows it in a message box titled with library message
// 205. Exceptions of severity 0 and 1 cost only the message being handled:
// the loop starts again with the next one. Severity 2, other library objects
// and anything else end the loop after the box; higher severities end it
// silently.

#include "lib/pm/OApp.h"

class OXApp : public OApp {
public:
    OXApp(int argc, char** argv, ULONG queueSize) : OApp(argc, argv, queueSize) {}
    explicit OXApp(ULONG queueSize) : OApp(queueSize) {}

    const char* className() const override { return "OXApp"; }

    int run() override;
};
