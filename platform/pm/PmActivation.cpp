// Showing a top-level window with or without taking the keyboard. A window
// shown without SWP_ACTIVATE comes up where the user can see it and leaves
// the keyboard with whatever has it, in this program or in another one; it
// becomes active when the user clicks it or switches to it.

#include "platform/pm/PmInternal.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace pm {

void setWidgetVisible(QWidget* w, bool visible, bool activate) {
    if (!visible || !w->isWindow() || w->isVisible()) {
        w->setVisible(visible);
        return;
    }
    // Window managers that follow the desktop's conventions map a window
    // with this attribute without focusing it.
    w->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if (activate || QGuiApplication::platformName() != QLatin1String("offscreen")) {
        w->setVisible(true);
        return;
    }
    // The offscreen platform has no window manager and activates every
    // window it shows but a tool tip: the window is shown as one and gets
    // its own type back at once. winId() creates it when it does not exist.
    (void)w->winId();
    QWindow* window = w->windowHandle();
    const Qt::WindowFlags flags = window->flags();
    window->setFlags((flags & ~Qt::WindowType_Mask) | Qt::ToolTip);
    w->setVisible(true);
    window->setFlags(flags);
}

} // namespace pm
