#pragma once

#include <QPointer>
#include <QWidget>

namespace hv {

// The card of a centre-stage pane: 8 px margin on every side, a rounded rectangle of radius 12
// filled with panel and bordered 1 px in line, the content clipped to the same radius. The
// clip is a layer over the content that paints the four corners in the colour behind the card
// (ink) and the border, so even a web view inside keeps round corners.
// The content lies over the card's panel fill: the frame hands its children a transparent
// window colour, so a widget that fills its background from the palette (every page a scroll
// area holds, which QScrollArea makes fill itself) shows the panel instead of the window's ink,
// also while the tones fade. A child that sets its own window colour keeps it.
class StageFrame final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int margin = 8;
    static constexpr double radius = 12;

    explicit StageFrame(QWidget *content = nullptr, QWidget *parent = nullptr);

    // Replaces the content (the old one is not deleted: its owner decides).
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return _content; }
    // The rectangle the content fills.
    [[nodiscard]] QRect contentRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    class Corners;

    QPointer<QWidget> _content;
    Corners *_corners = nullptr;
};

} // namespace hv
