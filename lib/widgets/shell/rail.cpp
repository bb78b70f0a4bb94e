#include "widgets/shell/rail.h"

#include "workbench/type.h"

#include <QPainter>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QColor _edgeOf(int look)
{
    if (look == rest) {
        return Palette::lineStrong();
    }
    QColor copper = Palette::copper();
    copper.setAlphaF(0.7F);
    return copper;
}

QColor _railLabelOf(int look)
{
    return look == rest ? Palette::mute() : Palette::ivory();
}

TextStyle _railLabelStyle()
{
    TextStyle style = Type::overline();
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, Rail::labelSpacing);
    return style;
}

} // namespace

Rail::Rail(PaneSide side,
           const QString &label,
           Glyph glyph,
           const QString &tooltip,
           std::function<void()> action,
           QWidget *parent)
    : Pressable(parent)
    , _side(side)
    , _label(label)
    , _glyph(std::move(glyph))
    , _fold(new PaneFoldButton(side, tooltip, action, this))
    , _fade(this)
{
    setObjectName(side == PaneSide::left ? u"Rail.left"_s : u"Rail.right"_s);
    setToolTip(tooltip);
    setOnTap(std::move(action));
    resize(railWidth, 400);
    _fade.setState(_look());
}

QRectF Rail::_column() const
{
    const double left = _side == PaneSide::left ? windowSideInset : innerSideInset;
    const double right = _side == PaneSide::left ? innerSideInset : windowSideInset;
    return QRectF(rect()).adjusted(left, topInset, -right, -bottomInset);
}

QRectF Rail::glyphRect() const
{
    const QRectF column = _column();
    const double top = column.top() + PaneFoldButton::buttonHeight + glyphGap;
    return {column.center().x() - _glyph.boxWidth() / 2, top, _glyph.boxWidth(), _glyph.size};
}

QRectF Rail::labelRect() const
{
    const QRectF column = _column();
    const TextStyle style = _railLabelStyle();
    const double top = glyphRect().bottom() + labelGap;
    const double length = std::min(style.advance(_label), std::max(column.bottom() - top, 0.0));
    const double thickness = style.lineBox();
    return {column.center().x() - thickness / 2, top, thickness, length};
}

int Rail::_look() const
{
    if (down()) {
        return pressed;
    }
    if (hover()) {
        return lifted;
    }
    return rest;
}

void Rail::stateChanged()
{
    _fade.setState(_look());
    update();
}

void Rail::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    const QRectF column = _column();
    _fold->move(static_cast<int>(column.center().x() - PaneFoldButton::buttonWidth / 2.0),
                static_cast<int>(column.top()));
}

void Rail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Palette::wash());
    painter.fillRect(rect(), _fade.blend(controlFillOf));

    const QColor labelColour = _fade.blend(_railLabelOf);
    _glyph.draw(painter, glyphRect(), labelColour);

    // The label is drawn along the rail: the left one reads upwards, the right one downwards.
    const QRectF area = labelRect();
    const TextStyle style = _railLabelStyle().withColor(labelColour);
    painter.save();
    if (_side == PaneSide::left) {
        painter.translate(area.left(), area.bottom());
        painter.rotate(-90);
    } else {
        painter.translate(area.right(), area.top());
        painter.rotate(90);
    }
    style.drawLine(painter, QRectF(0, 0, area.height(), area.width()), _label, Qt::AlignLeft);
    painter.restore();

    const QRectF edge = _side == PaneSide::left ? QRectF(width() - edgeLine, 0, edgeLine, height())
                                                : QRectF(0, 0, edgeLine, height());
    painter.fillRect(edge, _fade.blend(_edgeOf));
}

} // namespace hv
