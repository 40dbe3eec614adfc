/*
 * Puts a number on the block list or takes it off, through at most one dialog, which openDialog's
 * pointer tracks. openWritten turns typed text into a number and its E.164 form and passes both to
 * open, which refuses with a text or shows the dialog. The fields say what to block or unblock,
 * while number and e164 keep the call the dialog was opened for. After a change sayState matches
 * that call against the list again, so the status tells the list's real effect on it.
 */
#include "dialogs/BlockDlg.h"

#include "blocklist/BlockList.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/base/OMessage.h"
#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

using namespace ResourceIds;

namespace {

// Returns a reference, so that the constructor and destructor can set the pointer through it.
BlockDlg*& openDialog() {
    static BlockDlg* open = nullptr;
    return open;
}

// Asked for at each use and never kept, since the host may have no list yet; callers have to
// expect null.
BlockList* listOf(DialogHost* host) {
    return host ? host->blockList() : nullptr;
}

std::string described(const BlockList::Entry& entry) {
    return entry.note.empty() ? entry.text() : entry.text() + " (" + entry.note + ")";
}

} // namespace

std::string BlockDlg::open(DialogHost* mainWindow, const std::string& number,
                           const std::string& e164) {
    if (number.empty()) {
        return "A call without a number cannot be blocked.";
    }
    // The call line shows any other byte as '?' and a cut number with
    // "...": no entry would match the number the line delivers.
    if (!NumberPlan::isPlainNumber(number)) {
        return "This number came damaged and cannot be blocked.";
    }
    if (!listOf(mainWindow)) {
        return "The block list is not loaded yet.";
    }
    BlockDlg* dlg = openDialog();
    // An open dialog is reused and given the new number, which replaces what its fields held.
    if (!dlg) {
        dlg = new BlockDlg(mainWindow);
    }
    dlg->showNumber(number, e164);
    dlg->show();
    return "";
}

BlockDlg* BlockDlg::current() {
    return openDialog();
}

std::string BlockDlg::openWritten(DialogHost* mainWindow, const std::string& written) {
    if (written.empty()) {
        return "Type the number first.";
    }
    const std::optional<BlockList::Entry> entry = BlockList::parse(written);
    // Only a full number is taken here: "+4990*" is refused as a prefix, although the dialog's own
    // entry field accepts one.
    if (!entry || entry->kind != BlockList::Entry::EXACT) {
        return written + " is no number to block.";
    }
    // Stays empty without a phone book or a number plan; the dialog then works with the number
    // alone.
    std::string e164;
    if (Phonebook* book = mainWindow ? mainWindow->phonebook() : nullptr) {
        if (std::shared_ptr<const NumberPlan> plan = book->numberPlan()) {
            e164 = plan->writtenToE164(written);
        }
    }
    // Passes the parsed key, not the text as typed, because open accepts only a plain number.
    return open(mainWindow, entry->key, e164);
}

BlockDlg::BlockDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_BLOCK), mainWindow(mainWindow),
      entryField(BLOCK_ENTRY, *this, ES_MARGIN | ES_AUTOSCROLL, ENTRY_LIMIT),
      noteField(BLOCK_NOTE, *this, ES_MARGIN | ES_AUTOSCROLL, NOTE_LIMIT) {
    load();
    center(0);
    // The fields can attach only after load, when the dialog window exists.
    entryField.attach(hwnd);
    noteField.attach(hwnd);
    openDialog() = this;
}

BlockDlg::~BlockDlg() {
    if (openDialog() == this) {
        openDialog() = nullptr;
    }
}

void BlockDlg::showNumber(const std::string& callNumber, const std::string& callE164) {
    number = callNumber;
    e164 = callE164;
    BlockList* list = listOf(mainWindow);
    const std::optional<BlockList::Entry> now = list ? list->match(number, e164) : std::nullopt;
    // The entry that matches now comes first, then the E.164 form, then the number as delivered.
    // For 0301234567 with +49301234567 and no match, the field shows +49301234567; if +4930*
    // blocks it, the field shows that prefix and its note.
    entryField.setText(now ? now->text().c_str() : (e164.empty() ? number : e164).c_str());
    noteField.setText(now ? now->note.c_str() : nullptr);
    sayState("");
}

void BlockDlg::sayState(const std::string& done) {
    BlockList* list = listOf(mainWindow);
    const std::optional<BlockList::Entry> now = list ? list->match(number, e164) : std::nullopt;
    std::string text = done.empty() ? "" : done + " ";
    if (now) {
        text += number + " is blocked by " + described(*now) + ".";
    } else {
        text += number + " is not blocked. A prefix ends in *, such as +4990*.";
    }
    say(text);
}

// Turns the list's return code into a status text. A malformed entry gets a hint on how to write
// one; other codes get the system's message and the list's file name. On success it says nothing,
// leaving that to the caller's sayState.
bool BlockDlg::changed(APIRET rc, const std::string& entry) {
    if (rc == NO_ERROR) {
        return true;
    }
    if (rc == ERROR_INVALID_PARAMETER) {
        say(entry + " is no number nor prefix: digits, a + first, a * last for a prefix.");
        return false;
    }
    // Stands as the reason when the message lookup throws or yields no text.
    std::string reason = "Return code " + std::to_string(rc) + ".";
    try {
        OMessage text(rc, systemMessageFile);
        if (const char* t = text.getText(); t && *t) {
            reason = t;
        }
    } catch (OException&) {
    }
    BlockList* list = listOf(mainWindow);
    say("The block list " + (list ? list->fileName() : std::string()) +
        " could not be changed: " + reason);
    return false;
}

void BlockDlg::block() {
    BlockList* list = listOf(mainWindow);
    if (!list) {
        return;
    }
    OString entry, note;
    static_cast<void>(entryField.getText(entry));
    static_cast<void>(noteField.getText(note));
    const std::string text = entry.safeText();
    // The entry goes to the list as typed and may be a prefix or another number altogether. In
    // that case the status can read "Blocked ..." and go on to say that the call's number is not
    // blocked.
    if (changed(list->block(text, note.safeText()), text)) {
        sayState("Blocked " + text + ".");
    }
}

void BlockDlg::unblock() {
    BlockList* list = listOf(mainWindow);
    if (!list) {
        return;
    }
    OString entry;
    static_cast<void>(entryField.getText(entry));
    const std::string text = entry.safeText();
    if (!changed(list->unblock(text), text)) {
        return;
    }
    // Another entry may block the number still: the fields show it next.
    if (const std::optional<BlockList::Entry> now = list->match(number, e164)) {
        entryField.setText(now->text().c_str());
        noteField.setText(now->note.c_str());
    } else {
        // The entry field keeps the text just removed, so Block can put it back; only the note is
        // cleared.
        noteField.setText(nullptr);
    }
    sayState(text + " is off the list.");
}

void BlockDlg::say(const std::string& text) {
    WinSetDlgItemText(hwnd, BLOCK_STATUS, text.c_str());
}

MRESULT BlockDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        return 1;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BLOCK_BLOCK:
            block();
            return 1;
        case BLOCK_UNBLOCK:
            unblock();
            return 1;
        case BLOCK_HELP:
            showHelpPanel(mainWindow, PANEL_BLOCK);
            return 1;
        // Closing has nothing to save or undo, since block and unblock have already changed the
        // list.
        case BLOCK_CLOSE:
        case BTN_CANCEL:
            hide();
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_BLOCK);
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
