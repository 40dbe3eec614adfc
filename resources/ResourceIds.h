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
constexpr ULONG CMD_LINE = 1010;
constexpr ULONG CMD_CALL_HISTORY = 1020;
constexpr ULONG CMD_NETWORK = 1060;
// Hides the window into the tray and shows it again; checked while hidden.
constexpr ULONG CMD_HIDE_WINDOW = 1030;
// The main window's timer that keeps the tray's tooltip with the status line.
constexpr ULONG TIMER_TRAY = 1031;
constexpr ULONG CMD_PHONEBOOK = 1011;

// Help tables and panels. The main window's frame has the id 1.
constexpr ULONG HELPTABLE_MAIN = 11000;
constexpr ULONG HELPSUBTABLE_MAIN = 11001;
constexpr ULONG MAIN_WINDOW_ID = 1;
constexpr ULONG PANEL_GENERAL = 10000;
constexpr ULONG PANEL_OPTIONS = 10001;
constexpr ULONG PANEL_LOG = 10002;
constexpr ULONG PANEL_LAST_CALLS = 10003;
constexpr ULONG PANEL_IDENTIFY = 10006;
constexpr ULONG PANEL_CALL_HISTORY = 10021;
constexpr ULONG PANEL_LINE = 10022;
constexpr ULONG PANEL_NUMBERS = 10023;
constexpr ULONG PANEL_PHONEBOOK = 10024;
constexpr ULONG PANEL_BLOCK = 10025;
constexpr ULONG PANEL_NETWORK = 10060;
constexpr ULONG PANEL_CONTACTS = 10070;
constexpr ULONG PANEL_ALERTS = 10080;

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
constexpr ULONG CFG_NOTIFICATIONS = 240;
constexpr ULONG CFG_NUMBERS = 228;
constexpr ULONG CFG_ALERTS = 229;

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
constexpr ULONG LAST_BLOCK = 408;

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
constexpr ULONG BOOK_UNDO = 815;
constexpr ULONG BOOK_BLOCK = 816;
// Opens the Contacts dialog.
constexpr ULONG BOOK_CONTACTS = 817;

// "Contacts": the address books read where they live.
constexpr ULONG DLG_CONTACTS = 2800;
constexpr ULONG CON_LIST_LABEL = 2801;
constexpr ULONG CON_LIST = 2802;
constexpr ULONG CON_STATUS = 2803;
constexpr ULONG CON_ADD_GROUP = 2804;
constexpr ULONG CON_LOCATION_LABEL = 2805;
constexpr ULONG CON_LOCATION = 2806;
constexpr ULONG CON_USER_LABEL = 2807;
constexpr ULONG CON_USER = 2808;
constexpr ULONG CON_PASSWORD_LABEL = 2809;
constexpr ULONG CON_PASSWORD = 2810;
constexpr ULONG CON_LABEL_LABEL = 2811;
constexpr ULONG CON_LABEL = 2812;
constexpr ULONG CON_CA_LABEL = 2813;
constexpr ULONG CON_CA = 2814;
constexpr ULONG CON_ADD = 2815;
constexpr ULONG CON_REMOVE = 2816;
constexpr ULONG CON_SYNC = 2817;
constexpr ULONG CON_CLOSE = 2818;
constexpr ULONG CON_HELP = 2819;

// "Call history".
constexpr ULONG DLG_CALL_HISTORY = 2000;
constexpr ULONG HIST_LIST = 2001;
constexpr ULONG HIST_SEARCH_LABEL = 2002;
constexpr ULONG HIST_SEARCH = 2003;
constexpr ULONG HIST_UNKNOWN = 2004;
constexpr ULONG HIST_ANONYMOUS = 2005;
constexpr ULONG HIST_SLOT_LABEL = 2006;
constexpr ULONG HIST_SLOT = 2007;
constexpr ULONG HIST_SINCE_LABEL = 2008;
constexpr ULONG HIST_SINCE = 2009;
constexpr ULONG HIST_UNTIL_LABEL = 2010;
constexpr ULONG HIST_UNTIL = 2011;
constexpr ULONG HIST_SHOW = 2012;
constexpr ULONG HIST_NEWER = 2013;
constexpr ULONG HIST_OLDER = 2014;
constexpr ULONG HIST_PLACE = 2015;
constexpr ULONG HIST_NAME = 2016;
constexpr ULONG HIST_EXPORT = 2019;
constexpr ULONG HIST_COUNTS = 2020;
constexpr ULONG HIST_COUNT = 2021;
constexpr ULONG HIST_HELP = 2022;
constexpr ULONG HIST_CLOSE = 2023;
constexpr ULONG HIST_HEADING = 2024;
constexpr ULONG HIST_COPY = 2025;
constexpr ULONG HIST_BLOCK = 2026;

// "Block a number": an entry of the block list and its note.
constexpr ULONG DLG_BLOCK = 2700;
constexpr ULONG BLOCK_ENTRY_LABEL = 2701;
constexpr ULONG BLOCK_ENTRY = 2702;
constexpr ULONG BLOCK_NOTE_LABEL = 2703;
constexpr ULONG BLOCK_NOTE = 2704;
constexpr ULONG BLOCK_STATUS = 2705;
constexpr ULONG BLOCK_BLOCK = 2706;
constexpr ULONG BLOCK_UNBLOCK = 2707;
constexpr ULONG BLOCK_CLOSE = 2708;
constexpr ULONG BLOCK_HELP = 2709;
constexpr ULONG HIST_MISSED = 2028;
constexpr ULONG HIST_BLOCKED = 2029;

// "Line". The user's number for EAZ/MSN slot i is LINE_MSN_0 + i.
constexpr ULONG DLG_LINE = 2100;
constexpr ULONG LINE_KIND = 2101;
constexpr ULONG LINE_HOST = 2102;
constexpr ULONG LINE_PORT = 2103;
constexpr ULONG LINE_TEST = 2104;
constexpr ULONG LINE_FOUND = 2105;
constexpr ULONG LINE_CONTROLLER = 2106;
constexpr ULONG LINE_MODULE = 2107;
constexpr ULONG LINE_HELP = 2108;
constexpr ULONG LINE_KIND_LABEL = 2109;
constexpr ULONG LINE_HOST_LABEL = 2110;
constexpr ULONG LINE_PORT_LABEL = 2111;
constexpr ULONG LINE_CONTROLLER_LABEL = 2112;
constexpr ULONG LINE_MODULE_LABEL = 2113;
constexpr ULONG LINE_MSN_GROUP = 2114;
constexpr ULONG LINE_SIP_USER = 2115;
constexpr ULONG LINE_SIP_PASSWORD = 2116;
constexpr ULONG LINE_SIP_USER_LABEL = 2117;
constexpr ULONG LINE_SIP_PASSWORD_LABEL = 2118;
constexpr ULONG LINE_MSN_0 = 2120;
constexpr ULONG LINE_MSN_LABEL_0 = 2130;
constexpr ULONG LINE_SIP_AUTH_USER_LABEL = 2140;
constexpr ULONG LINE_SIP_AUTH_USER = 2141;
constexpr ULONG LINE_SIP_DOMAIN_LABEL = 2142;
constexpr ULONG LINE_SIP_DOMAIN = 2143;
constexpr ULONG LINE_SIP_TRANSPORT_LABEL = 2144;
constexpr ULONG LINE_SIP_UDP = 2145;
constexpr ULONG LINE_SIP_TCP = 2146;
constexpr ULONG LINE_SIP_TLS = 2147;
constexpr ULONG LINE_SIP_LOCAL_PORT_LABEL = 2148;
constexpr ULONG LINE_SIP_LOCAL_PORT = 2149;
constexpr ULONG LINE_SIP_SLOT_LABEL = 2150;
constexpr ULONG LINE_SIP_SLOT = 2151;
constexpr ULONG LINE_SIP_SLOT_HINT = 2152;
constexpr ULONG LINE_SIP_PEERS_LABEL = 2153;
constexpr ULONG LINE_SIP_PEERS = 2154;
constexpr ULONG LINE_SIP_CAFILE_LABEL = 2155;
constexpr ULONG LINE_SIP_CAFILE = 2156;
// Which SIP account the fields show, and the buttons that change it.
constexpr ULONG LINE_SIP_ACCOUNT = 2157;
constexpr ULONG LINE_SIP_PREVIOUS = 2158;
constexpr ULONG LINE_SIP_NEXT = 2159;
constexpr ULONG LINE_SIP_REMOVE = 2160;

// "Network": where calls are published.
constexpr ULONG DLG_NETWORK = 2600;
constexpr ULONG NET_PUBLISH = 2601;
constexpr ULONG NET_HOST_LABEL = 2602;
constexpr ULONG NET_HOST = 2603;
constexpr ULONG NET_PORT_LABEL = 2604;
constexpr ULONG NET_PORT = 2605;
constexpr ULONG NET_CLIENT_LABEL = 2606;
constexpr ULONG NET_CLIENT = 2607;
constexpr ULONG NET_PREFIX_LABEL = 2608;
constexpr ULONG NET_PREFIX = 2609;
constexpr ULONG NET_USER_LABEL = 2610;
constexpr ULONG NET_USER = 2611;
constexpr ULONG NET_PASSWORD_LABEL = 2612;
constexpr ULONG NET_PASSWORD = 2613;
constexpr ULONG NET_TLS = 2614;
constexpr ULONG NET_CA_LABEL = 2615;
constexpr ULONG NET_CA = 2616;
constexpr ULONG NET_CERT_LABEL = 2617;
constexpr ULONG NET_CERT = 2618;
constexpr ULONG NET_KEY_LABEL = 2619;
constexpr ULONG NET_KEY = 2620;
constexpr ULONG NET_DISCOVERY = 2621;
constexpr ULONG NET_HELP = 2622;

// "Alerts": what a ring sets off besides the notification.
constexpr ULONG DLG_ALERTS = 2900;
constexpr ULONG ALR_PAUSE_MEDIA = 2901;
constexpr ULONG ALR_SOUND = 2902;
constexpr ULONG ALR_SOUND_FILE_LABEL = 2903;
constexpr ULONG ALR_SOUND_FILE = 2904;
constexpr ULONG ALR_COMMAND_LABEL = 2905;
constexpr ULONG ALR_COMMAND = 2906;
constexpr ULONG ALR_TIMEOUT_LABEL = 2907;
constexpr ULONG ALR_TIMEOUT = 2908;
constexpr ULONG ALR_PROBLEM = 2909;
constexpr ULONG ALR_HELP = 2910;

// "About".
constexpr ULONG DLG_ABOUT = 500;
constexpr ULONG ABOUT_OK = 501;
constexpr ULONG ABOUT_LINE_0 = 505;
constexpr ULONG ABOUT_TITLE = 506;
constexpr ULONG ABOUT_LINE_1 = 507;
constexpr ULONG ABOUT_LINE_6 = 512;
constexpr ULONG ABOUT_FRAME = 513;

// "Numbers": the user's country and area code.
constexpr ULONG DLG_NUMBERS = 900;
constexpr ULONG NUM_COUNTRY = 901;
constexpr ULONG NUM_AREA_CODE = 902;
constexpr ULONG NUM_COUNTRY_LABEL = 903;
constexpr ULONG NUM_AREA_CODE_LABEL = 904;
constexpr ULONG NUM_PROBLEM = 905;
constexpr ULONG NUM_HELP = 906;

} // namespace ResourceIds
