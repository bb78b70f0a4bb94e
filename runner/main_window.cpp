/*
 * Places the main window twice: in the constructor with no frame margins, then once after the
 * first show, when the desktop's frame can be measured.
 */
#include "main_window.h"

#include "workbench/window_placement.h"

#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace hv {

MainWindow::MainWindow()
{
    setWindowTitle(u"HALVETOR"_s);
    setMinimumSize(minimum);
    _place();
}

void MainWindow::_place()
{
    const QScreen *screen = this->screen();
    if (!screen) {
        resize(content);
        return;
    }
    QMargins frame;
    if (isVisible()) {
        const QRect outer = frameGeometry();
        const QRect inner = geometry();
        // Both rectangles count their last pixel the same way, so plain differences give the
        // margins.
        frame = QMargins(inner.left() - outer.left(),
                         inner.top() - outer.top(),
                         outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QRect place = windowPlacement(screen->availableGeometry(), frame, content, minimum);
    resize(place.size());
    // move positions the frame's corner, but place describes the content.
    move(place.topLeft() - QPoint(frame.left(), frame.top()));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (_placedWithFrame) {
        return;
    }
    // Set at once, so showing the window again later leaves it where the user moved it.
    _placedWithFrame = true;
    // The frame's margins are known once the desktop has framed the window.
    QTimer::singleShot(0, this, [this] {
        // Equal rectangles mean no frame, so the first placement stands.
        if (frameGeometry() != geometry()) {
            _place();
        }
    });
}

} // namespace hv
