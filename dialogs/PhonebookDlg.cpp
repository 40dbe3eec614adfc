#include "dialogs/PhonebookDlg.h"

#include "dialogs/BlockDlg.h"
#include "dialogs/ContactsDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

#include <memory>
#include <string>
#include <string_view>

using namespace ResourceIds;

namespace {

// The dialog now open, or null. It is handed out by reference so that the constructor and
// destructor can set it.
PhonebookDlg*& openDialog() {
    static PhonebookDlg* open = nullptr;
    return open;
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is folded for ASCII letters only: other bytes of a UTF-8 text are
// compared as they are, so a search never matches half a character.
bool containsFolded(std::string_view text, std::string_view search) {
    if (search.size() > text.size())
        return false;
    // Tries each start where the search still fits: "mit" in "Schmitt" is tried from 0 to 4 at
    // most and found at 3.
    for (size_t at = 0; at + search.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < search.size() && folded(text[at + i]) == folded(search[i]))
            ++i;
        if (i == search.size())
            return true;
    }
    return false;
}

} // namespace

PhonebookDlg* PhonebookDlg::open(DialogHost* mainWindow) {
    // A second request brings the open dialog up to date instead of making another. The caller
    // does not own the result, which deletes itself on WM_CLOSE.
    if (PhonebookDlg* dlg = openDialog()) {
        dlg->refresh();
        dlg->show();
        return dlg;
    }
    return new PhonebookDlg(mainWindow);
}

PhonebookDlg::PhonebookDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_PHONEBOOK), mainWindow(mainWindow),
      searchField(BOOK_SEARCH, *this, ES_MARGIN | ES_AUTOSCROLL, SEARCH_LIMIT),
      numberField(BOOK_NUMBER, *this, ES_MARGIN | ES_AUTOSCROLL, NUMBER_LIMIT),
      descriptionField(BOOK_DESCRIPTION, *this, ES_MARGIN | ES_AUTOSCROLL, DESCRIPTION_LIMIT),
      entryList(BOOK_LIST, *this, 0, FALSE), watch(HWND(0), TIMER_ID, WATCH_MS) {
    load();
    center(0);
    searchField.attach(hwnd);
    numberField.attach(hwnd);
    descriptionField.attach(hwnd);
    entryList.attach(hwnd);
    entryList.setFont("8.Helv");
    // Nothing to undo yet.
    WinEnableWindow(WinWindowFromID(hwnd, BOOK_UNDO), FALSE);
    refresh();
    watch.setWindow(hwnd);
    watch.start();
    openDialog() = this;
    show();
}

PhonebookDlg::~PhonebookDlg() {
    if (openDialog() == this)
        openDialog() = nullptr;
}

OString PhonebookDlg::lineOf(const PhoneEntry& entry) {
    OString line(entry.number.safeText());
    line.append("  ");
    line.append(entry.description.safeText());
    return line;
}

BOOL PhonebookDlg::matches(const PhoneEntry& entry, const char* search) {
    const std::string_view wanted(search ? search : "");
    return wanted.empty() || containsFolded(entry.number.safeText(), wanted) ||
           containsFolded(entry.description.safeText(), wanted);
}

BOOL PhonebookDlg::matches(const Listed& contact, const char* search) {
    const std::string_view wanted(search ? search : "");
    return wanted.empty() || containsFolded(contact.number, wanted) ||
           containsFolded(contact.name, wanted) || containsFolded(contact.source, wanted);
}

OString PhonebookDlg::lineOf(const Listed& contact) {
    const std::string line = contact.number + "  " + contact.name + "  [" + contact.source + "]";
    return OString(line.c_str());
}

std::string PhonebookDlg::contactsMark() {
    Contacts* contacts = mainWindow ? mainWindow->contacts() : nullptr;
    if (!contacts)
        return {};
    std::string mark;
    for (const SourceState& s : contacts->states())
        mark += std::to_string(s.id) + ":" + s.label + ":" + std::to_string(s.since) + ":" +
                std::to_string(s.contacts) + ":" + std::to_string(int(s.kind)) + ";";
    return mark;
}

void PhonebookDlg::refresh(const OString* number, const OString* description) {
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    OString search;
    static_cast<void>(searchField.getText(search));
    if (number) {
        chosenNumber = *number;
        chosenDescription = description ? *description : OString("");
    }
    const bool keep = number || entryList.selection(LIT_FIRST) >= 0;

    refreshing = true;
    entryList.deleteAll();
    shown.clear();
    LONG select = LIT_NONE;
    shownBook = book;
    if (book) {
        auto held = book->guard();
        shownChanges = book->changes();
        for (OListNode* node = book->firstNode(); node; node = node->next) {
            auto* entry = static_cast<PhoneEntry*>(node->element);
            if (!matches(*entry, search.getText()))
                continue;
            if (keep && select == LIT_NONE &&
                std::string_view(entry->number.safeText()) == chosenNumber.safeText() &&
                std::string_view(entry->description.safeText()) == chosenDescription.safeText())
                select = static_cast<LONG>(shown.size());
            shown.push_back(entry);
            entryList.insertItem(lineOf(*entry).getText(), LIT_END);
        }
    }
    // The address books' contacts, after the file's entries: a row beyond
    // the entries is a contact.
    shownContacts.clear();
    shownContactsMark = contactsMark();
    if (Contacts* contacts = mainWindow ? mainWindow->contacts() : nullptr) {
        size_t more = 0;
        for (Listed& contact : contacts->listed()) {
            if (!matches(contact, search.getText()))
                continue;
            if (shownContacts.size() >= CONTACT_ROWS) {
                ++more;
                continue;
            }
            entryList.insertItem(lineOf(contact).getText(), LIT_END);
            shownContacts.push_back(std::move(contact));
        }
        if (more)
            entryList.insertItem(
                ("... " + std::to_string(more) + " more contacts: search to narrow the list")
                    .c_str(),
                LIT_END);
    }
    if (select != LIT_NONE)
        entryList.selectItem(select);
    refreshing = false;
    if (!book)
        say("The phone book is not loaded yet.");
}

void PhonebookDlg::takeSelection() {
    if (refreshing)
        return;
    const LONG row = entryList.selection(LIT_FIRST);
    if (row < 0)
        return;
    if (static_cast<size_t>(row) >= shown.size()) {
        // A contact of an address book: its texts, for Add to name the
        // caller in the file.
        const size_t at = size_t(row) - shown.size();
        if (at < shownContacts.size()) {
            numberField.setText(shownContacts[at].number.c_str());
            descriptionField.setText(shownContacts[at].name.c_str());
            const std::string note = "From " + shownContacts[at].source +
                                     ", read-only here: Add names the caller in the phone book.";
            say(note.c_str());
        }
        return;
    }
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    if (!book || book != shownBook || book->changes() != shownChanges)
        return;
    chosenNumber = shown[size_t(row)]->number;
    chosenDescription = shown[size_t(row)]->description;
    numberField.setText(chosenNumber.getText());
    descriptionField.setText(chosenDescription.getText());
    say("");
}

PhoneEntry* PhonebookDlg::chosen() {
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    const LONG row = entryList.selection(LIT_FIRST);
    if (!book) {
        say("The phone book is not loaded yet.");
        return nullptr;
    }
    if (book != shownBook || book->changes() != shownChanges) {
        refresh();
        say("The phone book changed meanwhile: choose the entry again.");
        return nullptr;
    }
    if (row >= 0 && static_cast<size_t>(row) >= shown.size() &&
        size_t(row) - shown.size() < shownContacts.size()) {
        const std::string note = "That contact comes from " +
                                 shownContacts[size_t(row) - shown.size()].source +
                                 ": change it there.";
        say(note.c_str());
        return nullptr;
    }
    if (row < 0 || static_cast<size_t>(row) >= shown.size()) {
        say("Choose an entry in the list first.");
        return nullptr;
    }
    return shown[size_t(row)];
}

// Reads and checks both edit fields; after FALSE the status line already says why, and the caller
// just returns.
BOOL PhonebookDlg::fields(OString& number, OString& description) {
    if (!numberField.getText(number)) {
        say("Type the number first.");
        return FALSE;
    }
    static_cast<void>(descriptionField.getText(description));
    if (!Phonebook::fits(number.getText(), description.getText())) {
        say("Not saved: a number may not hold ';', and no text a line break.");
        return FALSE;
    }
    return TRUE;
}

BOOL PhonebookDlg::numberFree(Phonebook& book, const char* number, const PhoneEntry* except) {
    // A number written otherwise ("030 1234567" beside "+49 30 1234567") is
    // the same caller: the second entry would never name it.
    std::string e164;
    if (std::shared_ptr<const NumberPlan> plan = book.numberPlan())
        e164 = plan->writtenToE164(number ? number : "");
    const std::string known = IdentifyDlg::namedAlready(book, number, e164.c_str(), except);
    if (known.empty())
        return TRUE;
    say(known.c_str());
    return FALSE;
}

void PhonebookDlg::addEntry() {
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    if (!book) {
        say("The phone book is not loaded yet.");
        return;
    }
    OString number, description;
    // fields() runs first, as numberFree() needs its number; no entry is exempt, because this one
    // is new.
    if (!fields(number, description) || !numberFree(*book, number.getText(), nullptr))
        return;
    if (!book->add(number.getText(), description.getText()))
        return;
    OString done("Added ");
    done.append(number.getText());
    done.append(".");
    // Passing the texts makes refresh() select the new line, provided it matches the search.
    saveAndSay(*book, done, &number, &description);
}

void PhonebookDlg::changeEntry() {
    PhoneEntry* entry = chosen();
    if (!entry)
        return;
    OString number, description;
    // With the entry itself exempt, a description can be changed while the number stays.
    if (!fields(number, description) || !numberFree(*shownBook, number.getText(), entry))
        return;
    if (!shownBook->replace(entry, number.getText(), description.getText()))
        return;
    OString done("Changed ");
    done.append(number.getText());
    done.append(".");
    saveAndSay(*shownBook, done, &number, &description);
}

void PhonebookDlg::deleteEntry() {
    PhoneEntry* entry = chosen();
    if (!entry)
        return;
    OString done("Deleted ");
    done.append(entry->number.safeText());
    done.append(".");
    Phonebook& book = *shownBook;
    // Copied before the entry goes: Undo puts these texts back.
    const OString number(entry->number.safeText());
    const OString description(entry->description.safeText());
    if (!book.erase(entry))
        return;
    deleted = {number, description};
    WinEnableWindow(WinWindowFromID(hwnd, BOOK_UNDO), TRUE);
    numberField.setText(nullptr);
    descriptionField.setText(nullptr);
    entryList.selectItem(LIT_NONE);
    saveAndSay(book, done, nullptr, nullptr);
}

void PhonebookDlg::undoDelete() {
    Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
    if (!deleted)
        return;
    if (!book) {
        say("The phone book is not loaded yet.");
        return;
    }
    const OString number = deleted->first;
    const OString description = deleted->second;
    // Named again meanwhile (the identification dialog, an import): the
    // entry then stays deleted, and the Undo with it.
    if (!numberFree(*book, number.getText(), nullptr))
        return;
    deleted.reset();
    WinEnableWindow(WinWindowFromID(hwnd, BOOK_UNDO), FALSE);
    // At the end of the book, as an entry added anew: what was saved
    // meanwhile by others stays as it is.
    if (!book->add(number.getText(), description.getText()))
        return;
    numberField.setText(number.getText());
    descriptionField.setText(description.getText());
    OString done("Put back ");
    done.append(number.getText());
    done.append(".");
    saveAndSay(*book, done, &number, &description);
}

void PhonebookDlg::saveAndSay(Phonebook& book, const OString& done, const OString* number,
                              const OString* description) {
    // Without the book's lock: the monitor's lookups never wait for the
    // disk. The user hears of each failure once, as from the
    // identification dialog.
    const APIRET before = book.saveError();
    const BOOL saved = book.save();
    if (!saved && book.saveError() != before && mainWindow)
        mainWindow->phonebookNotSaved();
    refresh(number, description);
    std::string text(done.safeText());
    if (!saved)
        text += " The file could not be written: the change waits in memory for the next save.";
    say(text.c_str());
}

void PhonebookDlg::say(const char* text) {
    WinSetDlgItemText(hwnd, BOOK_STATUS, text);
}

void PhonebookDlg::close() {
    hide();
    // WM_CLOSE deletes the object before this returns, so callers must not touch a member
    // afterwards.
    WinSendMsg(hwnd, WM_CLOSE, 0, 0);
}

MRESULT PhonebookDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        return 1;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BOOK_ADD:
            addEntry();
            return 1;
        case BOOK_CHANGE:
            changeEntry();
            return 1;
        case BOOK_DELETE:
            deleteEntry();
            return 1;
        case BOOK_UNDO:
            undoDelete();
            return 1;
        case BOOK_BLOCK: {
            // The number in the field: the chosen entry's, or one typed.
            OString number;
            static_cast<void>(numberField.getText(number));
            if (const std::string why = BlockDlg::openWritten(mainWindow, number.safeText());
                !why.empty())
                say(why.c_str());
            return 1;
        }
        case BOOK_HELP:
            showHelpPanel(mainWindow, PANEL_PHONEBOOK);
            return 1;
        case BOOK_CONTACTS:
            ContactsDlg::open(mainWindow);
            return 1;
        case BOOK_CLOSE:
        case BTN_CANCEL:
            close();
            return 1;
        default:
            return 1;
        }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == BOOK_SEARCH && SHORT2FROMMP(mp1) == EN_CHANGE)
            refresh();
        else if (SHORT1FROMMP(mp1) == BOOK_LIST &&
                 (SHORT2FROMMP(mp1) == LN_SELECT || SHORT2FROMMP(mp1) == LN_ENTER))
            takeSelection();
        return 1;
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == TIMER_ID) {
            Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr;
            if (book != shownBook || (book && book->changes() != shownChanges) ||
                contactsMark() != shownContactsMark)
                refresh();
        }
        return 1;
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_PHONEBOOK);
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
