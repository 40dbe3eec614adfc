#pragma once
// The controls that dialog templates use, their styles and messages.
//
// Each control is a window of a system class (WC_BUTTON, WC_STATIC,
// WC_ENTRYFIELD, WC_LISTBOX, WC_MLE) backed by a Qt widget. Messages sent to
// a control from another thread run on the GUI thread. Notifications reach the
// control's owner: WM_CONTROL (mp1 = MPFROM2SHORT(id, code), mp2 = the
// control) is sent, WM_COMMAND of a push button is posted. Texts are 8-bit
// strings taken as UTF-8.

#include "platform/pm/PmWin.h"

// Static controls: the low bits choose the kind; DT_* alignment flags may be
// added to SS_TEXT.
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_ICON = 0x0003;
constexpr ULONG SS_GROUPBOX = 0x0005;
constexpr ULONG SM_SETHANDLE = 0x0100;
constexpr ULONG SM_QUERYHANDLE = 0x0101;

// Buttons.
constexpr ULONG BS_PUSHBUTTON = 0x0000;
constexpr ULONG BS_CHECKBOX = 0x0001;
constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
constexpr ULONG BS_RADIOBUTTON = 0x0003;
constexpr ULONG BS_AUTORADIOBUTTON = 0x0004;
constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
constexpr ULONG BS_HELP = 0x0100;
constexpr ULONG BS_DEFAULT = 0x0400;
constexpr ULONG BM_CLICK = 0x0120;
constexpr ULONG BM_QUERYCHECK = 0x0124;
constexpr ULONG BM_SETCHECK = 0x0125; // mp1 = 0 or 1; returns the previous state
constexpr ULONG BM_SETDEFAULT = 0x0126;
constexpr USHORT BN_CLICKED = 1;

// Entry fields.
constexpr ULONG ES_LEFT = 0x0000;
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_RIGHT = 0x0002;
constexpr ULONG ES_AUTOSCROLL = 0x0004;
constexpr ULONG ES_MARGIN = 0x0008;
constexpr ULONG ES_READONLY = 0x0020;
constexpr ULONG ES_UNREADABLE = 0x0080;
constexpr ULONG EM_QUERYCHANGED = 0x0140; // TRUE once after each change
constexpr ULONG EM_QUERYSEL = 0x0141;     // MRFROM2SHORT(first, past the last)
constexpr ULONG EM_SETSEL = 0x0142;       // mp1 = MPFROM2SHORT(first, past the last)
constexpr ULONG EM_SETTEXTLIMIT = 0x0143; // mp1 = the limit
constexpr ULONG EM_CUT = 0x0144;
constexpr ULONG EM_COPY = 0x0145;
constexpr ULONG EM_CLEAR = 0x0146;
constexpr ULONG EM_PASTE = 0x0147;
constexpr ULONG EM_QUERYFIRSTCHAR = 0x0148;
constexpr ULONG EM_SETFIRSTCHAR = 0x0149;
constexpr ULONG EM_QUERYREADONLY = 0x014A;
constexpr ULONG EM_SETREADONLY = 0x014B;   // mp1 = TRUE or FALSE
constexpr ULONG EM_SETINSERTMODE = 0x014C; // mp1 = TRUE: insert, FALSE: overwrite
constexpr USHORT EN_SETFOCUS = 0x0001;
constexpr USHORT EN_KILLFOCUS = 0x0002;
constexpr USHORT EN_CHANGE = 0x0004;

// List boxes. Indexes are 16-bit; the LIT_* values are negative shorts.
constexpr ULONG LS_MULTIPLESEL = 0x0001;
constexpr ULONG LS_NOADJUSTPOS = 0x0004;
constexpr ULONG LS_HORZSCROLL = 0x0008;
constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
constexpr ULONG LM_INSERTITEM = 0x0161; // mp1 = index or LIT_END/LIT_SORT*, mp2 = text
constexpr ULONG LM_SETTOPINDEX = 0x0162;
constexpr ULONG LM_DELETEITEM = 0x0163; // returns the number of items left
constexpr ULONG LM_SELECTITEM = 0x0164; // mp1 = index (LIT_NONE: deselect all), mp2 = TRUE/FALSE
constexpr ULONG LM_QUERYSELECTION = 0x0165; // mp1 = LIT_FIRST or the index to search after
constexpr ULONG LM_SETITEMTEXT = 0x0166;
constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;
constexpr ULONG LM_QUERYITEMTEXT = 0x0168; // mp1 = MPFROM2SHORT(index, buffer size), mp2 = buffer
constexpr ULONG LM_SETITEMHANDLE = 0x0169;
constexpr ULONG LM_QUERYITEMHANDLE = 0x016A;
constexpr ULONG LM_SEARCHSTRING = 0x016B; // mp1 = MPFROM2SHORT(LSS_* flags, start), mp2 = text
constexpr ULONG LM_SETITEMHEIGHT = 0x016C;
constexpr ULONG LM_QUERYTOPINDEX = 0x016D;
constexpr ULONG LM_DELETEALL = 0x016E;
constexpr SHORT LIT_CURSOR = -4;
constexpr SHORT LIT_ERROR = -3;
constexpr SHORT LIT_MEMERROR = -2;
constexpr SHORT LIT_NONE = -1;
constexpr SHORT LIT_FIRST = -1;
constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_SORTASCENDING = -2;
constexpr SHORT LIT_SORTDESCENDING = -3;
constexpr USHORT LSS_SUBSTRING = 0x0001;
constexpr USHORT LSS_PREFIX = 0x0002;
constexpr USHORT LSS_CASESENSITIVE = 0x0004;
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_SETFOCUS = 2;
constexpr USHORT LN_KILLFOCUS = 3;
constexpr USHORT LN_ENTER = 5; // a double click, or Enter in the list

// Multi-line edit controls. Text positions (IPT) count characters, a line end
// as one; MLFIE_CFTEXT (the default format) imports and exports line ends as
// CR LF, MLFIE_NOTRANS as LF.
using IPT = LONG;
constexpr ULONG MLS_WORDWRAP = 0x0001;
constexpr ULONG MLS_BORDER = 0x0002;
constexpr ULONG MLS_VSCROLL = 0x0004;
constexpr ULONG MLS_HSCROLL = 0x0008;
constexpr ULONG MLS_READONLY = 0x0010;
constexpr ULONG MLFIE_CFTEXT = 0;
constexpr ULONG MLFIE_NOTRANS = 1;
constexpr ULONG MLM_SETTEXTLIMIT = 0x01B0;
constexpr ULONG MLM_SETREADONLY = 0x01B8;
constexpr ULONG MLM_QUERYREADONLY = 0x01B9;
constexpr ULONG MLM_QUERYCHANGED = 0x01BA;
constexpr ULONG MLM_SETCHANGED = 0x01BB;
constexpr ULONG MLM_QUERYLINECOUNT = 0x01BC;
constexpr ULONG MLM_QUERYTEXTLENGTH = 0x01C0; // characters, a line end as one
constexpr ULONG MLM_FORMAT = 0x01C1;          // mp1 = MLFIE_*
constexpr ULONG MLM_SETIMPORTEXPORT = 0x01C2; // mp1 = buffer, mp2 = its size
// mp1 = IPT* (moved past what was imported), mp2 = ULONG* byte count; returns the
// number of characters inserted. A zero byte ends the data.
constexpr ULONG MLM_IMPORT = 0x01C3;
// mp1 = IPT* (moved past what was exported), mp2 = ULONG* room (decreased by
// what was written); returns the number of bytes written.
constexpr ULONG MLM_EXPORT = 0x01C4;
constexpr ULONG MLM_DELETE = 0x01C6; // mp1 = first IPT, mp2 = count; returns count deleted
constexpr ULONG MLM_QUERYFORMATTEXTLENGTH = 0x01C8; // mp1 = first IPT, mp2 = count (-1: all)
constexpr ULONG MLM_INSERT = 0x01C9;                // mp1 = text, replaces the selection
constexpr ULONG MLM_SETSEL = 0x01CA;                // mp1 = anchor IPT, mp2 = cursor IPT
constexpr ULONG MLM_QUERYSEL = 0x01CB;              // mp1 = MLFQS_*
constexpr ULONG MLM_DISABLEREFRESH = 0x01D8;
constexpr ULONG MLM_ENABLEREFRESH = 0x01D9;
constexpr ULONG MLFQS_MINMAXSEL = 0;
constexpr ULONG MLFQS_MINSEL = 1;
constexpr ULONG MLFQS_MAXSEL = 2;
constexpr ULONG MLFQS_ANCHORSEL = 3;
constexpr ULONG MLFQS_CURSORSEL = 4;
constexpr USHORT MLN_CHANGE = 0x0002;

// Menus.
constexpr ULONG MIS_TEXT = 0x0001;
constexpr ULONG MIS_SEPARATOR = 0x0004;
constexpr ULONG MIS_SUBMENU = 0x0010;
constexpr USHORT MIA_CHECKED = 0x2000;
constexpr USHORT MIA_DISABLED = 0x4000;
constexpr ULONG MM_QUERYITEMCOUNT = 0x0184;
constexpr ULONG MM_QUERYITEMTEXT = 0x018B; // mp1 = MPFROM2SHORT(id, buffer size), mp2 = buffer
constexpr ULONG MM_SETITEMATTR =
    0x0192; // mp1 = MPFROM2SHORT(id, TRUE), mp2 = MPFROM2SHORT(mask, value)
constexpr ULONG MM_QUERYITEMATTR = 0x0193; // mp1 = MPFROM2SHORT(id, TRUE), mp2 = mask
