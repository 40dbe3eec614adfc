// The program's name as the desktop knows it.
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

APIRET DskSetApplicationId(PCSZ id) {
    if (!id || !*id)
        return ERROR_INVALID_PARAMETER;
    // Both are kept by Qt before its application object exists. The X11
    // platform takes a window's class from the application's name, Wayland
    // its app id from the desktop file name.
    const QString name = QString::fromUtf8(id);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(name);
    return NO_ERROR;
}
