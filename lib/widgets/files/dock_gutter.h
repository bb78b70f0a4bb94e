#pragma once

#include "widgets/controls/state_fade.h"

#include <QPointF>
#include <QWidget>

#include <functional>

namespace hv {

// The 6 px strip between two children of a split, with a 1 px line through its middle along
// it: copper while the pointer is over the strip, lineStrong otherwise. The whole strip takes
// drags: every movement along the split's axis goes to onDelta, and the end of the drag (a
// press released without movement counts as a cancelled drag) to onEnd. A drag whose mouse
// grab is lost (the gutter hidden, the window deactivated, the release delivered elsewhere)
// ends as if released there.
class DockGutter final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int thickness = 6;

    // `horizontal`: the split lays its children side by side, so the gutter stands upright.
    DockGutter(bool horizontal,
               std::function<void(double delta)> onDelta,
               std::function<void()> onEnd,
               QWidget *parent = nullptr);

    void setHorizontal(bool horizontal);
    // Drops both callbacks: the split that gave them is going.
    void detach();
    [[nodiscard]] bool horizontal() const { return _horizontal; }
    [[nodiscard]] bool hover() const { return _hover; }
    [[nodiscard]] bool dragging() const { return _pressed; }
    // The line's colour of the moment.
    [[nodiscard]] QColor lineColor() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _setHover(bool hover);
    // Ends a drag under way: onEnd once.
    void _endDrag();

    bool _horizontal;
    std::function<void(double)> _onDelta;
    std::function<void()> _onEnd;
    bool _hover = false;
    bool _pressed = false;
    // In screen coordinates: the gutter moves under the pointer while it is dragged.
    QPointF _last;
    StateFade _fade;
};

} // namespace hv
