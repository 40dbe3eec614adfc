#pragma once
// "Contacts": the address books and vCard folders RingTrak reads where they
// live (the Contacts settings, see ContactSettings.h), each with its state
// ("synced 2 minutes ago", "unreachable since 10:02", "refused: wrong
// password") and count; Add (a server's URL or a folder, user, password,
// label, CA file), Remove, Sync now.
//
// Add asks a server for its address books and tries the login on a thread
// of its own, and Sync now waits for the sync thread: both post their answer
// to the dialog, which never waits for the network. An answer that comes
// after the dialog closed finds no window and is dropped.
//
// Modeless, at most one: open() brings the one that is open to the front.
// Created on the main thread; deletes itself when it closes.

#include "contacts/Contacts.h"
#include "dialogs/DialogHost.h"
#include "dialogs/SelfOwnedDialog.h"
#include "lib/pm/OListBox.h"
#include "lib/pm/OTimer.h"

#include <string>
#include <vector>

class ContactsDlg : public SelfOwnedDialog {
public:
    static constexpr ULONG TIMER_ID = 32570;
    // The states are shown anew this often ("synced 2 minutes ago" moves on).
    static constexpr ULONG WATCH_MS = 1000;
    static constexpr ULONG TEXT_LIMIT = 1024;
    // Posted by the thread that looked at a server: mp1 a Found (new) the
    // dialog deletes.
    static constexpr ULONG WM_SOURCESFOUND = WM_USER + 300;
    // Posted when a Sync now is done: mp1 a std::vector<SourceState> (new).
    static constexpr ULONG WM_SYNCED = WM_USER + 301;

    struct Found {
        std::vector<ContactSource> sources;
        // Why nothing can be added, for the user; empty when all is well.
        std::string why;
    };

    static ContactsDlg* open(DialogHost* mainWindow);
    // The one that is open, or null.
    static ContactsDlg* current();

    explicit ContactsDlg(DialogHost* mainWindow);
    ~ContactsDlg() override;

    const char* className() const override { return "ContactsDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // How a source is shown in the list.
    static std::string lineOf(const SourceState& state);
    // The sources a server's address books make, labelled as the user asked:
    // label for one book, "label name" for each of several; the book's own
    // name without a label.
    static std::vector<ContactSource> sourcesOf(const std::vector<Discovered>& books,
                                                const ContactSource& asked);

private:
    // Shows the sources' states; the chosen one stays chosen.
    void refresh();
    void addSource();
    // Adds what a server answered, or says why not.
    void added(Found& found);
    void removeSource();
    void syncNow();
    void synced(const std::vector<SourceState>& states);
    // Hands the settings' sources to the contacts.
    void apply();
    std::string fieldText(ULONG id);
    void say(const std::string& text);
    void close();

    DialogHost* mainWindow;
    OListBox sourceList;
    OTimer watch;
    // The id of each line of the list, and the lines as shown.
    std::vector<int> shownIds;
    std::vector<std::string> shownLines;
    // A server is being asked: Add waits for it.
    bool asking = false;
};
