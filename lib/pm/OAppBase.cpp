#include "lib/pm/OAppBase.h"

#include "platform/dos/Dos.h"

namespace {

// Linux paths may be longer than the 260 bytes the system's own limit allows;
// a shorter buffer would leave the program without a settings file name.
constexpr ULONG modulePathRoom = 4096;

} // namespace

OAppBase::OAppBase() = default;

OAppBase::OAppBase(int argc, char** argv) {
    TIB* tib = nullptr;
    PIB* pib = nullptr;
    if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib) {
        OString path(static_cast<unsigned long>(modulePathRoom));
        if (DosQueryModuleName(pib->pib_hmte, modulePathRoom, path.getText()) == NO_ERROR)
            moduleName.setText(path.getText());
    }
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i])
            arguments.add(argv[i]);
    for (OString* argument = arguments.first(); argument; argument = arguments.next())
        processArgument(argument->getText());
}

void OAppBase::processArgument(const char*) {}

APIRET OAppBase::shutdownFileSystems() {
    return DosShutdown(1);
}
