/*
 * Holds the program's pop-up menu, dialogs, icon and help tables as constant data and registers
 * them in one call. The style constants at the top are combined into arrays of items; a template
 * wraps one array with a magic number and a count and, for a dialog, adds a title, a place and a
 * size. registerProgramResources then pairs the templates with their resource ids. Positions are
 * measured from the bottom left corner, so a larger y lies higher up. No control is filled or read
 * here: other code reaches the controls through their ids.
 */
#include "resources/ProgramResources.h"

#include "platform/pm/Pm.h"
#include "resources/ProgramIcon.h"
#include "resources/ResourceIds.h"

#include <iterator>

using namespace ResourceIds;

namespace {

// Every item is visible inside its (hidden) dialog; the dialog is shown by
// its class once it has filled its controls.
constexpr ULONG ITEM = WS_VISIBLE;
// For controls the keyboard can reach. Static items leave WS_TABSTOP out, so Tab passes over
// labels, frames and the icon. It visits the rest in their order in the table, not by their place
// on the screen.
constexpr ULONG TAB = WS_VISIBLE | WS_TABSTOP;

// Title bar, dialog border, no system menu.
constexpr ULONG DIALOG_FRAME = FCF_TITLEBAR | FCF_DLGBORDER;

// For a single line of text. Without DT_MNEMONIC a "~" would be drawn as it stands, so texts of
// this style contain none. Where the text is empty, the item shows nothing until the program sets
// it.
constexpr ULONG LABEL = ITEM | SS_TEXT | DT_LEFT | DT_VCENTER;
// A label whose "~" letter with Alt takes the user to the control after it.
constexpr ULONG MNEMONIC_LABEL = LABEL | DT_MNEMONIC;
// The About box uses this as it is; the Last calls dialog adds DT_WORDBREAK for a text that needs
// two lines.
constexpr ULONG CENTRED = ITEM | SS_TEXT | DT_CENTER | DT_VCENTER;
// A titled frame round items that have coordinates of their own. They do not move with it:
// shifting a group means changing each item inside it as well.
constexpr ULONG GROUP = ITEM | SS_GROUPBOX;
// ES_MARGIN puts a border and margin round the rectangle given in the table, so a field takes more
// room than its numbers say. Fields placed under a label therefore start 2 units further right,
// for example at x 10 below a label at x 8, and rows of fields 8 high lie at least 11 apart.
// ES_AUTOSCROLL scrolls text that is longer than the field.
constexpr ULONG ENTRY = TAB | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL;
// Shows a mask in place of the typed characters; the program can still read the real text. SECRET,
// defined before the Network dialog, has the same bits and serves Network and Contacts, so a
// change to password fields belongs in both.
constexpr ULONG SECRET_ENTRY = ENTRY | ES_UNREADABLE;
// A press reaches the dialog as a command with the item's id, which is why BTN_OK and BTN_CANCEL
// can be used again in several dialogs.
constexpr ULONG BUTTON = TAB | BS_PUSHBUTTON;
// The button that Enter presses while no other button has the focus. A dialog can have one at
// most; the phone book and Contacts have none.
constexpr ULONG DEFAULT_BUTTON = TAB | BS_PUSHBUTTON | BS_DEFAULT;
// The button changes its own check mark when clicked, so a dialog has to set the first state and
// read the last one, not follow the clicks.
constexpr ULONG CHECK = TAB | BS_AUTOCHECKBOX;
// Checking one of these clears the others of its group by itself. The three SIP transports in the
// Line dialog are the only users, and no item in these tables has WS_GROUP, so a second set of
// choices in that dialog would need a group boundary between the two.
constexpr ULONG RADIO = TAB | BS_AUTORADIOBUTTON;

// --- Pop-up menu ------------------------------------------------------------

constexpr MenuItemDef helpMenu[] = {
    {CMD_GENERAL_HELP, "~General Help"},
    {CMD_USING_HELP, "~Using Help"},
    {CMD_HELP_CONTENTS, "~Contents"},
    {0, nullptr, MIS_SEPARATOR},
    {CMD_ABOUT, "~About"},
};

// The Help row carries helpMenu and its length, so that array has to be defined first. Both
// lengths count the separators, which have id 0 and no text: 5 rows in helpMenu, 12 here. Rows
// that give no style take the default of MenuItemDef. The letters after "~" must differ within one
// menu; here O, I, L, A, P, S, N, W, H and C are taken, while the submenu has a set of its own and
// may use A and C again.
constexpr MenuItemDef popupMenu[] = {
    {CMD_OPTIONS, "~Options"},
    {CMD_LINE, "L~ine"},
    {CMD_LOGFILE, "~Logfile"},
    {CMD_LAST_CALLS, "L~ast Calls"},
    {CMD_PHONEBOOK, "~Phone book"},
    {CMD_CALL_HISTORY, "Call hi~story"},
    {CMD_NETWORK, "~Network\u2026"},
    {CMD_HIDE_WINDOW, "Hide ~Window"},
    {0, nullptr, MIS_SEPARATOR},
    {MENU_HELP, "~Help", MIS_TEXT | MIS_SUBMENU, helpMenu, std::size(helpMenu)},
    {0, nullptr, MIS_SEPARATOR},
    {CMD_CLOSE, "~Close"},
};

// Holds a pointer to the rows, not a copy, so the array has to live as long as the template; both
// last for the whole run.
const MenuTemplate popupMenuTemplate{PM_MENUTEMPLATE_MAGIC, popupMenu, std::size(popupMenu)};

// --- Add Identification to Phonebook ----------------------------------------

// Wider than its first design, so that the window manager's title bar shows
// the whole title beside its buttons.
constexpr DlgItem identifyItems[] = {
    {WC_STATIC, IDENTIFY_NUMBER_LABEL, "Number", 6, 39, 50, 8, LABEL},
    {WC_STATIC, IDENTIFY_NUMBER, "", 63, 39, 150, 8, LABEL},
    {WC_STATIC, IDENTIFY_DESCRIPTION_LABEL, "Description", 6, 25, 50, 8, LABEL},
    {WC_ENTRYFIELD, IDENTIFY_DESCRIPTION, "", 65, 25, 146, 8, ENTRY},
    {WC_BUTTON, BTN_OK, "~Add", 6, 5, 64, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 78, 5, 64, 14, BUTTON},
    {WC_BUTTON, IDENTIFY_HELP, "~Help", 150, 5, 64, 14, BUTTON},
};

// The four numbers after the title are x, y, width and height. The size is not worked out from the
// items and has to cover them: the Help button ends at 150 + 64 = 214 of 220, the top label at 39
// + 8 = 47 of 54. The item count, in contrast, follows the array through std::size.
const DlgTemplate identifyDialog{PM_DLGTEMPLATE_MAGIC,
                                 "Add Identification to Phonebook",
                                 22,
                                 130,
                                 220,
                                 54,
                                 DIALOG_FRAME,
                                 0,
                                 nullptr,
                                 identifyItems,
                                 std::size(identifyItems)};

// --- Options ------------------------------------------------------------------

constexpr SHORT ROW_Y[5] = {135, 123, 111, 99, 87};

// Ten pairs of checkbox and field in two columns of five. Digit d uses ROW_Y[d % 5] and stands on
// the left for 0 to 4, on the right for 5 to 9. Digit 7 takes ROW_Y[2] = 111: its box is at x 118,
// y 111 and its field at x 143, y 112. The added 1 centres a field 8 high beside a box 10 high.
// Ids are a base plus the digit, so CFG_ACTIVE_0 and CFG_ALIAS_0 each need ten ids in a row that
// nothing else uses.
constexpr DlgItem optionsItems[] = {
    {WC_STATIC, CFG_MSN_GROUP, "MSN/EAZ Activation and Aliases", 5, 78, 219, 80, GROUP},
    {WC_BUTTON, CFG_ACTIVE_0 + 0, "0", 12, ROW_Y[0], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 0, "", 34, ROW_Y[0] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 1, "1", 12, ROW_Y[1], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 1, "", 34, ROW_Y[1] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 2, "2", 12, ROW_Y[2], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 2, "", 34, ROW_Y[2] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 3, "3", 12, ROW_Y[3], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 3, "", 34, ROW_Y[3] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 4, "4", 12, ROW_Y[4], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 4, "", 34, ROW_Y[4] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 5, "5", 118, ROW_Y[0], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 5, "", 143, ROW_Y[0] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 6, "6", 118, ROW_Y[1], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 6, "", 143, ROW_Y[1] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 7, "7", 118, ROW_Y[2], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 7, "", 143, ROW_Y[2] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 8, "8", 118, ROW_Y[3], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 8, "", 143, ROW_Y[3] + 1, 68, 8, ENTRY},
    {WC_BUTTON, CFG_ACTIVE_0 + 9, "9", 118, ROW_Y[4], 21, 10, CHECK},
    {WC_ENTRYFIELD, CFG_ALIAS_0 + 9, "", 143, ROW_Y[4] + 1, 68, 8, ENTRY},
    {WC_STATIC, CFG_FILES_GROUP, "Files", 5, 24, 108, 53, GROUP},
    {WC_STATIC, CFG_PHONEBOOK_LABEL, "Phonebook", 14, 58, 90, 8, LABEL},
    {WC_ENTRYFIELD, CFG_PHONEBOOK, "", 16, 48, 86, 8, ENTRY},
    {WC_STATIC, CFG_LOGFILE_LABEL, "Logfile", 14, 38, 90, 8, LABEL},
    {WC_ENTRYFIELD, CFG_LOGFILE, "", 16, 28, 86, 8, ENTRY},
    {WC_BUTTON, CFG_ALERTS, "~Alerts...", 5, 7, 108, 13, BUTTON},
    {WC_BUTTON, CFG_NOTIFICATIONS, "~Notifications", 137, 67, 76, 10, CHECK},
    {WC_BUTTON, CFG_NUMBERS, "N~umbers...", 137, 52, 76, 13, BUTTON},
    {WC_BUTTON, BTN_OK, "~OK", 137, 37, 76, 13, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 137, 22, 76, 13, BUTTON},
    {WC_BUTTON, CFG_HELP, "~Help", 137, 7, 76, 13, BUTTON},
};

// The Files frame runs from y 24 to 77 and the MSN frame from 78 to 158, within a height of 168.
// The top row of ROW_Y ends at 135 + 10 = 145, which leaves room for the frame's title; a sixth
// row would need both frames and the height worked out again.
const DlgTemplate optionsDialog{
    PM_DLGTEMPLATE_MAGIC,   "Options", 34, 72, 230, 168, DIALOG_FRAME, 0, nullptr, optionsItems,
    std::size(optionsItems)};

// --- Alerts ---------------------------------------------------------------------

constexpr DlgItem alertsItems[] = {
    {WC_BUTTON, ALR_PAUSE_MEDIA, "~Pause media players during calls", 8, 122, 212, 10, CHECK},
    {WC_BUTTON, ALR_SOUND, "Play a ~sound when a call rings", 8, 108, 212, 10, CHECK},
    {WC_STATIC, ALR_SOUND_FILE_LABEL, "Sound ~file (empty: the desktop's ringing sound)", 8, 96,
     212, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, ALR_SOUND_FILE, "", 10, 85, 208, 8, ENTRY},
    {WC_STATIC, ALR_COMMAND_LABEL, "Co~mmand at each ring and end (no shell)", 8, 70, 212, 8,
     MNEMONIC_LABEL},
    {WC_ENTRYFIELD, ALR_COMMAND, "", 10, 59, 208, 8, ENTRY},
    {WC_STATIC, ALR_TIMEOUT_LABEL, "~Time limit in seconds", 8, 44, 110, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, ALR_TIMEOUT, "", 122, 44, 30, 8, ENTRY},
    {WC_STATIC, ALR_PROBLEM, "", 8, 28, 212, 8, LABEL},
    {WC_BUTTON, BTN_OK, "~OK", 8, 6, 64, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 82, 6, 64, 14, BUTTON},
    {WC_BUTTON, ALR_HELP, "~Help", 156, 6, 64, 14, BUTTON},
};

// Each MNEMONIC_LABEL stands directly before its field in the table, because its Alt letter moves
// to the next control that can take the focus; an item put between the two would get the focus
// instead. The letters P, S, F, M, T, O, C and H are in use. ALR_PROBLEM starts empty and has one
// line between the last field and the buttons.
const DlgTemplate alertsDialog{
    PM_DLGTEMPLATE_MAGIC,  "Alerts", 40, 60, 228, 140, DIALOG_FRAME, 0, nullptr, alertsItems,
    std::size(alertsItems)};

// --- Line -----------------------------------------------------------------------

constexpr DlgItem lineItems[] = {
    {WC_STATIC, LINE_KIND_LABEL, "Line", 6, 286, 60, 8, LABEL},
    {WC_LISTBOX, LINE_KIND, "", 6, 242, 110, 42, TAB},
    {WC_STATIC, LINE_HOST_LABEL, "Router or registrar", 124, 276, 100, 8, LABEL},
    {WC_ENTRYFIELD, LINE_HOST, "", 126, 265, 98, 8, ENTRY},
    {WC_STATIC, LINE_PORT_LABEL, "Port", 124, 252, 30, 8, LABEL},
    {WC_ENTRYFIELD, LINE_PORT, "", 156, 252, 30, 8, ENTRY},
    {WC_BUTTON, LINE_TEST, "~Test", 190, 249, 36, 14, BUTTON},
    {WC_STATIC, LINE_FOUND, "", 6, 230, 220, 8, LABEL},
    {WC_STATIC, LINE_CONTROLLER_LABEL, "CAPI 2.0 controller (0: all)", 6, 216, 120, 8, LABEL},
    {WC_ENTRYFIELD, LINE_CONTROLLER, "", 128, 216, 30, 8, ENTRY},
    {WC_STATIC, LINE_MODULE_LABEL, "Other driver module (path)", 6, 202, 120, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MODULE, "", 8, 190, 216, 8, ENTRY},
    {WC_STATIC, LINE_SIP_ACCOUNT, "SIP account 1", 6, 176, 62, 8, LABEL},
    {WC_BUTTON, LINE_SIP_PREVIOUS, "< Pre~vious", 70, 173, 50, 14, BUTTON},
    {WC_BUTTON, LINE_SIP_NEXT, "Ne~xt >", 122, 173, 44, 14, BUTTON},
    {WC_BUTTON, LINE_SIP_REMOVE, "~Remove", 168, 173, 56, 14, BUTTON},
    {WC_STATIC, LINE_SIP_USER_LABEL, "SIP user", 6, 160, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_USER, "", 48, 160, 60, 8, ENTRY},
    {WC_STATIC, LINE_SIP_PASSWORD_LABEL, "Password", 116, 160, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_PASSWORD, "", 158, 160, 66, 8, SECRET_ENTRY},
    {WC_STATIC, LINE_SIP_AUTH_USER_LABEL, "Login", 6, 148, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_AUTH_USER, "", 48, 148, 60, 8, ENTRY},
    {WC_STATIC, LINE_SIP_DOMAIN_LABEL, "Domain", 116, 148, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_DOMAIN, "", 158, 148, 66, 8, ENTRY},
    {WC_STATIC, LINE_SIP_TRANSPORT_LABEL, "Transport", 6, 136, 40, 8, LABEL},
    {WC_BUTTON, LINE_SIP_UDP, "~UDP", 48, 135, 31, 10, RADIO},
    {WC_BUTTON, LINE_SIP_TCP, "TC~P", 80, 135, 31, 10, RADIO},
    {WC_BUTTON, LINE_SIP_TLS, "TL~S", 112, 135, 31, 10, RADIO},
    {WC_STATIC, LINE_SIP_LOCAL_PORT_LABEL, "Local port", 146, 136, 42, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_LOCAL_PORT, "", 190, 136, 34, 8, ENTRY},
    {WC_STATIC, LINE_SIP_SLOT_LABEL, "Slot", 6, 124, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_SLOT, "", 48, 124, 14, 8, ENTRY},
    {WC_STATIC, LINE_SIP_SLOT_HINT, "empty: by the called number", 68, 124, 156, 8, LABEL},
    {WC_STATIC, LINE_SIP_PEERS_LABEL, "Peers", 6, 112, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_PEERS, "", 48, 112, 176, 8, ENTRY},
    {WC_STATIC, LINE_SIP_CAFILE_LABEL, "CA file", 6, 100, 40, 8, LABEL},
    {WC_ENTRYFIELD, LINE_SIP_CAFILE, "", 48, 100, 176, 8, ENTRY},
    {WC_STATIC, LINE_MSN_GROUP, "Your numbers for EAZ/MSN 0-9", 5, 5 + 20, 224, 70, GROUP},
    {WC_STATIC, LINE_MSN_LABEL_0 + 0, "0", 12, 76, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 0, "", 24, 76, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 1, "1", 12, 65, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 1, "", 24, 65, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 2, "2", 12, 54, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 2, "", 24, 54, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 3, "3", 12, 43, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 3, "", 24, 43, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 4, "4", 12, 32, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 4, "", 24, 32, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 5, "5", 124, 76, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 5, "", 136, 76, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 6, "6", 124, 65, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 6, "", 136, 65, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 7, "7", 124, 54, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 7, "", 136, 54, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 8, "8", 124, 43, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 8, "", 136, 43, 90, 8, ENTRY},
    {WC_STATIC, LINE_MSN_LABEL_0 + 9, "9", 124, 32, 10, 8, LABEL},
    {WC_ENTRYFIELD, LINE_MSN_0 + 9, "", 136, 32, 90, 8, ENTRY},
    {WC_BUTTON, BTN_OK, "~OK", 6, 5, 64, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 84, 5, 64, 14, BUTTON},
    {WC_BUTTON, LINE_HELP, "~Help", 162, 5, 64, 14, BUTTON},
};

// There is one set of SIP fields, from y 100 to 168, under the account label and its Previous,
// Next and Remove buttons, so showing another account means refilling the same ids. The number
// fields below follow the pattern of the Options dialog, with rows 11 apart and ids of base plus
// digit: digit 7 has its field at x 136, y 54. Their frame runs from 5 + 20 = 25 to 95 and so
// stays clear of the CA file row at 100.
const DlgTemplate lineDialog{
    PM_DLGTEMPLATE_MAGIC, "Line", 30, 20, 232, 298, DIALOG_FRAME, 0, nullptr, lineItems,
    std::size(lineItems)};
// --- Numbers --------------------------------------------------------------------

constexpr DlgItem numbersItems[] = {
    {WC_STATIC, NUM_COUNTRY_LABEL, "Country (two letters, for example DE)", 8, 76, 190, 8, LABEL},
    {WC_ENTRYFIELD, NUM_COUNTRY, "", 10, 64, 30, 8, ENTRY},
    {WC_STATIC, NUM_AREA_CODE_LABEL, "Area code (for example 30 or 030)", 8, 50, 190, 8, LABEL},
    {WC_ENTRYFIELD, NUM_AREA_CODE, "", 10, 38, 60, 8, ENTRY},
    {WC_STATIC, NUM_PROBLEM, "", 8, 25, 190, 8, LABEL},
    {WC_BUTTON, BTN_OK, "~OK", 8, 6, 56, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 72, 6, 56, 14, BUTTON},
    {WC_BUTTON, NUM_HELP, "~Help", 136, 6, 56, 14, BUTTON},
};

// NUM_PROBLEM is an empty line at y 25, between the last field and the buttons, with room for one
// line of message. The buttons are 56 wide with gaps of 8, which gives x 8, 72 and 136.
const DlgTemplate numbersDialog{
    PM_DLGTEMPLATE_MAGIC,   "Numbers", 60, 90, 200, 92, DIALOG_FRAME, 0, nullptr, numbersItems,
    std::size(numbersItems)};

// --- Logged actions and calls -------------------------------------------------

constexpr DlgItem logItems[] = {
    {WC_MLE, LOG_VIEW, "", 6, 29, 216, 130,
     TAB | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL},
    {WC_BUTTON, LOG_CLEAR, "~Clear", 6, 7, 64, 14, BUTTON},
    {WC_BUTTON, LOG_CLOSE, "C~lose", 82, 7, 64, 14, DEFAULT_BUTTON},
    {WC_BUTTON, LOG_HELP, "~Help", 158, 7, 64, 14, BUTTON},
};

// The view is a multi-line edit control, not a list box: it wraps long lines and has scroll bars.
// It reaches from y 29 to 159, so it clears the buttons, which end at 21, and the top at 168.
const DlgTemplate logDialog{PM_DLGTEMPLATE_MAGIC,
                            "Logged actions and calls",
                            34,
                            72,
                            230,
                            168,
                            DIALOG_FRAME,
                            0,
                            nullptr,
                            logItems,
                            std::size(logItems)};

// --- Last calls -----------------------------------------------------------------

constexpr DlgItem lastCallsItems[] = {
    {WC_LISTBOX, LAST_LIST, "", 6, 83, 218, 80, TAB},
    // Two lines: who called, and what became of the call.
    {WC_STATIC, LAST_DETAILS, "Double click on a message for caller details.", 6, 62, 218, 19,
     CENTRED | DT_WORDBREAK},
    {WC_BUTTON, LAST_BLOCK, "~Block this number...", 6, 44, 102, 14, BUTTON},
    {WC_BUTTON, LAST_NAME_CALLER, "~Name this caller...", 6, 26, 102, 14, BUTTON},
    {WC_BUTTON, LAST_COPY_NUMBER, "Copy n~umber", 122, 26, 102, 14, BUTTON},
    {WC_BUTTON, LAST_CLEAR, "~Clear", 6, 7, 64, 14, BUTTON},
    {WC_BUTTON, LAST_HIDE, "H~ide", 82, 7, 64, 14, DEFAULT_BUTTON},
    {WC_BUTTON, LAST_HELP, "~Help", 158, 7, 64, 14, BUTTON},
};

// The details text takes y 62 to 81, just under the list that starts at 83; its height of 19 holds
// two lines of 8. Hide is the default button, so Enter in the list does not press Clear, which
// stands beside it.
const DlgTemplate lastCallsDialog{PM_DLGTEMPLATE_MAGIC,
                                  "Last calls",
                                  34,
                                  72,
                                  230,
                                  168,
                                  DIALOG_FRAME,
                                  0,
                                  nullptr,
                                  lastCallsItems,
                                  std::size(lastCallsItems)};

// --- Call history -------------------------------------------------------------

constexpr DlgItem callHistoryItems[] = {
    {WC_STATIC, HIST_SEARCH_LABEL, "~Search", 6, 212, 34, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, HIST_SEARCH, "", 44, 212, 102, 8, ENTRY},
    {WC_BUTTON, HIST_UNKNOWN, "~Unknown callers", 154, 211, 82, 10, CHECK},
    {WC_BUTTON, HIST_ANONYMOUS, "~Anonymous", 240, 211, 60, 10, CHECK},
    {WC_BUTTON, HIST_MISSED, "~Missed calls", 304, 211, 90, 10, CHECK},
    {WC_STATIC, HIST_SLOT_LABEL, "Your ~number", 6, 198, 58, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, HIST_SLOT, "", 66, 198, 14, 8, ENTRY},
    {WC_STATIC, HIST_SINCE_LABEL, "~From", 88, 198, 26, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, HIST_SINCE, "", 116, 198, 46, 8, ENTRY},
    {WC_STATIC, HIST_UNTIL_LABEL, "~To", 170, 198, 16, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, HIST_UNTIL, "", 188, 198, 46, 8, ENTRY},
    {WC_BUTTON, HIST_SHOW, "Sho~w", 240, 195, 60, 14, DEFAULT_BUTTON},
    {WC_BUTTON, HIST_BLOCKED, "Bloc~ked calls", 304, 198, 90, 10, CHECK},
    {WC_STATIC, HIST_HEADING, "", 6, 184, 388, 8, LABEL},
    {WC_LISTBOX, HIST_LIST, "", 6, 82, 388, 100, TAB},
    {WC_BUTTON, HIST_NEWER, "N~ewer", 6, 64, 50, 14, BUTTON},
    {WC_BUTTON, HIST_OLDER, "Ol~der", 60, 64, 50, 14, BUTTON},
    {WC_STATIC, HIST_PLACE, "", 116, 67, 166, 8, LABEL},
    {WC_BUTTON, HIST_NAME, "Name this ~caller...", 290, 64, 104, 14, BUTTON},
    {WC_LISTBOX, HIST_COUNTS, "", 6, 24, 276, 36, TAB},
    {WC_BUTTON, HIST_COUNT, "C~ounts", 290, 44, 104, 14, BUTTON},
    {WC_BUTTON, HIST_COPY, "Cop~y number", 290, 26, 104, 14, BUTTON},
    {WC_BUTTON, HIST_EXPORT, "E~xport CSV...", 6, 5, 70, 14, BUTTON},
    {WC_BUTTON, HIST_BLOCK, "~Block this number...", 82, 5, 104, 14, BUTTON},
    {WC_BUTTON, HIST_HELP, "~Help", 290, 5, 50, 14, BUTTON},
    {WC_BUTTON, HIST_CLOSE, "C~lose", 344, 5, 50, 14, BUTTON},
};

// Show is the default button, not Close, so Enter in a filter field asks for the list and leaves
// the dialog open. With 18 Alt letters in use, labels mark letters inside a word, such as "Sho~w"
// and "Bloc~ked calls"; of the alphabet only G, I, J, P, Q, R, V and Z are free for a new control.
// The list of calls (y 82 to 182) and the list of counts (y 24 to 60) are separate controls with
// the paging buttons between them.
const DlgTemplate callHistoryDialog{PM_DLGTEMPLATE_MAGIC,
                                    "Call history",
                                    20,
                                    20,
                                    400,
                                    226,
                                    DIALOG_FRAME,
                                    0,
                                    nullptr,
                                    callHistoryItems,
                                    std::size(callHistoryItems)};

// --- Phone book ---------------------------------------------------------------

constexpr DlgItem phonebookItems[] = {
    {WC_STATIC, BOOK_SEARCH_LABEL, "Search", 6, 174, 52, 8, LABEL},
    {WC_ENTRYFIELD, BOOK_SEARCH, "", 62, 174, 214, 8, ENTRY},
    {WC_LISTBOX, BOOK_LIST, "", 6, 70, 272, 98, TAB},
    {WC_STATIC, BOOK_NUMBER_LABEL, "Number", 6, 55, 52, 8, LABEL},
    {WC_ENTRYFIELD, BOOK_NUMBER, "", 62, 55, 150, 8, ENTRY},
    {WC_BUTTON, BOOK_BLOCK, "~Block...", 218, 52, 60, 14, BUTTON},
    {WC_STATIC, BOOK_DESCRIPTION_LABEL, "Description", 6, 42, 52, 8, LABEL},
    {WC_ENTRYFIELD, BOOK_DESCRIPTION, "", 62, 42, 214, 8, ENTRY},
    {WC_STATIC, BOOK_STATUS, "", 6, 27, 220, 8, LABEL},
    {WC_BUTTON, BOOK_UNDO, "~Undo", 232, 24, 46, 14, BUTTON},
    {WC_BUTTON, BOOK_ADD, "~Add", 6, 7, 40, 14, BUTTON},
    {WC_BUTTON, BOOK_CHANGE, "Chan~ge", 52, 7, 40, 14, BUTTON},
    {WC_BUTTON, BOOK_DELETE, "De~lete", 98, 7, 40, 14, BUTTON},
    // The slot at x 144 is left for the import button (BOOK_IMPORT).
    // No default button: Enter in a field must not close the dialog or
    // change the book behind the user's back.
    {WC_BUTTON, BOOK_CLOSE, "~Close", 192, 7, 40, 14, BUTTON},
    {WC_BUTTON, BOOK_HELP, "~Help", 238, 7, 40, 14, BUTTON},
    {WC_BUTTON, BOOK_CONTACTS, "Con~tacts...", 226, 186, 52, 14, BUTTON},
};

// The Contacts button sits at the top right, at y 186, but is the last item in the table, so Tab
// reaches it after Help. The height of 204 has to cover that button, which ends at 200. The
// buttons from Add to Delete are 46 apart, which puts the open slot at 98 + 46 = 144.
const DlgTemplate phonebookDialog{PM_DLGTEMPLATE_MAGIC,
                                  "Phone book",
                                  20,
                                  40,
                                  284,
                                  204,
                                  DIALOG_FRAME,
                                  0,
                                  nullptr,
                                  phonebookItems,
                                  std::size(phonebookItems)};

// --- Block a number -------------------------------------------------------------

constexpr DlgItem blockItems[] = {
    {WC_STATIC, BLOCK_ENTRY_LABEL, "Number or ~prefix", 6, 66, 64, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, BLOCK_ENTRY, "", 74, 66, 140, 8, ENTRY},
    {WC_STATIC, BLOCK_NOTE_LABEL, "N~ote", 6, 52, 64, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, BLOCK_NOTE, "", 74, 52, 140, 8, ENTRY},
    {WC_STATIC, BLOCK_STATUS, "", 6, 30, 208, 16, ITEM | SS_TEXT | DT_LEFT | DT_WORDBREAK},
    {WC_BUTTON, BLOCK_BLOCK, "~Block", 6, 7, 49, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BLOCK_UNBLOCK, "~Unblock", 59, 7, 49, 14, BUTTON},
    {WC_BUTTON, BLOCK_HELP, "~Help", 112, 7, 49, 14, BUTTON},
    {WC_BUTTON, BLOCK_CLOSE, "~Close", 165, 7, 49, 14, BUTTON},
};

// BLOCK_STATUS builds its style from ITEM rather than LABEL, because LABEL brings DT_VCENTER,
// which is meant for a single line. With DT_WORDBREAK and a height of 16 the text can wrap onto a
// second line, from y 30 to 46, below the note field at 52.
const DlgTemplate blockDialog{
    PM_DLGTEMPLATE_MAGIC, "Block a number",     40, 40, 220, 84, DIALOG_FRAME, 0, nullptr,
    blockItems,           std::size(blockItems)};

// --- Network --------------------------------------------------------------------------

constexpr ULONG SECRET = ENTRY | ES_UNREADABLE;

// The controls match the fields of PublishSettings, from the publish switch to home automation
// discovery, except discoveryPrefix, which has no control here. By the rules of that struct an
// empty client id or topic prefix stands for a name made from the host name, so an empty field is
// a valid entry, not a missing one. The fifteen Alt letters all differ, which is why some fall
// inside a word, as in "Po~rt" and "Topic prefi~x".
constexpr DlgItem networkItems[] = {
    {WC_BUTTON, NET_PUBLISH, "~Publish calls to an MQTT broker", 6, 176, 150, 10, CHECK},
    {WC_STATIC, NET_HOST_LABEL, "~Broker host", 6, 162, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_HOST, "", 66, 162, 94, 8, ENTRY},
    {WC_STATIC, NET_PORT_LABEL, "Po~rt", 166, 162, 28, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_PORT, "", 198, 162, 30, 8, ENTRY},
    {WC_STATIC, NET_CLIENT_LABEL, "Client ~id", 6, 148, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_CLIENT, "", 66, 148, 162, 8, ENTRY},
    {WC_STATIC, NET_PREFIX_LABEL, "Topic prefi~x", 6, 134, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_PREFIX, "", 66, 134, 162, 8, ENTRY},
    {WC_STATIC, NET_USER_LABEL, "~User name", 6, 120, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_USER, "", 66, 120, 162, 8, ENTRY},
    {WC_STATIC, NET_PASSWORD_LABEL, "Pass~word", 6, 106, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_PASSWORD, "", 66, 106, 162, 8, SECRET},
    {WC_BUTTON, NET_TLS, "~TLS", 6, 90, 30, 10, CHECK},
    {WC_STATIC, NET_CA_LABEL, "CA ~file", 6, 76, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_CA, "", 66, 76, 162, 8, ENTRY},
    {WC_STATIC, NET_CERT_LABEL, "Client c~ert.", 6, 62, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_CERT, "", 66, 62, 162, 8, ENTRY},
    {WC_STATIC, NET_KEY_LABEL, "Client ~key", 6, 48, 56, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, NET_KEY, "", 66, 48, 162, 8, ENTRY},
    {WC_BUTTON, NET_DISCOVERY, "Home automation ~discovery", 6, 32, 150, 10, CHECK},
    {WC_BUTTON, BTN_OK, "~OK", 6, 7, 60, 14, DEFAULT_BUTTON},
    {WC_BUTTON, BTN_CANCEL, "~Cancel", 72, 7, 60, 14, BUTTON},
    {WC_BUTTON, NET_HELP, "~Help", 168, 7, 60, 14, BUTTON},
};

// Because y counts from the bottom, a new row above the buttons means raising every row over it
// and the height of 192 by the same amount, 14 for a row like the others. The top checkbox now
// ends at 186.
const DlgTemplate networkDialog{
    PM_DLGTEMPLATE_MAGIC,   "Network", 40, 40, 236, 192, DIALOG_FRAME, 0, nullptr, networkItems,
    std::size(networkItems)};

// --- Contacts -------------------------------------------------------------------------

constexpr DlgItem contactsItems[] = {
    {WC_STATIC, CON_LIST_LABEL, "Address books and folders, asked after the phone book", 6, 188,
     290, 8, LABEL},
    {WC_LISTBOX, CON_LIST, "", 6, 112, 290, 74, TAB},
    {WC_STATIC, CON_STATUS, "", 6, 100, 290, 8, LABEL},
    {WC_STATIC, CON_ADD_GROUP, "Add an address book server or a folder of vCards", 6, 26, 290, 70,
     GROUP},
    {WC_STATIC, CON_LOCATION_LABEL, "URL or ~folder", 12, 76, 60, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, CON_LOCATION, "", 76, 76, 212, 8, ENTRY},
    {WC_STATIC, CON_USER_LABEL, "~User", 12, 62, 60, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, CON_USER, "", 76, 62, 80, 8, ENTRY},
    {WC_STATIC, CON_PASSWORD_LABEL, "~Password", 164, 62, 44, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, CON_PASSWORD, "", 210, 62, 78, 8, SECRET},
    {WC_STATIC, CON_LABEL_LABEL, "~Label", 12, 48, 60, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, CON_LABEL, "", 76, 48, 80, 8, ENTRY},
    {WC_STATIC, CON_CA_LABEL, "CA f~ile", 164, 48, 44, 8, MNEMONIC_LABEL},
    {WC_ENTRYFIELD, CON_CA, "", 210, 48, 78, 8, ENTRY},
    {WC_BUTTON, CON_ADD, "A~dd", 12, 30, 50, 14, BUTTON},
    {WC_BUTTON, CON_REMOVE, "~Remove", 6, 7, 50, 14, BUTTON},
    {WC_BUTTON, CON_SYNC, "~Sync now", 62, 7, 50, 14, BUTTON},
    {WC_BUTTON, CON_CLOSE, "~Close", 190, 7, 50, 14, BUTTON},
    {WC_BUTTON, CON_HELP, "~Help", 246, 7, 50, 14, BUTTON},
};

// There is no default button, so Enter in a field neither presses Add nor closes the dialog. The
// frame from y 26 to 96 holds the fields and the Add button for a new source; Remove and Sync now
// stand outside it, below, and Remove goes with the list above. CON_STATUS is one line at y 100,
// between the list and the frame, and starts empty.
const DlgTemplate contactsDialog{
    PM_DLGTEMPLATE_MAGIC,    "Contacts", 30, 30, 302, 200, DIALOG_FRAME, 0, nullptr, contactsItems,
    std::size(contactsItems)};

// --- About ------------------------------------------------------------------------

constexpr DlgItem aboutItems[] = {
    {WC_STATIC, ABOUT_FRAME, "", 6, 7, 159, 161, GROUP},
    {WC_STATIC, ICON_PROGRAM, "#1", 77, 139, 18, 16, ITEM | SS_ICON},
    {WC_STATIC, ABOUT_TITLE, "RingTrak 1.0", 14, 124, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_0, "Caller identification for ISDN", 14, 115, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_1, "Shows, logs and lists your calls", 14, 100, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_1 + 1, "and names new callers at once.", 14, 91, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_1 + 2, "For help press F1, or choose", 14, 76, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_1 + 3, "Help in the window's menu.", 14, 67, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_1 + 4, "Written by the RingTrak team.", 14, 51, 145, 8, CENTRED},
    {WC_STATIC, ABOUT_LINE_6, "Free to use, share and change.", 14, 42, 145, 8, CENTRED},
    {WC_BUTTON, ABOUT_OK, "~OK", 66, 20, 40, 14, DEFAULT_BUTTON},
};

// The icon item's text "#1" is not shown: it names icon resource 1, the one registered below as
// ICON_PROGRAM, so the two must keep the same number. The icon and the OK button both have their
// middle at x 86, from 77 + 9 and 66 + 20, in line with the centred texts. Four of the text lines
// take their ids from ABOUT_LINE_1 plus 1 to 4, so those ids must stay free.
const DlgTemplate aboutDialog{
    PM_DLGTEMPLATE_MAGIC, "About", 86, 49, 170, 168, DIALOG_FRAME, 0, nullptr, aboutItems,
    std::size(aboutItems)};

// --- Icon ---------------------------------------------------------------------------

const IconResource programIcon{PM_ICON_MAGIC, PM_ICON_XPM, programIconXpm, programIconXpmLines};

// --- Help tables ----------------------------------------------------------------------

// The main window's frame (id 1) has the general panel as its extended help
// and names its subtable; the subtable maps the "General Help" command.
constexpr HELPTABLE mainHelpTable[] = {
    {MAIN_WINDOW_ID, HELPSUBTABLE_MAIN, PANEL_GENERAL},
    {0, 0, 0},
};
// Each row maps an id to the help panel shown for it. The row of zeros ends the list, so new rows
// go before it. PANEL_GENERAL is also the extended help in mainHelpTable, so both ways lead to the
// same panel.
constexpr HELPSUBTABLE mainHelpSubTable[] = {
    {CMD_GENERAL_HELP, PANEL_GENERAL},
    {0, 0},
};

} // namespace

// Has to run before the program loads a menu, dialog, icon or help table by id. A new template
// also needs a row in the table here, as defining it above registers nothing. The table is static,
// so it and the data it refers to outlive the call, and a second call passes the same rows again
// without building them anew. The order of the rows follows no rule, since each one carries its
// own id.
APIRET registerProgramResources() {
    // Built on the first call, after the static data above exists.
    static const ResourceEntry entries[] = {
        menuResource(MENU_POPUP, popupMenuTemplate),
        dialogResource(DLG_IDENTIFY, identifyDialog),
        dialogResource(DLG_OPTIONS, optionsDialog),
        dialogResource(DLG_LINE, lineDialog),
        dialogResource(DLG_LOG, logDialog),
        dialogResource(DLG_LAST_CALLS, lastCallsDialog),
        dialogResource(DLG_ABOUT, aboutDialog),
        dialogResource(DLG_CALL_HISTORY, callHistoryDialog),
        dialogResource(DLG_NUMBERS, numbersDialog),
        dialogResource(DLG_ALERTS, alertsDialog),

        dialogResource(DLG_PHONEBOOK, phonebookDialog),
        dialogResource(DLG_BLOCK, blockDialog),

        dialogResource(DLG_NETWORK, networkDialog),
        dialogResource(DLG_CONTACTS, contactsDialog),
        iconResource(ICON_PROGRAM, programIcon),
        helpTableResource(HELPTABLE_MAIN, mainHelpTable),
        helpSubTableResource(HELPSUBTABLE_MAIN, mainHelpSubTable),
    };
    // The result goes back to the caller unchanged, and nothing is reported here, so the caller
    // has to check it; 0 is the usual APIRET for success.
    return PmRegisterResources(0, entries, std::size(entries));
}
