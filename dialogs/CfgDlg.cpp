/*
 * Fills the dialog's controls when it is built and, on OK, carries them back through apply() to
 * the CAPI binding and the settings. The binding's table is shown when there is one, the settings
 * otherwise, so showTable() and apply() ask the host afresh and cope with null. The file name
 * fields take a separate path: showFileName() clears their edit mark after filling them, and
 * storeFileName() reads that mark to decide whether anything has to be written.
 */
#include "dialogs/CfgDlg.h"

#include "capi/OCapi11.h"
#include "dialogs/AlertsDlg.h"
#include "dialogs/NumbersDlg.h"
#include "lib/base/OString.h"
#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/AlertSettings.h"
#include "settings/SlotSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace ResourceIds;

namespace {

constexpr ULONG ALIAS_SIZE = OCapi11::ALIAS_SIZE;
constexpr ULONG COUNT = OCapi11::ALIAS_COUNT;
// showTable() and apply() copy whole tables between their own arrays and SlotSettings with memcpy,
// sized by the local array. A difference in either dimension would run past the end of one side.
static_assert(ALIAS_SIZE == SlotSettings::ALIAS_SIZE && COUNT == SlotSettings::COUNT);

using AliasTable = char[COUNT][ALIAS_SIZE];

// The settings, or none: reads then find nothing.
OProfile& settingsOf(DialogHost* host) {
    // Static, so that the reference handed back outlives the call.
    static OProfile none;
    OProfile* settings = host ? host->profile() : nullptr;
    return settings ? *settings : none;
}

} // namespace

CfgDlg::CfgDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_OPTIONS), mainWindow(mainWindow),
      logFileField(CFG_LOGFILE, *this, ES_MARGIN | ES_AUTOSCROLL, FILE_NAME_ROOM),
      phonebookField(CFG_PHONEBOOK, *this, ES_MARGIN | ES_AUTOSCROLL, FILE_NAME_ROOM) {
    // Everything below reaches the controls through hwnd, so loading comes first. show() comes
    // last, so the dialog appears already filled.
    load();
    center(0);
    logFileField.attach(hwnd);
    phonebookField.attach(hwnd);
    showTable();
    showFileName(phonebookField, FileSettings::PHONEBOOK);
    showFileName(logFileField, FileSettings::LOG);
    WinSendDlgItemMsg(
        hwnd, CFG_NOTIFICATIONS, BM_SETCHECK,
        MPFROMSHORT(AlertSettings::notificationsWanted(mainWindow ? mainWindow->profile() : nullptr)
                        ? 1
                        : 0),
        0);
    show();
}

CfgDlg::~CfgDlg() = default;

void CfgDlg::showTable() {
    AliasTable aliases;
    ULONG flags[COUNT];
    if (OCapi11* capi = mainWindow ? mainWindow->capi() : nullptr) {
        capi->copyAliases(aliases);
        capi->copyActivationFlags(flags);
    } else {
        // What the start-up would give the binding.
        const SlotSettings slots = SlotSettings::read(settingsOf(mainWindow));
        std::memcpy(aliases, slots.aliases, sizeof(aliases));
        std::memcpy(flags, slots.flags, sizeof(flags));
    }
    // Slot i's controls are addressed as CFG_ALIAS_0 + i and CFG_ACTIVE_0 + i, so each group of
    // resource ids has to run without gaps.
    for (ULONG i = 0; i < COUNT; ++i) {
        // A stored slot need not end inside its 21 bytes.
        char alias[ALIAS_SIZE];
        OCapi11::aliasText(aliases[i], alias);
        // Twenty characters leave the last of the 21 bytes for the terminating zero when apply()
        // reads the field back.
        WinSendDlgItemMsg(hwnd, CFG_ALIAS_0 + i, EM_SETTEXTLIMIT, MPFROMSHORT(ALIAS_LIMIT), 0);
        WinSetDlgItemText(hwnd, CFG_ALIAS_0 + i, alias);
        // Only the low word counts, as the listen request reads it.
        const USHORT active = (flags[i] & 0xFFFF) != 0 ? 1 : 0;
        // A flag of 0x10000 has a zero low word and shows unchecked; 0x10001 shows checked.
        WinSendDlgItemMsg(hwnd, CFG_ACTIVE_0 + i, BM_SETCHECK, MPFROMSHORT(active), 0);
    }
}

// The limit follows the stored name: one of 40 bytes gets 259, one of 300 bytes gets 300. The
// closing hasChanged() is called only for its side effect of resetting the edit mark.
void CfgDlg::showFileName(OEntryField& field, FileSettings::Name which) {
    const FileSettings files = FileSettings::read(settingsOf(mainWindow));
    const std::string& name = files.stored(which);
    const bool stored = !name.empty();
    // Bytes, not characters: the limit is never below the name's length.
    field.setTextLimit(
        stored ? std::clamp(static_cast<ULONG>(name.size()), FILE_NAME_LIMIT, FILE_NAME_ROOM)
               : FILE_NAME_LIMIT);
    field.setText(files.nameOf(which).c_str());
    // Filling the field is no edit of the user's.
    field.hasChanged();
}

void CfgDlg::storeFileName(OEntryField& field, FileSettings::Name which) {
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    if (!settings)
        return;
    // Untouched with a name already stored: nothing to write. Untouched with none stored goes on,
    // so the name on display becomes a stored one.
    if (!field.hasChanged() && !FileSettings::read(*settings).stored(which).empty())
        return;
    OString name;
    // An empty field brings back the default name at the next start.
    FileSettings::store(*settings, which,
                        field.getText(name) && name.getText() ? name.getText() : "");
}

void CfgDlg::apply() {
    // Zeroed, so the bytes behind a short alias are stored as zeros instead of whatever the stack
    // held.
    AliasTable aliases = {};
    ULONG flags[COUNT];
    for (ULONG i = 0; i < COUNT; ++i) {
        WinQueryDlgItemText(hwnd, CFG_ALIAS_0 + i, ALIAS_SIZE, aliases[i]);
        flags[i] =
            LONGFROMMR(WinSendDlgItemMsg(hwnd, CFG_ACTIVE_0 + i, BM_QUERYCHECK, 0, 0)) != 0 ? 1 : 0;
    }
    // The binding is asked for now: it may have appeared since the dialog
    // opened. Its table changes under its own lock, so a call line being
    // built meanwhile sees either the old aliases or the new ones.
    if (OCapi11* capi = mainWindow ? mainWindow->capi() : nullptr) {
        capi->setAliases(aliases);
        capi->setActivationFlags(flags);
    }
    if (OProfile* settings = mainWindow ? mainWindow->profile() : nullptr) {
        SlotSettings slots;
        std::memcpy(slots.aliases, aliases, sizeof(aliases));
        std::memcpy(slots.flags, flags, sizeof(flags));
        slots.write(*settings);
    }
    storeFileName(phonebookField, FileSettings::PHONEBOOK);
    storeFileName(logFileField, FileSettings::LOG);
    AlertSettings::storeNotificationsWanted(
        mainWindow ? mainWindow->profile() : nullptr,
        LONGFROMMR(WinSendDlgItemMsg(hwnd, CFG_NOTIFICATIONS, BM_QUERYCHECK, 0, 0)) != 0);
}

void CfgDlg::close() {
    hide();
    WinSendMsg(hwnd, WM_CLOSE, 0, 0);
}

MRESULT CfgDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BTN_OK:
            hide();
            apply();
            // Last, because the object is deleted by the time this returns: no member may be used
            // after it.
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        case BTN_CANCEL:
            close();
            return 1;
        case CFG_HELP:
            showHelpPanel(mainWindow, PANEL_OPTIONS);
            return 1;
        case CFG_NUMBERS:
            new NumbersDlg(mainWindow);
            return 1;
        case CFG_ALERTS:
            new AlertsDlg(mainWindow);
            return 1;
        default:
            // Unknown commands stop here. The default dialog procedure of Presentation Manager
            // would dismiss the dialog on a WM_COMMAND.
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_OPTIONS);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
