// Fonts named "points.Face" and colours, RGB or the system's, as Qt has
// them, and a window's presentation parameters applied to its widget.

#include "platform/pm/PmInternal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include <string>

namespace pm {

// Turns the names and numbers that describe a window's look into Qt fonts and colours, and puts
// them on its widget. applyPresParams takes the font name and colours stored in a window's record,
// converts them through fontFromName and colorFromValue, and sets the results on the QWidget.
// effectiveFont goes the other way and tells which font a window has at the moment. A name or
// number that cannot be understood gives the application's font or the window text colour, so
// callers get no error to handle.
QFont fontFromName(const std::string& name) {
    QFont fallback = QApplication::font();
    size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0)
        return fallback;
    int points = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return fallback;
        points = points * 10 + (name[i] - '0');
        // Tested after every digit, so the sum cannot overflow however many digits follow: 500
        // passes, while 5000 is given up at its fourth digit.
        if (points > 500)
            return fallback;
    }
    if (points == 0)
        return fallback;
    // What follows the first dot is split again: "12.Helv.Bold.Italic" gives 12 points, the face
    // Helv, and two attributes for the loop at the end.
    QStringList parts = QString::fromUtf8(name.c_str() + dot + 1).split('.');
    QString face = parts.value(0).trimmed();
    if (face.isEmpty())
        return fallback;
    QFont f;
    // Only the comparison ignores case. The known names are mapped to the desktop's own families,
    // with a style hint that guides Qt if the family is missing; another face is handed to Qt as
    // written.
    QString lower = face.toLower();
    if (lower == "helv" || lower == "helvetica" || lower.startsWith("system proportional") ||
        lower == "warpsans") {
        f.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        f.setStyleHint(QFont::SansSerif);
    } else if (lower == "courier" || lower.startsWith("system monospaced") ||
               lower == "system vio") {
        f.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        f.setStyleHint(QFont::TypeWriter);
    } else if (lower == "tms rmn" || lower == "times new roman") {
        f.setFamily(QStringLiteral("Serif"));
        f.setStyleHint(QFont::Serif);
    } else {
        f.setFamily(face);
    }
    f.setPointSize(points);
    // Starts at 1 because part 0 is the face. Words other than these three are ignored.
    for (int i = 1; i < parts.size(); ++i) {
        QString attr = parts[i].toLower();
        if (attr == "bold")
            f.setBold(true);
        else if (attr == "italic")
            f.setItalic(true);
        else if (attr == "underscore")
            f.setUnderline(true);
    }
    return f;
}

// A font set as a presentation parameter wins, then the widget's own font, and the application's
// font serves a window without a widget.
QFont effectiveFont(HWND hwnd) {
    char name[256] = {};
    ULONG found = 0;
    // One byte less than the buffer is offered, so the zeroed last byte ends the string even when
    // the name fills the rest.
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof name - 1, name, 0) > 0)
        return fontFromName(name);
    if (QWidget* w = widgetOf(hwnd))
        return w->font();
    return QApplication::font();
}

QColor colorFromValue(LONG value, bool rgbMode) {
    QPalette pal = QApplication::palette();
    // In RGB mode 0 is black and not CLR_BACKGROUND, so this test must come before the switch.
    // 0x00FF8000 gives red 255, green 128, blue 0; negative values go on to the named colours in
    // both modes.
    if (value >= 0 && rgbMode)
        return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    switch (value) {
    case CLR_WHITE:
        return Qt::white;
    case CLR_BLACK:
        return Qt::black;
    case CLR_DEFAULT:
    case CLR_TRUE:
        return pal.color(QPalette::WindowText);
    case CLR_FALSE:
    case CLR_BACKGROUND:
        return pal.color(QPalette::Window);
    case CLR_BLUE:
        return QColor(0, 0, 255);
    case CLR_RED:
        return QColor(255, 0, 0);
    case CLR_PINK:
        return QColor(255, 0, 255);
    case CLR_GREEN:
        return QColor(0, 255, 0);
    case CLR_CYAN:
        return QColor(0, 255, 255);
    case CLR_YELLOW:
        return QColor(255, 255, 0);
    case CLR_NEUTRAL:
        return pal.color(QPalette::WindowText);
    case CLR_DARKGRAY:
        return QColor(128, 128, 128);
    case CLR_DARKBLUE:
        return QColor(0, 0, 128);
    case CLR_DARKRED:
        return QColor(128, 0, 0);
    case CLR_DARKPINK:
        return QColor(128, 0, 128);
    case CLR_DARKGREEN:
        return QColor(0, 128, 0);
    case CLR_DARKCYAN:
        return QColor(0, 128, 128);
    case CLR_BROWN:
        return QColor(128, 128, 0);
    case CLR_PALEGRAY:
        return QColor(204, 204, 204);
    case SYSCLR_DIALOGBACKGROUND:
        return pal.color(QPalette::Window);
    case SYSCLR_MENU:
        return pal.color(QPalette::Window);
    case SYSCLR_WINDOWTEXT:
    case SYSCLR_MENUTEXT:
        return pal.color(QPalette::WindowText);
    case SYSCLR_WINDOWFRAME:
        return pal.color(QPalette::Dark);
    case SYSCLR_WINDOW:
        return pal.color(QPalette::Base);
    case SYSCLR_HILITEFOREGROUND:
        return pal.color(QPalette::HighlightedText);
    case SYSCLR_HILITEBACKGROUND:
        return pal.color(QPalette::Highlight);
    case SYSCLR_BUTTONMIDDLE:
        return pal.color(QPalette::Button);
    case SYSCLR_BUTTONLIGHT:
        return pal.color(QPalette::Light);
    case SYSCLR_BUTTONDARK:
        return pal.color(QPalette::Dark);
    case SYSCLR_SHADOW:
        return pal.color(QPalette::Shadow);
    default:
        return pal.color(QPalette::WindowText);
    }
}

// Leaves out untouched when it returns false, so the caller must test the result before using the
// colour.
static bool presColor(const WindowRecord& rec, ULONG attr, QColor* out) {
    auto it = rec.presParams.find(attr);
    if (it == rec.presParams.end() || it->second.size() < 4)
        return false;
    LONG v;
    // Copied rather than cast, since the stored bytes need not be aligned for a LONG.
    std::memcpy(&v, it->second.data(), 4);
    *out = colorFromValue(v, true);
    return true;
}

// Computes font and palette afresh from the record, so a parameter that was removed loses its
// effect at the next call.
void applyPresParams(WindowRecord& rec) {
    QWidget* w = rec.widget.data();
    if (!w)
        return;
    auto font = rec.presParams.find(PP_FONTNAMESIZE);
    if (font != rec.presParams.end()) {
        std::string name(reinterpret_cast<const char*>(font->second.data()), font->second.size());
        // The stored bytes may include the terminator; going through c_str cuts the name at the
        // first zero byte, which would otherwise end up in the face or attribute.
        name = name.c_str();
        w->setFont(fontFromName(name));
    } else {
        // A default QFont clears the widget's own setting, and it inherits its font again.
        w->setFont(QFont());
    }
    // Starts from the parent's palette, not the widget's own, which would still hold the colours
    // of an earlier call.
    QPalette pal = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette();
    QColor c;
    // One colour sets several roles because widgets differ in the role they paint with: plain
    // windows, entry fields and buttons each use another.
    if (presColor(rec, PP_FOREGROUNDCOLOR, &c))
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, c);
    if (presColor(rec, PP_BACKGROUNDCOLOR, &c))
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            pal.setColor(role, c);
    w->setPalette(pal);
}

} // namespace pm
