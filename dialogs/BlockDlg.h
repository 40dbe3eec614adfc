#pragma once
// "Block a number": puts a caller's number on the block list, with a note,
// or takes it off. The entry field starts with the entry that blocks the
// number now, else with its E.164 form (which blocks it in any writing),
// else with the number as delivered; the user may make a prefix of it
// ("+4990*"). Each change is written to the list's file at once.
//
// Modeless, at most one: open() gives the one that is open the new number.
// Main thread only; the object deletes itself when the dialog closes.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OEntryField.h"

#include <string>

class BlockDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG ENTRY_LIMIT = 64;
    static constexpr ULONG NOTE_LIMIT = 200;

    // The dialog for a call's number as delivered and its E.164 form (may
    // be empty). Empty when it is open; else why not, for the caller to say
    // (no number, a damaged one, no block list yet).
    static std::string open(DialogHost* mainWindow, const std::string& number,
                            const std::string& e164);
    // The same for a number as a person writes it ("030 1234567"), whose
    // E.164 form the phone book's plan gives.
    static std::string openWritten(DialogHost* mainWindow, const std::string& written);
    // The dialog that is open, or null.
    static BlockDlg* current();

    const char* className() const override { return "BlockDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

private:
    BlockDlg(DialogHost* mainWindow);
    ~BlockDlg() override;

    // Fills the fields for the call's number and says whether it is blocked.
    void showNumber(const std::string& number, const std::string& e164);
    void block();
    void unblock();
    // Says what blocks the call now, after `done`.
    void sayState(const std::string& done);
    // FALSE, saying why, when the change did not reach the file.
    bool changed(APIRET rc, const std::string& entry);
    void say(const std::string& text);

    DialogHost* mainWindow;
    OEntryField entryField;
    OEntryField noteField;
    std::string number;
    std::string e164;
};
