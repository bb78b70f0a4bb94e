/*
 * Gives a rectangular content widget rounded corners without clipping it. The frame paints the
 * surround and the panel, the content lies over them, and a transparent overlay on top paints the
 * border and covers the content's square corners in the surround's colour. This works only while
 * the overlay stays topmost and has the content's geometry, which the methods below keep up.
 */
#include "widgets/controls/stage_frame.h"

#include "widgets/controls/rounded_box.h"
#include "workbench/palette.h"

#include <QChildEvent>
#include <QPainter>

namespace hv {

class StageFrame::Corners final : public QWidget
{
public:
    explicit Corners(QWidget *parent)
        : QWidget(parent)
    {
        // The overlay covers the whole content, so mouse events have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // With no fill given, the middle stays transparent and the content shows through.
        RoundedBox{.radius = radius, .border = Palette::line(), .outside = Palette::ink()}
            .paint(painter, rect());
    }
};

StageFrame::StageFrame(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    // Only the window role is set, so every other role keeps following the application's
    // palette across a tone switch.
    QPalette clear;
    clear.setColor(QPalette::Window, Qt::transparent);
    setPalette(clear);
    // Must exist before setContent, which places and raises it.
    _corners = new Corners(this);
    setContent(content);
}

QRect StageFrame::contentRect() const
{
    return rect().adjusted(margin, margin, -margin, -margin);
}

void StageFrame::setContent(QWidget *content)
{
    if (_content == content) {
        return;
    }
    // Content that has since moved to another parent is left alone. Otherwise it is hidden but
    // remains a child, so the frame still owns it.
    if (_content && _content->parentWidget() == this) {
        _content->hide();
    }
    _content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(contentRect());
        content->show();
    }
    _corners->setGeometry(contentRect());
    // A newly parented widget goes to the top of the stack and would cover the corners.
    _corners->raise();
}

void StageFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
    RoundedBox{.radius = radius, .fill = Palette::panel()}.paint(painter, contentRect());
}

void StageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_content) {
        _content->setGeometry(contentRect());
    }
    _corners->setGeometry(contentRect());
}

void StageFrame::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added() && _corners && event->child() != _corners) {
        _corners->raise();
    }
}

} // namespace hv
