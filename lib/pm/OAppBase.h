#pragma once
// What a process knows about itself: the full name of its program file and
// its command-line arguments. The system services that end the session are
// declared here and filled in by OApp; on this platform none of them shuts
// down or restarts anything, they only answer an error code.

#include "lib/base/List.h"
#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

class OAppBase : public PXTObject {
public:
    // No program path, no arguments.
    OAppBase();
    // The program path, and copies of argv[1] to argv[argc - 1] in order; the
    // program name is never an argument. Each argument then goes through
    // processArgument, which during construction is always this class's own
    // (it ignores them): the program collects its arguments and acts on none.
    OAppBase(int argc, char** argv);
    OAppBase(const OAppBase&) = delete;
    OAppBase& operator=(const OAppBase&) = delete;
    ~OAppBase() override = default;

    const char* className() const override { return "OAppBase"; }

    // The program file's full path; null when it could not be found.
    const char* modulePath() const { return moduleName.getText(); }
    List<OString>& argumentList() { return arguments; }

    virtual void processArgument(const char* text);
    // DosShutdown(1). The base services refuse it here (ERROR_NOT_SUPPORTED).
    virtual APIRET shutdownFileSystems();
    // Posts WM_QUIT to the calling thread's queue.
    virtual BOOL quit() = 0;
    virtual BOOL shutdownSystem() = 0;
    virtual APIRET reboot() = 0;

protected:
    OString moduleName;
    List<OString> arguments;
};
