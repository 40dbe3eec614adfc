#pragma once
// One profile (settings) file: binary records and texts under an application
// name and a key name. Failures show only in the BOOL results.
//
// The profile calls may be made from several threads at once; names and
// value (the results of the last queries) belong to one thread at a time.

#include "lib/base/List.h"
#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/pm/PmPrf.h"

#include <atomic>

class OProfile : public PXTObject {
public:
    // Room of the query buffer of queryString, queryKeys and queryApps.
    static constexpr ULONG queryRoom = 0xFFFF;

    OProfile();
    // Takes over an open profile, which the destructor closes.
    explicit OProfile(HINI hini);
    // Opens (or creates) fileName; needs no application object.
    explicit OProfile(const char* fileName);
    OProfile(const OProfile&) = delete;
    OProfile& operator=(const OProfile&) = delete;
    ~OProfile() override;

    const char* className() const override { return "OProfile"; }

    BOOL open(const char* fileName);
    BOOL close();
    BOOL isOpen() const { return hini != 0; }

    // size: the buffer's room on entry, the data's length on return. FALSE
    // when the key does not exist or the data do not fit.
    BOOL queryData(const char* app, const char* key, void* buffer, ULONG* size);
    BOOL writeData(const char* app, const char* key, const void* data, ULONG length);
    BOOL deleteKey(const char* app, const char* key);
    BOOL deleteApp(const char* app);
    // The key's data as text in value: up to its first zero byte, or all of
    // it when it has none.
    [[nodiscard]] BOOL queryString(const char* app, const char* key);
    // The same into text, for data of any length and from any thread.
    [[nodiscard]] BOOL queryText(const char* app, const char* key, OString& text);
    // The key names of app (app null: the application names) in names, in
    // the file's order. FALSE, and names unchanged, when there are none.
    [[nodiscard]] BOOL queryKeys(const char* app);
    [[nodiscard]] BOOL queryApps();
    // Inserts every name, sorted, into list box or combination box itemId of
    // the dialog and sets the item's text to the first name. Defined in
    // lib_pm (lib/pm/OProfileItems.cpp): a caller links the windowing half.
    BOOL fillItem(HWND hwndDialog, ULONG itemId);

    List<OString>& nameList() { return names; }
    const char* getValue() const { return value.getText(); }

protected:
    // Atomic: the call path's sinks read the settings on threads of their
    // own while the program may close the file on its way out.
    std::atomic<HINI> hini;
    List<OString> names;
    OString value;
};
