/*
 * Shows the contact sources with their states and lets the user add, remove and sync them. A
 * change goes to the settings first, through ContactSettings; apply() then hands the complete list
 * to Contacts and redraws. Slow work answers by message: the worker thread and the sync callback
 * each post a heap object, whose ownership travels with the message to handleMessage(). A timer
 * calls refresh() as well, which leaves the list alone while nothing in it differs.
 */
#include "dialogs/ContactsDlg.h"

#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/ContactSettings.h"

#include <filesystem>
#include <memory>
#include <thread>

using namespace ResourceIds;

namespace {

// Hands out a reference, so the constructor and destructor can set the same pointer that open()
// and current() read. It has no lock: it belongs to the main thread.
ContactsDlg*& openDialog() {
    static ContactsDlg* open = nullptr;
    return open;
}

// A prefix test: rfind starting at position 0 can match only there. What fails it is taken for a
// folder path by addSource().
bool isServer(const std::string& location) {
    return location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
}

// Trailing slashes go first, or the part behind the last one would be empty: "/books/home/" gives
// "home". A text without a slash comes back whole.
std::string lastPart(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    const std::size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string counted(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " contact" : " contacts");
}

} // namespace

ContactsDlg* ContactsDlg::open(DialogHost* mainWindow) {
    if (ContactsDlg* dlg = openDialog()) {
        dlg->refresh();
        dlg->show();
        return dlg;
    }
    // The pointer need not be stored here, since the constructor registers the dialog itself.
    return new ContactsDlg(mainWindow);
}

ContactsDlg* ContactsDlg::current() {
    return openDialog();
}

ContactsDlg::ContactsDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_CONTACTS), mainWindow(mainWindow),
      sourceList(CON_LIST, *this, 0, FALSE), watch(HWND(0), TIMER_ID, WATCH_MS) {
    load();
    center(0);
    sourceList.attach(hwnd);
    sourceList.setFont("8.Helv");
    for (ULONG id : {CON_LOCATION, CON_USER, CON_PASSWORD, CON_LABEL, CON_CA}) {
        WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(TEXT_LIMIT), 0);
    }
    refresh();
    if (!mainWindow || !mainWindow->contacts()) {
        say("The address books are not ready yet.");
    }
    // The timer was built without a window, as there was none before load(). It needs the handle
    // before it starts, so that its ticks arrive here.
    watch.setWindow(hwnd);
    watch.start();
    // Registered after the loading and filling: an exception there would skip the destructor, and
    // with it the clearing of this pointer.
    openDialog() = this;
    show();
}

ContactsDlg::~ContactsDlg() {
    // The constructor is public, so a second instance can exist; only the registered one may clear
    // the entry.
    if (openDialog() == this) {
        openDialog() = nullptr;
    }
}

// The reason is added only if the line does not contain it yet: "refused: wrong password" with the
// reason "wrong password" stays as it is, instead of naming it twice.
std::string ContactsDlg::lineOf(const SourceState& state) {
    std::string line = std::to_string(state.id) + "  " + state.label + "  " + state.text();
    if (!state.reason.empty() && line.find(state.reason) == std::string::npos) {
        line += ": " + state.reason;
    }
    return line + "  " + counted(state.contacts) + "  " + state.location;
}

// Each source starts as a copy of what the user asked for and so keeps the login and CA file; only
// location and label are replaced. A book without a display name is called by the last part of its
// URL. No member is used, which lets the worker thread call this.
std::vector<ContactSource> ContactsDlg::sourcesOf(const std::vector<Discovered>& books,
                                                  const ContactSource& asked) {
    std::vector<ContactSource> sources;
    for (const Discovered& book : books) {
        ContactSource s = asked;
        s.location = book.url;
        const std::string name = book.displayName.empty() ? lastPart(book.url) : book.displayName;
        s.label = asked.label.empty() ? name
                  : books.size() == 1 ? asked.label
                                      : asked.label + " " + name;
        sources.push_back(std::move(s));
    }
    return sources;
}

void ContactsDlg::refresh() {
    Contacts* contacts = mainWindow ? mainWindow->contacts() : nullptr;
    std::vector<SourceState> states;
    if (contacts) {
        states = contacts->states();
    }
    std::vector<std::string> lines;
    std::vector<int> ids;
    for (const SourceState& s : states) {
        lines.push_back(lineOf(s));
        ids.push_back(s.id);
    }
    // The timer comes by every second; without this the list would be rebuilt and its selection
    // reset each time.
    if (lines == shownLines && ids == shownIds) {
        return;
    }
    const LONG row = sourceList.selection(LIT_FIRST);
    // The choice is remembered by id, since rows move when a source goes: id 5 in row 2 is found
    // again in row 1. This has to happen before deleteAll() and while shownIds still describes the
    // old rows.
    const int chosen = row >= 0 && std::size_t(row) < shownIds.size() ? shownIds[row] : 0;
    sourceList.deleteAll();
    LONG select = LIT_NONE;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        sourceList.insertItem(lines[i].c_str(), LIT_END);
        if (ids[i] == chosen) {
            select = LONG(i);
        }
    }
    if (select != LIT_NONE) {
        sourceList.selectItem(select);
    }
    shownLines = std::move(lines);
    shownIds = std::move(ids);
}

std::string ContactsDlg::fieldText(ULONG id) {
    // One byte more than the limit, for the terminating zero. The zero filling turns a failed
    // query into an empty text.
    std::vector<char> text(TEXT_LIMIT + 1, '\0');
    WinQueryDlgItemText(hwnd, id, LONG(text.size()), text.data());
    return text.data();
}

void ContactsDlg::apply() {
    if (Contacts* contacts = mainWindow ? mainWindow->contacts() : nullptr) {
        contacts->setSources(
            ContactSettings::read(mainWindow ? mainWindow->profile() : nullptr).sources);
    }
    refresh();
}

void ContactsDlg::addSource() {
    if (asking) {
        say("Still asking the server: wait for its answer.");
        return;
    }
    if (!mainWindow || !mainWindow->contacts()) {
        say("The address books are not ready yet.");
        return;
    }
    ContactSource asked;
    asked.location = fieldText(CON_LOCATION);
    asked.user = fieldText(CON_USER);
    asked.password = fieldText(CON_PASSWORD);
    asked.label = fieldText(CON_LABEL);
    asked.caFile = fieldText(CON_CA);
    if (asked.location.empty()) {
        say("Type a server's URL (https://...) or a folder of vCards first.");
        return;
    }
    if (!isServer(asked.location)) {
        std::error_code error;
        // Made absolute, so that the stored path does not depend on the directory the program was
        // started in. The error_code forms report a bad path here instead of throwing.
        const std::filesystem::path folder = std::filesystem::absolute(asked.location, error);
        if (error || !std::filesystem::is_directory(folder, error)) {
            say(asked.location + " is neither a folder nor a server's URL (https://...).");
            return;
        }
        if (!asked.user.empty() || !asked.password.empty() || !asked.caFile.empty()) {
            say("A folder needs no user, password or CA file: empty those fields.");
            return;
        }
        asked.kind = ContactSource::FOLDER;
        asked.location = folder.lexically_normal().string();
        // The normal form keeps a trailing slash, and filename() of such a path is empty, so it is
        // cut before the label is taken from it. The size test leaves "/" itself alone.
        while (asked.location.size() > 1 && asked.location.back() == '/') {
            asked.location.pop_back();
        }
        if (asked.label.empty()) {
            asked.label = std::filesystem::path(asked.location).filename().string();
        }
        // A folder needs no thread, but takes the same way through added() as a server's answer,
        // so both are stored and reported alike.
        Found found;
        found.sources.push_back(std::move(asked));
        added(found);
        return;
    }
    asked.kind = ContactSource::CARDDAV;
    // Cleared in added(), whether the answer brings address books or a reason for their absence.
    asking = true;
    say("Asking " + asked.location + " for its address books...");
    // The dialog's handle, not the object: a dialog closed meanwhile is no
    // longer reached.
    const HWND dialog = hwnd;
    // Everything is captured by value and this is left out, because the dialog may be deleted
    // while the server is still being asked.
    std::thread([dialog, asked] {
        auto found = std::make_unique<Found>();
        // An exception that left the thread's function would end the program, so it becomes the
        // reason shown to the user.
        try {
            found->sources = sourcesOf(
                Contacts::discover(asked.location, asked.user, asked.password, asked.caFile),
                asked);
            if (found->sources.empty()) {
                found->why = "No address book was found at " + asked.location + ".";
            }
        } catch (const std::exception& e) {
            found->why = asked.location + ": " + e.what() + ". Nothing was added.";
        }
        // Ownership passes only with a successful post; otherwise the unique_ptr deletes the
        // answer. By the time of release() the dialog may have deleted it already, so it must not
        // be touched here any more.
        if (WinPostMsg(dialog, WM_SOURCESFOUND, MPFROMP(found.get()), 0)) {
            found.release();
        }
    }).detach();
}

void ContactsDlg::added(Found& found) {
    asking = false;
    if (!found.why.empty()) {
        say(found.why);
        return;
    }
    const ContactSettings::Outcome outcome =
        ContactSettings::add(mainWindow ? mainWindow->profile() : nullptr, found.sources);
    if (!outcome.ok) {
        say("Not added: " + outcome.why + ".");
        return;
    }
    apply();
    std::string text = "Added";
    // The text still being just "Added" marks the first source: two give "Added 4 (Home), 5
    // (Work)".
    for (const ContactSource& s : outcome.sources) {
        text += (text == "Added" ? " " : ", ") + std::to_string(s.id) + " (" + s.label + ")";
    }
    say(text + "; it is synced now.");
    // Emptied only after success, so that a refused entry can be corrected without typing it
    // again.
    for (ULONG id : {CON_LOCATION, CON_USER, CON_PASSWORD, CON_LABEL, CON_CA}) {
        WinSetDlgItemText(hwnd, id, "");
    }
}

void ContactsDlg::removeSource() {
    const LONG row = sourceList.selection(LIT_FIRST);
    if (row < 0 || std::size_t(row) >= shownIds.size()) {
        say("Choose a source in the list first.");
        return;
    }
    const ContactSettings::Outcome outcome =
        ContactSettings::remove(mainWindow ? mainWindow->profile() : nullptr, shownIds[row]);
    if (!outcome.ok) {
        say("Not removed: " + outcome.why + ".");
        return;
    }
    apply();
    // Taken from the outcome, not from shownIds: apply() has redrawn the list, and the row may now
    // stand for another source.
    say("Removed " + std::to_string(outcome.sources[0].id) + " (" + outcome.sources[0].label +
        ").");
}

void ContactsDlg::syncNow() {
    Contacts* contacts = mainWindow ? mainWindow->contacts() : nullptr;
    if (!contacts) {
        say("The address books are not ready yet.");
        return;
    }
    say("Syncing...");
    const HWND dialog = hwnd;
    contacts->syncNow([dialog](const std::vector<SourceState>& states) {
        // Copied, because the message is handled after this callback has returned.
        auto copy = std::make_unique<std::vector<SourceState>>(states);
        if (WinPostMsg(dialog, WM_SYNCED, MPFROMP(copy.get()), 0)) {
            copy.release();
        }
    });
}

void ContactsDlg::synced(const std::vector<SourceState>& states) {
    refresh();
    std::string failed;
    for (const SourceState& s : states) {
        if (s.kind != SourceState::SYNCED) {
            failed += (failed.empty() ? "" : "; ") + s.label + ": " + s.text();
        }
    }
    say(failed.empty() ? "Every source is synced." : "Not synced: " + failed + ".");
}

void ContactsDlg::say(const std::string& text) {
    WinSetDlgItemText(hwnd, CON_STATUS, text.c_str());
}

void ContactsDlg::close() {
    hide();
    WinSendMsg(hwnd, WM_CLOSE, 0, 0);
}

MRESULT ContactsDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        return 1;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case CON_ADD:
            addSource();
            return 1;
        case CON_REMOVE:
            removeSource();
            return 1;
        case CON_SYNC:
            syncNow();
            return 1;
        case CON_HELP:
            showHelpPanel(mainWindow, PANEL_CONTACTS);
            return 1;
        case CON_CLOSE:
        case BTN_CANCEL:
            close();
            return 1;
        default:
            return 1;
        }
    case WM_SOURCESFOUND: {
        // Takes the object back from the message at once, so it is freed on every way out, an
        // exception included.
        std::unique_ptr<Found> found(static_cast<Found*>(PVOIDFROMMP(mp1)));
        if (found) {
            added(*found);
        }
        return 1;
    }
    case WM_SYNCED: {
        std::unique_ptr<std::vector<SourceState>> states(
            static_cast<std::vector<SourceState>*>(PVOIDFROMMP(mp1)));
        if (states) {
            synced(*states);
        }
        return 1;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == TIMER_ID) {
            refresh();
        }
        return 1;
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_CONTACTS);
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
