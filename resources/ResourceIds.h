#pragma once
// The ids of the program's own resources and of the items in its dialog
// templates. The templates (ProgramResources.cpp) and the dialog classes
// (dialogs/) both use these names, so an item cannot drift away from the code
// that reads it.

#include "platform/dos/OsTypes.h"

namespace ResourceIds {

// The program's only icon, shown in the About dialog.
constexpr ULONG ICON_PROGRAM = 1;

// The pop-up menu of the main window and its commands.
constexpr ULONG MENU_POPUP = 1000;
constexpr ULONG MENU_HELP = 1001;
constexpr ULONG CMD_GENERAL_HELP = 1002;
constexpr ULONG CMD_USING_HELP = 1003;
constexpr ULONG CMD_HELP_CONTENTS = 1004;
constexpr ULONG CMD_ABOUT = 1005;
constexpr ULONG CMD_CLOSE = 1006;
constexpr ULONG CMD_OPTIONS = 1007;
constexpr ULONG CMD_LOGFILE = 1008;
constexpr ULONG CMD_LAST_CALLS = 1009;
constexpr ULONG CMD_PHONEBOOK = 1030;

// Help tables and panels. The main window's frame has the id 1.
constexpr ULONG HELPTABLE_MAIN = 11000;
constexpr ULONG HELPSUBTABLE_MAIN = 11001;
constexpr ULONG MAIN_WINDOW_ID = 1;
constexpr ULONG PANEL_GENERAL = 10000;
constexpr ULONG PANEL_OPTIONS = 10001;
constexpr ULONG PANEL_LOG = 10002;
constexpr ULONG PANEL_LAST_CALLS = 10003;
constexpr ULONG PANEL_IDENTIFY = 10006;
constexpr ULONG PANEL_PHONEBOOK = 10020;

// Standard push buttons: Enter and Escape give these commands.
constexpr ULONG BTN_OK = 1;
constexpr ULONG BTN_CANCEL = 2;

// "Add Identification to Phonebook".
constexpr ULONG DLG_IDENTIFY = 100;
constexpr ULONG IDENTIFY_NUMBER = 101;
constexpr ULONG IDENTIFY_DESCRIPTION = 102;
constexpr ULONG IDENTIFY_NUMBER_LABEL = 103;
constexpr ULONG IDENTIFY_DESCRIPTION_LABEL = 104;
constexpr ULONG IDENTIFY_HELP = 105;

// "Options". MSN/EAZ i has the alias field CFG_ALIAS_0 + i and the check box
// CFG_ACTIVE_0 + i.
constexpr ULONG DLG_OPTIONS = 200;
constexpr ULONG CFG_ALIAS_0 = 201;
constexpr ULONG CFG_ACTIVE_0 = 211;
constexpr ULONG CFG_PHONEBOOK = 221;
constexpr ULONG CFG_LOGFILE = 222;
constexpr ULONG CFG_MSN_GROUP = 223;
constexpr ULONG CFG_FILES_GROUP = 224;
constexpr ULONG CFG_PHONEBOOK_LABEL = 225;
constexpr ULONG CFG_LOGFILE_LABEL = 226;
constexpr ULONG CFG_HELP = 227;

// "Logged actions and calls".
constexpr ULONG DLG_LOG = 300;
constexpr ULONG LOG_VIEW = 301;
constexpr ULONG LOG_CLEAR = 302;
constexpr ULONG LOG_HELP = 303;
constexpr ULONG LOG_CLOSE = 304;

// "Last calls".
constexpr ULONG DLG_LAST_CALLS = 400;
constexpr ULONG LAST_LIST = 401;
constexpr ULONG LAST_CLEAR = 402;
constexpr ULONG LAST_HIDE = 403;
constexpr ULONG LAST_HELP = 404;
constexpr ULONG LAST_DETAILS = 405;
constexpr ULONG LAST_NAME_CALLER = 406;
constexpr ULONG LAST_COPY_NUMBER = 407;

// "Phone book".
constexpr ULONG DLG_PHONEBOOK = 800;
constexpr ULONG BOOK_SEARCH_LABEL = 801;
constexpr ULONG BOOK_SEARCH = 802;
constexpr ULONG BOOK_LIST = 803;
constexpr ULONG BOOK_NUMBER_LABEL = 804;
constexpr ULONG BOOK_NUMBER = 805;
constexpr ULONG BOOK_DESCRIPTION_LABEL = 806;
constexpr ULONG BOOK_DESCRIPTION = 807;
constexpr ULONG BOOK_STATUS = 808;
constexpr ULONG BOOK_ADD = 809;
constexpr ULONG BOOK_CHANGE = 810;
constexpr ULONG BOOK_DELETE = 811;
// Kept for the import of contacts (vCard, CSV): its button goes in the gap
// left for it between Delete and Close.
constexpr ULONG BOOK_IMPORT = 812;
constexpr ULONG BOOK_CLOSE = 813;
constexpr ULONG BOOK_HELP = 814;

// "About".
constexpr ULONG DLG_ABOUT = 500;
constexpr ULONG ABOUT_OK = 501;
constexpr ULONG ABOUT_LINE_0 = 505;
constexpr ULONG ABOUT_TITLE = 506;
constexpr ULONG ABOUT_LINE_1 = 507;
constexpr ULONG ABOUT_LINE_6 = 512;
constexpr ULONG ABOUT_FRAME = 513;

} // namespace ResourceIds
