#pragma once
// "Add Identification to Phonebook": offered for a caller the phone book
// does not know. Shows the number, takes a description and, on Add, appends
// the pair to the phone book and saves its file at once.
//
// Modeless, one per unknown number, at most MAX_OPEN at once. Created on the
// main thread; the object deletes itself when the dialog closes: after Add,
// Cancel, a close request, or the first timer message, which comes after one
// minute without a call from its number, so that dialogs nobody answers do
// not pile up.
//
// A dialog comes up on top of the other windows but takes the keyboard only
// from the main window: whatever the user is typing elsewhere, in another
// program or in another dialog, stays there until they click the dialog.
// Each further dialog opens a title bar's height lower and to the right of
// the newest one still open, so that none hides another.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/base/OString.h"
#include "lib/pm/OEntryField.h"
#include "lib/pm/OTimer.h"

#include <cstddef>
#include <memory>
#include <string>

class PhoneEntry;

class IdentifyDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG TIMER_ID = 32567;
    static constexpr ULONG TIMEOUT_MS = 60000;
    static constexpr ULONG DESCRIPTION_LIMIT = 260;
    // Open identification dialogs at most. A storm of unknown calls must not
    // fill the memory with dialogs; callers beyond these are still logged
    // and listed among the last calls.
    static constexpr std::size_t MAX_OPEN = 10;

    // What the main window does for an unknown caller: the dialog of this
    // number when one is open, brought to the front with its minute started
    // again; else a new dialog; none when MAX_OPEN are open. Returns the
    // dialog, or null. e164 is the number's E.164 form as the call gave it
    // (null or empty: none); callers ask namedAlready first. suggestion is
    // a name for the caller from elsewhere (the network's), offered in the
    // description field (see suggest); null or empty: none.
    static IdentifyDlg* offer(DialogHost* mainWindow, Phonebook* phonebook, const char* number,
                              const char* e164 = nullptr, const char* suggestion = nullptr);

    // The name the network gave the caller of number, offered in that
    // number's open dialog: filled in, all of it chosen, so that typing
    // replaces it and Enter takes it. A description the user began stays
    // as it is. Main thread.
    static void suggest(const char* number, const char* name);

    // Why a number is not to be named (again): "301234567 is in the phone
    // book already, as "Office Berlin" (+49 30 1234567)." when an entry other
    // than `except` knows it in any writing (see Phonebook::knownEntry), the
    // entry's own number given where it is written otherwise; empty when no
    // entry does.
    static std::string namedAlready(const Phonebook& phonebook, const char* number,
                                    const char* e164, const PhoneEntry* except = nullptr);

    // Builds and shows a dialog whatever else is open. phonebook may be null
    // (no book loaded): Add then stores nothing. The texts are copied. Add
    // refuses, in a message box, a number the book has come to know
    // meanwhile, and closes the dialog.
    IdentifyDlg(DialogHost* mainWindow, Phonebook* phonebook, const char* number,
                const char* e164 = nullptr, const char* suggestion = nullptr);
    ~IdentifyDlg() override;

    const char* className() const override { return "IdentifyDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

private:
    // Offset from the newest dialog still open, within the screen; centred
    // when there is none.
    void place();
    // Shows the dialog on top; activates it only when the main window is
    // the active one.
    void present();
    // Hides the dialog and closes it; the object is deleted on return.
    void close();
    void offerName(const char* name);

    Phonebook* phonebook;
    DialogHost* mainWindow;
    OString number;
    OString e164;
    OEntryField descriptionField;
    // The name last filled in by suggest: a field that still holds it has
    // not been begun by the user.
    OString suggested;
    std::unique_ptr<OTimer> timer;
};
