#pragma once

#include <QWidget>

#include <functional>

namespace hv {

// The hover-and-press primitive of every control. It is live when enabled and given an action:
// then the pointing hand shows over it, a press turns it down, and a release inside runs the
// action. A control that is not live keeps its look, still reports hover, ignores presses and
// shows the arrow. It takes no keyboard focus and draws no focus ring. Leaving it (also while
// pressed) clears hover and down; a release outside runs nothing.
//
// Subclasses paint from hover() and down() and may react in stateChanged(); a screen that
// needs a look of its own can instead give a painter.
class Pressable : public QWidget
{
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &painter, const QRectF &box, bool hover, bool down)>;

    explicit Pressable(QWidget *parent = nullptr);

    // Without an action the control is inert.
    void setOnTap(std::function<void()> onTap);
    // The control's own enabled flag (Qt's would also stop hover).
    void setTapEnabled(bool enabled);
    void setPainter(Painter painter);

    [[nodiscard]] bool hover() const { return _hover; }
    [[nodiscard]] bool down() const { return _down; }
    // Enabled and with an action.
    [[nodiscard]] bool active() const { return _enabled && static_cast<bool>(_onTap); }
    [[nodiscard]] bool tapEnabled() const { return _enabled; }

protected:
    // After hover() or down() changed; the default repaints.
    virtual void stateChanged();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _setHover(bool hover);
    void _setDown(bool down);
    void _leave();
    void _updateCursor();

    std::function<void()> _onTap;
    Painter _painter;
    bool _enabled = true;
    bool _hover = false;
    bool _down = false;
};

} // namespace hv
