/*
 * When the environment names a socket path, loads the agent module, looks up its entry point by
 * name and calls it with the function table and the path.
 */
#include "app/TestControl.h"

#include "lib/base/ODynamicLib.h"
#include "lib/base/OException.h"

#include <cstdio>
#include <cstdlib>

// Kept loaded for good: the agent's objects live as long as the application.
ODynamicLib* testControlAgent = nullptr;

void startTestControl() {
    const char* socketPath = std::getenv("RINGTRAK_TEST_CONTROL");
    if (!socketPath || !*socketPath) {
        return;
    }
    // Static, because the agent is given its address, which must stay valid after this function
    // returns.
    static const TestControlSeam seam;
    try {
        // The pointer stays null when the constructor throws.
        testControlAgent = new ODynamicLib(TEST_CONTROL_MODULE);
        ODynamicLib* agent = testControlAgent;
        auto start = reinterpret_cast<TestControlStart>(agent->queryProcAddr(TEST_CONTROL_ENTRY));
        if (!start(&seam, socketPath)) {
            std::fprintf(stderr, "ringtrak: the test-control channel could not be opened\n");
        }
    } catch (OException& e) {
        std::fprintf(stderr, "ringtrak: no test-control channel: %s\n",
                     e.text.getText() ? e.text.getText() : "");
    }
}
