#pragma once
// The Qt widget behind frames, dialogs and windows of registered classes. It
// turns Qt's events into the window's messages: input is posted (as the
// system would queue it), paint, size, move and erase are sent while Qt waits.

#include "platform/pm/PmTypes.h"

#include <QWidget>

namespace pm {

class PmWindowWidget : public QWidget {
public:
    PmWindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags);
    HWND hwnd() const { return hwnd_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void postMouse(ULONG msg, QMouseEvent* e);
    HWND hwnd_;
};

} // namespace pm
