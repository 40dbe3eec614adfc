#pragma once
// One instance of the help manager: created for a help library file,
// associated with a window (its frame), and asked to show panels. The
// program's main window is its own help object. Used on the GUI thread.

#include "lib/base/PXTObject.h"
#include "platform/pm/PmHelp.h"

class OHelp : public virtual PXTObject {
public:
    // Help commands besides panel ids (the help manager's message values).
    static constexpr ULONG usingHelp = 0;
    static constexpr ULONG extendedHelp = 547;
    static constexpr ULONG helpIndex = 554;
    static constexpr ULONG helpContents = 555;
    static constexpr ULONG keysHelp = 556;

    // helpTableId: the help table among the program's resources.
    explicit OHelp(USHORT helpTableId);
    OHelp(const OHelp&) = delete;
    OHelp& operator=(const OHelp&) = delete;
    ~OHelp() override;

    const char* className() const override { return "OHelp"; }

    // Creates the instance for helpFile, titled title, and associates it with
    // hwnd. Again for the same window: nothing happens. For another window
    // the earlier instance is replaced. Throws OPMException: library message
    // 180 with the help manager's return code when the instance cannot be
    // created (a missing or damaged file), 181 when the association fails;
    // after a failure showHelp is refused until an initialize succeeds.
    void initialize(const char* helpFile, const char* title, HWND hwnd);
    // command: usingHelp, extendedHelp, helpIndex, helpContents, keysHelp, or
    // a panel id (its low 16 bits). Throws OPMException (library message 182)
    // without a successful initialize.
    void showHelp(ULONG command);

    HWND helpInstance() const { return hwndHelp; }
    BOOL isAssociated() const { return associated; }

protected:
    USHORT helpTableId;
    HWND hwndHelp;
    HWND hwndAssociated;
    BOOL associated;
};
