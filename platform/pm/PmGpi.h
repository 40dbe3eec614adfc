#pragma once
// Painting: presentation spaces, colours, lines, boxes, text.
//
// Coordinates are PM's (origin at the lower left of the window, y up); the
// conversion to Qt's happens here and nowhere else. A line or box sets the
// pixels of both end points. Presentation spaces belong to the thread that
// got them and are used on the GUI thread.

#include "platform/pm/PmWin.h"

// Colour indexes (index mode, and kept as such in RGB mode).
constexpr LONG CLR_FALSE = -5;
constexpr LONG CLR_TRUE = -4;
constexpr LONG CLR_DEFAULT = -3;
constexpr LONG CLR_WHITE = -2;
constexpr LONG CLR_BLACK = -1;
constexpr LONG CLR_BACKGROUND = 0;
constexpr LONG CLR_BLUE = 1;
constexpr LONG CLR_RED = 2;
constexpr LONG CLR_PINK = 3;
constexpr LONG CLR_GREEN = 4;
constexpr LONG CLR_CYAN = 5;
constexpr LONG CLR_YELLOW = 6;
constexpr LONG CLR_NEUTRAL = 7;
constexpr LONG CLR_DARKGRAY = 8;
constexpr LONG CLR_DARKBLUE = 9;
constexpr LONG CLR_DARKRED = 10;
constexpr LONG CLR_DARKPINK = 11;
constexpr LONG CLR_DARKGREEN = 12;
constexpr LONG CLR_DARKCYAN = 13;
constexpr LONG CLR_BROWN = 14;
constexpr LONG CLR_PALEGRAY = 15;

// System colours, taken from the Qt palette of the running desktop.
constexpr LONG SYSCLR_DIALOGBACKGROUND = -15;
constexpr LONG SYSCLR_MENU = -16;
constexpr LONG SYSCLR_WINDOWTEXT = -17;
constexpr LONG SYSCLR_WINDOWFRAME = -18;
constexpr LONG SYSCLR_MENUTEXT = -19;
constexpr LONG SYSCLR_WINDOW = -20;
constexpr LONG SYSCLR_HILITEFOREGROUND = -21;
constexpr LONG SYSCLR_HILITEBACKGROUND = -22;
constexpr LONG SYSCLR_BUTTONMIDDLE = -40;
constexpr LONG SYSCLR_BUTTONLIGHT = -41;
constexpr LONG SYSCLR_BUTTONDARK = -42;
constexpr LONG SYSCLR_SHADOW = -43;

// GpiCreateLogColorTable: LCOL_RESET with LCOLF_RGB switches to RGB mode, in
// which positive values are 0x00RRGGBB and negative ones keep their meaning.
constexpr ULONG LCOL_RESET = 0x0001;
constexpr ULONG LCOL_PURECOLOR = 0x0004;
constexpr LONG LCOLF_DEFAULT = 0;
constexpr LONG LCOLF_INDRGB = 1;
constexpr LONG LCOLF_CONSECRGB = 2;
constexpr LONG LCOLF_RGB = 3;

// GpiBox.
constexpr LONG DRO_FILL = 1;
constexpr LONG DRO_OUTLINE = 2;
constexpr LONG DRO_OUTLINEFILL = 3;

constexpr LONG GPI_ERROR = 0;
constexpr LONG GPI_OK = 1;

// WinDrawText.
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_QUERYEXTENT = 0x0002; // shrink the rectangle to the text, draw nothing
constexpr ULONG DT_UNDERSCORE = 0x0010;
constexpr ULONG DT_STRIKEOUT = 0x0020;
constexpr ULONG DT_TEXTATTRS = 0x0040; // the presentation space's colours instead of the arguments
constexpr ULONG DT_EXTERNALLEADING = 0x0080;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_TOP = 0x0000;
constexpr ULONG DT_VCENTER = 0x0400;
constexpr ULONG DT_BOTTOM = 0x0800;
constexpr ULONG DT_HALFTONE = 0x1000;
constexpr ULONG DT_MNEMONIC = 0x2000;
constexpr ULONG DT_WORDBREAK = 0x4000;
constexpr ULONG DT_ERASERECT = 0x8000;

// Only inside WM_PAINT: a presentation space over the window's painter.
// prclPaint receives the area to repaint.
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);
BOOL WinEndPaint(HPS hps);
// Outside a paint: a presentation space for measuring with the window's font
// (GpiQueryFontMetrics, WinDrawText with DT_QUERYEXTENT). Drawing needs a
// paint; drawing calls on it fail with PMERR_NOT_SUPPORTED.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

// Returns the number of characters drawn (or measured); cchText -1 means up to
// the zero byte. Draws one line, cut at the rectangle (DT_WORDBREAK: several).
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, RECTL* prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);

BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            const LONG* alTable);
BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
BOOL GpiMove(HPS hps, const POINTL* pptl);
BOOL GpiQueryCurrentPosition(HPS hps, POINTL* pptl);
// From the current position to pptl, both ends included; pptl becomes current.
LONG GpiLine(HPS hps, const POINTL* pptl);
// The box with the current position and pptl as opposite corners, both included.
LONG GpiBox(HPS hps, LONG lControl, const POINTL* pptl, LONG lHRound, LONG lVRound);
// Text with its baseline starting at pptl.
LONG GpiCharStringAt(HPS hps, const POINTL* pptl, LONG lCount, PCCH pchString);
BOOL GpiErase(HPS hps);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS* pfmMetrics);
