/*
 * Draws a glyph centred in an area and shows one as a fixed-size widget. GlyphView::paintEvent
 * passes its whole rectangle to Glyph::draw, which calls the glyph's own paint function between
 * save and restore. The setters compare first and repaint only on a change.
 */
#include "widgets/controls/glyph.h"

#include <QPainter>

#include <cmath>

namespace hv {

void Glyph::draw(QPainter &painter, const QRectF &area, const QColor &fallback) const
{
    if (!paint) {
        return;
    }
    const double w = boxWidth();
    const QRectF box(area.center().x() - w / 2, area.center().y() - size / 2, w, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, box, tint ? tint->color() : fallback);
    painter.restore();
}

GlyphView::GlyphView(Glyph glyph, QWidget *parent)
    : QWidget(parent)
    , _glyph(std::move(glyph))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void GlyphView::setGlyph(Glyph glyph)
{
    // Paint functions cannot be compared, so a new one under the same key, size, width and tint is
    // dropped here.
    if (_glyph.sameLook(glyph)) {
        return;
    }
    _glyph = std::move(glyph);
    setFixedSize(sizeHint());
    update();
}

void GlyphView::setFallback(Tint tint)
{
    if (_fallback == tint) {
        return;
    }
    _fallback = tint;
    update();
}

QSize GlyphView::sizeHint() const
{
    // Rounds up so that a box 16.2 px wide gets 17 px and is not cut.
    return {static_cast<int>(std::ceil(_glyph.boxWidth())),
            static_cast<int>(std::ceil(_glyph.size))};
}

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _glyph.draw(painter, QRectF(rect()), _fallback.color());
}

} // namespace hv
