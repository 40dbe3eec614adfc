#pragma once
// The state and operations every library window shares: parent, owner, id,
// style, title, position record and the cached presentation parameters.
//
// An object exists before its window: attach, create or load set hwnd. The
// destructor destroys the window still in hwnd. Used on the window's own
// thread unless an operation says otherwise.

#include "lib/base/OString.h"
#include "lib/pm/OCommandHandler.h"
#include "platform/pm/PmGpi.h"
#include "platform/pm/PmWin.h"

// A window's colours and font as one record, as it is stored in settings
// files byte for byte.
struct PresParams {
    static constexpr ULONG fontRoom = 80;

    LONG foreground; // PP_FOREGROUNDCOLOR, RGB
    LONG background; // PP_BACKGROUNDCOLOR, RGB
    // PP_FONTNAMESIZE, "points.Face", zero-terminated; the bytes after the
    // terminator mean nothing.
    char font[fontRoom];
};
static_assert(sizeof(PresParams) == 88, "PresParams is stored byte for byte");

class OWindow : public OCommandHandler {
public:
    // At most this many characters of a font name are kept.
    static constexpr ULONG fontLength = PresParams::fontRoom - 1;

    OWindow(ULONG id, ULONG style, ULONG classStyle);
    ~OWindow() override;

    const char* className() const override { return "OWindow"; }

    // Binds the window in hwnd to this object (QWL_USER).
    void bindWindow();
    // Wraps item id of hwndParent without binding it; parent and owner become
    // hwndParent. Throws OPMException (library message 138) when there is no
    // such item.
    void attach(HWND hwndParent);
    // Copies the position of item itemId of parent into position and destroys
    // the item. Throws OPMException (library message 137) when it is missing.
    void takePlaceholder(ULONG itemId, SWP& position);

    void setOwner(HWND hwndNew);
    void setParent(HWND hwndNew);

    // These do nothing while there is no window.
    void setFocus();
    void enable();
    void disable();
    void activate();
    void deactivate();
    void restore();
    virtual void destroyWindow();

    // Read the window's presentation parameter into the cache and return it;
    // an attribute the window does not have leaves the cache as it was.
    LONG queryForeground();
    LONG queryBackground();
    const char* queryFont();
    void setForeground(LONG rgb);
    void setBackground(LONG rgb);
    // A longer name is cut at fontLength characters. A null text is ignored.
    void setFont(const char* text);
    void getPresParams(PresParams& out);
    // A font in the record without a terminator is cut as setFont cuts it.
    void setPresParams(const PresParams& in);

    ULONG getId() const { return id; }
    HWND getParent() const { return parent; }
    const SWP& position() const { return swp; }

protected:
    void storeFont(const char* text);

    HWND parent;
    HWND owner;
    BOOL closing;
    ULONG id;
    ULONG style;
    ULONG classStyle;
    OString title;
    HPS hps;
    RECTL rect;
    SWP swp;
    LONG foreground;
    LONG background;
    char font[PresParams::fontRoom];
};
