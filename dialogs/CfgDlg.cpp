#include "dialogs/CfgDlg.h"

#include "dialogs/NumbersDlg.h"
#include "capi/OCapi11.h"
#include "dialogs/AlertSettings.h"
#include "lib/base/OString.h"
#include "lib/pm/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace ResourceIds;

namespace {

constexpr const char* SETUP = "SETUP";
constexpr const char* FILES = "FILES";
constexpr const char* ALIASES_KEY = "EAZIDs";
constexpr const char* FLAGS_KEY = "fEAZ";
constexpr const char* PHONEBOOK_KEY = "PHONEBOOK";
constexpr const char* LOGFILE_KEY = "LOGFILE";

// What the start-up gives the binding when the settings hold nothing.
constexpr ULONG DEFAULT_FLAG = 0x01010101;

constexpr ULONG ALIAS_SIZE = OCapi11::ALIAS_SIZE;
constexpr ULONG COUNT = OCapi11::ALIAS_COUNT;

using AliasTable = char[COUNT][ALIAS_SIZE];

} // namespace

CfgDlg::CfgDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_OPTIONS), mainWindow(mainWindow),
      logFileField(CFG_LOGFILE, *this, ES_MARGIN | ES_AUTOSCROLL, FILE_NAME_ROOM),
      phonebookField(CFG_PHONEBOOK, *this, ES_MARGIN | ES_AUTOSCROLL, FILE_NAME_ROOM) {
    load();
    center(0);
    logFileField.attach(hwnd);
    phonebookField.attach(hwnd);
    showTable();
    showFileName(phonebookField, PHONEBOOK_KEY, DEFAULT_PHONEBOOK);
    showFileName(logFileField, LOGFILE_KEY, DEFAULT_LOGFILE);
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
        // Read over the defaults, as the start-up reads into the binding.
        for (ULONG i = 0; i < COUNT; ++i) {
            std::memset(aliases[i], 0, ALIAS_SIZE);
            std::snprintf(aliases[i], ALIAS_SIZE, "EAZ/MSN %u", static_cast<unsigned>(i));
            flags[i] = DEFAULT_FLAG;
        }
        // A record of another size is damaged: it counts as missing, as at
        // the start.
        if (OProfile* settings = mainWindow ? mainWindow->profile() : nullptr) {
            AliasTable storedAliases;
            ULONG size = sizeof(storedAliases);
            if (settings->queryData(SETUP, ALIASES_KEY, storedAliases, &size) &&
                size == sizeof(storedAliases))
                std::memcpy(aliases, storedAliases, sizeof(aliases));
            ULONG storedFlags[COUNT];
            size = sizeof(storedFlags);
            if (settings->queryData(SETUP, FLAGS_KEY, storedFlags, &size) &&
                size == sizeof(storedFlags))
                std::memcpy(flags, storedFlags, sizeof(flags));
        }
    }
    for (ULONG i = 0; i < COUNT; ++i) {
        // A stored slot need not end inside its 21 bytes.
        char alias[ALIAS_SIZE];
        OCapi11::aliasText(aliases[i], alias);
        WinSendDlgItemMsg(hwnd, CFG_ALIAS_0 + i, EM_SETTEXTLIMIT, MPFROMSHORT(ALIAS_LIMIT), 0);
        WinSetDlgItemText(hwnd, CFG_ALIAS_0 + i, alias);
        // Only the low word counts, as the listen request reads it.
        const USHORT active = (flags[i] & 0xFFFF) != 0 ? 1 : 0;
        WinSendDlgItemMsg(hwnd, CFG_ACTIVE_0 + i, BM_SETCHECK, MPFROMSHORT(active), 0);
    }
}

void CfgDlg::showFileName(OEntryField& field, const char* key, const char* fallback) {
    OString name;
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    const bool stored = settings && settings->queryText(FILES, key, name) && name.length() > 0;
    // Bytes, not characters: the limit is never below the name's length.
    field.setTextLimit(stored ? std::clamp(name.length(), FILE_NAME_LIMIT, FILE_NAME_ROOM)
                              : FILE_NAME_LIMIT);
    field.setText(stored ? name.getText() : fallback);
    // Filling the field is no edit of the user's.
    field.hasChanged();
}

void CfgDlg::storeFileName(OEntryField& field, const char* key) {
    OProfile* settings = mainWindow ? mainWindow->profile() : nullptr;
    if (!settings)
        return;
    OString name;
    if (!field.hasChanged() && settings->queryText(FILES, key, name) && name.length() > 0)
        return;
    if (field.getText(name))
        settings->writeData(FILES, key, name.getText(), name.length() + 1);
    else
        // An empty field brings back the default name at the next start.
        settings->deleteKey(FILES, key);
}

void CfgDlg::apply() {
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
        settings->writeData(SETUP, ALIASES_KEY, aliases, sizeof(aliases));
        settings->writeData(SETUP, FLAGS_KEY, flags, sizeof(flags));
    }
    storeFileName(phonebookField, PHONEBOOK_KEY);
    storeFileName(logFileField, LOGFILE_KEY);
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
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_OPTIONS);
        return 1;
    case WM_INITDLG:
        return 1;
    case WM_CLOSE:
        ODialog::handleMessage(msg, mp1, mp2);
        delete this;
        return 1;
    default:
        return ODialog::handleMessage(msg, mp1, mp2);
    }
}
