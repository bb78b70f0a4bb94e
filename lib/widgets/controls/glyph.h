#pragma once

#include "workbench/palette.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace hv {

// A painted icon: a square box of `size` logical pixels (or `width` wide, when set) that its
// painter fills in one colour. The colour is the glyph's own tint when it has one, else the one
// the place that shows it passes (a chip's state colour, say). `key` names the painter and its
// flags: two glyphs with equal keys and tints draw the same.
struct Glyph
{
    using Paint = std::function<void(QPainter &painter, const QRectF &box, const QColor &color)>;

    QString key;
    double size = 16;
    double width = 0;
    std::optional<Tint> tint;
    Paint paint;

    [[nodiscard]] double boxWidth() const { return width > 0 ? width : size; }
    [[nodiscard]] bool isNull() const { return !paint; }
    // Paints centred in `area`, antialiased, in the glyph's tint or else `fallback`.
    void draw(QPainter &painter, const QRectF &area, const QColor &fallback) const;
    [[nodiscard]] bool sameLook(const Glyph &other) const
    {
        return key == other.key && size == other.size && width == other.width && tint == other.tint;
    }
};

// One glyph as a widget of the glyph's box. Setting an equal glyph does not repaint.
class GlyphView final : public QWidget
{
    Q_OBJECT
public:
    explicit GlyphView(Glyph glyph = {}, QWidget *parent = nullptr);

    void setGlyph(Glyph glyph);
    [[nodiscard]] const Glyph &glyph() const { return _glyph; }
    // The colour used when the glyph has no tint of its own (mist by default).
    void setFallback(Tint tint);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    Tint _fallback = Tint::of(Tint::Role::mist);
};

} // namespace hv
