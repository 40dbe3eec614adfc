#pragma once
// "Phone book": every entry of the program's phone book in a list that a
// search narrows down, with fields to add an entry, change the chosen one or
// delete it. Each change is saved to the file at once; a save that fails is
// told through the main window (DialogHost::phonebookNotSaved) and the
// change waits in memory for the next save.
//
// Delete takes an entry away at once; Undo puts the one deleted last back
// (a question before each delete would be answered by habit).
//
// Modeless, at most one: open() brings the one that is open to the front.
// Created on the main thread; the object deletes itself when the dialog
// closes.
//
// Below the book's entries the list shows the contacts of the address books
// (DialogHost::contacts), read-only and marked with their source; choosing
// one fills the fields, so Add names the caller in the file. They are shown
// anew when a source's state or count moves.
//
// The book changes under the dialog too (the identification dialogs add to
// it): the dialog watches the book's change count on a timer and shows the
// book anew when it moved. Its list of shown entries is only used while the
// count is the one it was built at, so it never reaches an entry that is
// gone. The book's lock is held only while the list is built or an entry
// changes, never across a save, so that the monitor's lookups never wait for
// the dialog.

#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/base/OString.h"
#include "lib/pm/OEntryField.h"
#include "lib/pm/OListBox.h"
#include "lib/pm/OTimer.h"

#include "contacts/Contacts.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class PhoneEntry;

class PhonebookDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG TIMER_ID = 32568;
    // How often the dialog looks whether the book changed elsewhere.
    static constexpr ULONG WATCH_MS = 500;
    static constexpr ULONG NUMBER_LIMIT = 64;
    static constexpr ULONG DESCRIPTION_LIMIT = 260;
    static constexpr ULONG SEARCH_LIMIT = 64;
    // The address books' contacts shown at most; a search narrows the rest.
    static constexpr size_t CONTACT_ROWS = 2000;

    // The dialog that is open, brought to the front, or a new one.
    static PhonebookDlg* open(DialogHost* mainWindow);

    explicit PhonebookDlg(DialogHost* mainWindow);
    ~PhonebookDlg() override;

    const char* className() const override { return "PhonebookDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // How an entry is shown in the list.
    static OString lineOf(const PhoneEntry& entry);
    // Whether an entry is shown for this search text: the text, in any case,
    // within its number or description. An empty search shows every entry.
    static BOOL matches(const PhoneEntry& entry, const char* search);
    // The same for an address book's contact: its number, name or source.
    static BOOL matches(const Listed& contact, const char* search);
    static OString lineOf(const Listed& contact);

private:
    // Shows the book as it is now, narrowed by the search. Chooses the first
    // entry with these texts when given, else keeps the chosen entry chosen
    // when it is still shown.
    void refresh(const OString* number = nullptr, const OString* description = nullptr);
    // Fills the fields from the chosen entry.
    void takeSelection();
    // The chosen entry, or null (saying why) when none is chosen or the list
    // no longer shows the book as it is.
    PhoneEntry* chosen();
    // The fields' texts; FALSE, saying why, when they cannot make an entry.
    BOOL fields(OString& number, OString& description);
    // FALSE, saying so, when another entry than `except` has the number, in
    // this writing or another.
    BOOL numberFree(Phonebook& book, const char* number, const PhoneEntry* except);
    void addEntry();
    void changeEntry();
    void deleteEntry();
    // Puts the entry deleted last back, at the end of the book, unless its
    // number has been named again meanwhile.
    void undoDelete();
    // Saves the book after a change and says what was done; the entry with
    // these texts (none when null) is chosen afterwards.
    void saveAndSay(Phonebook& book, const OString& done, const OString* number,
                    const OString* description);
    void say(const char* text);
    void close();
    // What the address books hold now, in a word that changes with it.
    std::string contactsMark();

    DialogHost* mainWindow;
    OEntryField searchField;
    OEntryField numberField;
    OEntryField descriptionField;
    OListBox entryList;
    OTimer watch;
    // What the list shows: the book and its change count at the time, and
    // the entry of each line.
    Phonebook* shownBook = nullptr;
    ULONG shownChanges = 0;
    std::vector<PhoneEntry*> shown;
    // The contacts shown after the entries, and the address books' mark then.
    std::vector<Listed> shownContacts;
    std::string shownContactsMark;
    // The texts of the entry the user chose, to choose it again in a list
    // shown anew; the fields may hold the user's edits meanwhile.
    OString chosenNumber;
    OString chosenDescription;
    // Set while the list is rebuilt, whose selection changes then are not
    // the user's.
    bool refreshing = false;
    // The texts of the entry deleted last, until Undo puts it back; Undo is
    // enabled while there is one.
    std::optional<std::pair<OString, OString>> deleted;
};
