// Showing a top-level window with or without taking the keyboard. A window
// shown without SWP_ACTIVATE comes up where the user can see it and leaves
// the keyboard with whatever has it, in this program or in another one; it
// becomes active when the user clicks it or switches to it.

#include "platform/pm/PmInternal.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace pm {
namespace {

// Without a window manager (the offscreen and minimal platforms) every
// window that is shown is activated, whatever it asked for. There the
// activation that the showing brings is handed back at once, as a window
// manager would never have taken it; any later one (the user's) stays.
bool platformActivatesEveryShownWindow() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

class ActivationHandBack : public QObject {
public:
    ActivationHandBack(QWidget* shown, QWindow* had) : QObject(shown), had(had) {
        shown->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) {
            if (had && had->isVisible())
                had->requestActivate();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWindow> had;
};

} // namespace

void prepareShow(QWidget* w, bool activate) {
    if (!w->isWindow())
        return;
    // Window managers that follow the desktop's conventions map a window
    // with this attribute without focusing it.
    w->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if (activate || w->isVisible() || !platformActivatesEveryShownWindow())
        return;
    QWindow* had = QGuiApplication::focusWindow();
    if (had && had != w->windowHandle())
        new ActivationHandBack(w, had);
}

} // namespace pm
