#pragma once
// What the program's dialogs need from the main window. The main window
// implements it; a dialog keeps a pointer to it and never owns it.
//
// Every operation is called on the main thread, each time the dialog needs
// the object (never cached across messages), so that members the start-up
// thread publishes later are found once they exist. Each may answer null:
// the dialog then does without that object.

#include "platform/dos/OsTypes.h"
#include "platform/pm/PmTypes.h"

class BlockList;
class Contacts;
class OCapi11;
class OHelp;
class OProfile;
class Phonebook;

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The help instance behind every Help button and F1. showHelp raises the
    // library's help exception when the help file was missing; the dialogs
    // let it reach the message loop, which reports it.
    virtual OHelp* help() = 0;
    // The settings file. It may have failed to open: reads then find nothing
    // and writes fail, both silently.
    virtual OProfile* profile() = 0;
    // The program's phone book, once the start-up thread has loaded it.
    virtual Phonebook* phonebook() = 0;
    // The block list, once the start-up thread has loaded it.
    virtual BlockList* blockList() { return nullptr; }
    // The CAPI binding, once the start-up thread has built it; null for good
    // after a failed start-up.
    virtual OCapi11* capi() = 0;
    // The main window's frame, 0 while it has none. A dialog that comes up
    // by itself takes the keyboard only from this window.
    virtual HWND frameWindow() = 0;
    // Tells the user that the phone book could not be saved (its saveError
    // says why) and that the names stay in memory for the next save. Returns
    // at once, before the user has seen it: the caller may be a dialog that
    // is about to close.
    virtual void phonebookNotSaved() = 0;
    // The line's settings have changed: the line is started anew with them.
    // Returns at once; the program takes the change up as a posted message,
    // once the dialog's OK is done.
    virtual void lineChanged() = 0;
    // The user's country or area code changed in the settings: calls and
    // the phone book are read in the new plan from now on (taken up as
    // lineChanged is).
    virtual void numberPlanChanged() {}
    // The address books read where they live (see contacts/Contacts.h);
    // their sources are the Contacts settings, which a dialog changes
    // through ContactSettings and then hands to them.
    virtual Contacts* contacts() { return nullptr; }
};

// Shows a help panel through the host's help; nothing when there is no host
// or no help. The help's own exception passes through.
void showHelpPanel(DialogHost* host, ULONG panel);
