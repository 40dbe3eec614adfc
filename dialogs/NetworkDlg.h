#pragma once
// "Network": where calls are published (NetworkSettings.h). OK writes the
// settings; the publisher reads them at the next start. The password field
// never shows what it holds.
//
// Modeless; created with new on the main thread, deletes itself when it
// closes.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"

#include <string>

class NetworkDlg : public SelfOwnedDialog {
public:
    // What the text fields take.
    static constexpr ULONG TEXT_LIMIT = 1024;

    explicit NetworkDlg(DialogHost* mainWindow);
    ~NetworkDlg() override;

    const char* className() const override { return "NetworkDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Writes what the dialog shows, as OK does.
    void apply();

private:
    std::string fieldText(ULONG id);
    void showField(ULONG id, const std::string& text);
    void showCheck(ULONG id, bool on);
    bool checked(ULONG id);

    DialogHost* mainWindow;
};
