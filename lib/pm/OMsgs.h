#pragma once
// Message boxes, with their texts given directly or loaded from the string
// resources of a module, and a short alarm.
//
// Holds no shared state: any thread may use its own object, as long as the
// thread has a message queue for the boxes. Every box is modal and returns
// when the user has closed it. String loads use the current application's
// anchor block.

#include "lib/base/PXTObject.h"
#include "platform/pm/PmWin.h"

class OMsgs : public PXTObject {
public:
    static constexpr ULONG textRoom = 520;
    static constexpr ULONG titleRoom = 60;

    OMsgs(HMODULE module, HWND parent, HWND owner);

    const char* className() const override { return "OMsgs"; }

    // Three short tones (there is no speaker here: they pass in silence).
    void beep();

    // A Yes/No question; TRUE for Yes.
    BOOL askYesNo(const char* title, const char* text);
    // Loads the text, then the title; FALSE without a box when either is missing.
    BOOL askYesNo(ULONG titleId, ULONG textId);

    // The forms that take string ids show nothing, and answer 0, when a load
    // fails. The forms without a title use library message 101 (warning) or
    // 100 (information) and throw what that lookup throws.
    ULONG warning(const char* title, const char* text);
    ULONG warning(ULONG titleId, ULONG textId);
    ULONG warning(const char* text);
    ULONG warning(ULONG textId);
    ULONG information(const char* title, const char* text);
    ULONG information(ULONG titleId, ULONG textId);
    ULONG information(const char* text);
    ULONG information(ULONG textId);

    // String id of module into buffer (size bytes with the terminator); TRUE
    // when at least one character was loaded.
    BOOL loadString(ULONG id, ULONG size, char* buffer);

    HMODULE getModule() const { return module; }
    void setModule(HMODULE newModule) { module = newModule; }
    char* textBuffer() { return loadedText; }
    char* titleBuffer() { return loadedTitle; }

protected:
    ULONG show(const char* title, const char* text, ULONG style);
    BOOL loadBoth(ULONG titleId, ULONG textId);

    HWND parent;
    HWND owner;
    HMODULE module;
    char loadedText[textRoom];
    char loadedTitle[titleRoom];
};
