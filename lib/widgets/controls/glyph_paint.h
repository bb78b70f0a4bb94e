#pragma once

#include "widgets/controls/glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace hv {

// What the glyph painters share: points in fractions of the box, the pens of the family, the
// 24-unit design grid and circular arcs given by their end point.
struct GlyphPaint final
{
    GlyphPaint() = delete;

    // The point at fractions (x, y) of the box.
    [[nodiscard]] static QPointF at(const QRectF &box, double x, double y)
    {
        return {box.left() + x * box.width(), box.top() + y * box.height()};
    }
    [[nodiscard]] static QPen pen(const QColor &color,
                                  double width,
                                  Qt::PenCapStyle cap = Qt::RoundCap,
                                  Qt::PenJoinStyle join = Qt::RoundJoin)
    {
        return {color, width, Qt::SolidLine, cap, join};
    }
    static void stroke(QPainter &painter, const QPainterPath &path, const QPen &pen)
    {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    static void fill(QPainter &painter, const QPainterPath &path, const QColor &color)
    {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(path);
    }

    // While it lives, the painter draws in units of a 24 x 24 grid laid over the box (strokes
    // included).
    class Grid final
    {
    public:
        Grid(QPainter &painter, const QRectF &box);
        ~Grid();
        Grid(const Grid &) = delete;
        Grid &operator=(const Grid &) = delete;

    private:
        QPainter &_painter;
    };

    // Adds to `path` a circular arc of `radius` from its current point to `end`: the larger of
    // the two arcs when `large`, turning clockwise on screen when `clockwise`. A radius too small
    // for the chord grows to half of it.
    static void arcTo(QPainterPath &path, double radius, bool large, bool clockwise, QPointF end);

    // A glyph of the family.
    [[nodiscard]] static Glyph make(
        QString key, double size, std::optional<Tint> tint, Glyph::Paint paint, double width = 0);
};

} // namespace hv
