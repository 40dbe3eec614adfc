#pragma once
// "Last calls": one line per call since start-up (or since the last Clear)
// in a list box; a double click, or Enter, on a line shows who called from
// which number. The chosen call's caller can be named (the identification
// dialog) and its number copied to the clipboard.
//
// Created hidden once at start-up and owned by the main window for its whole
// life: the window is only shown and hidden. A close request from the window
// manager does not end it either: the dialog stays bound to this object (see
// the dialog procedure in LogLastDlg.cpp), so its buttons and list keep
// working; Escape does nothing.
//
// The n-th list line (from 0) belongs to the (n+1)-th entry of calls. addCall
// comes from the monitor thread; Clear and the double click run on the main
// thread. So that they never interleave, addCall hands its call to the main
// thread in one sent message, and the entry and its line are appended there
// together, under the lock of calls; that lock is never held across a send to
// another thread.

#include "dialogs/DialogHost.h"
#include "lib/pm/ODialog.h"
#include "lib/pm/OListBox.h"
#include "phonebook/Phonebook.h"

class LogLastDlg : public ODialog {
public:
    static constexpr const char* HINT = "Double click on a message for caller details.";

    // Builds the dialog hidden, on the main thread.
    explicit LogLastDlg(DialogHost* mainWindow);
    ~LogLastDlg() override;

    const char* className() const override { return "LogLastDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Any thread; waits until the main thread has taken the call. line is
    // the call line as shown and logged, caller the caller's text, number
    // the number to call back, written as the details show it (empty or
    // null when the call had none). The entry of a line keeps it as its
    // number. Nothing is added once the dialog window is gone.
    // callingNumber is the number as the call line showed it, which "Name
    // this caller" offers; null: the same as number.
    void addCall(const char* line, const char* caller, const char* number,
                 const char* callingNumber = nullptr);

private:
    struct Call;

    void takeCall(Call& call);
    void showDetails();
    void clear();
    void showHint();
    // The chosen line's call's own number: "Name this caller..." offers the
    // identification dialog for it, "Copy number" puts the number the
    // details show on the clipboard.
    void nameCaller();
    void copyNumber();

    OListBox callList;
    // The entries of the lines; never loaded or saved. Its guard() is the lock.
    Phonebook calls;
    DialogHost* mainWindow;
};
