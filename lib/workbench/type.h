#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace hv {

// One text style: font (families with their fallbacks, size in logical pixels, weight, letter
// spacing), colour and line height as a multiple of the size. A value: screens adjust a copy.
struct TextStyle
{
    QFont font;
    QColor color;
    double size = 13;
    double lineHeight = 1.2;

    // The height of one line box.
    [[nodiscard]] double lineBox() const { return size * lineHeight; }
    [[nodiscard]] TextStyle withColor(const QColor &other) const;
    [[nodiscard]] TextStyle withLineHeight(double other) const;
    [[nodiscard]] TextStyle withWeight(int weight) const;
    [[nodiscard]] TextStyle withSize(double other) const;
    // The width of `text` on one line.
    [[nodiscard]] double advance(const QString &text) const;
    // `text` on one line in `box`, vertically centred in the line box, cut with an ellipsis when
    // it does not fit; `flags` adds the horizontal alignment.
    void drawLine(QPainter &painter, const QRectF &box, const QString &text, int flags) const;
};

// The eight text styles, made anew from the current tone on every read.
class Type final
{
public:
    Type() = delete;

    [[nodiscard]] static TextStyle meta();
    [[nodiscard]] static TextStyle caption();
    [[nodiscard]] static TextStyle title();
    [[nodiscard]] static TextStyle overline();
    [[nodiscard]] static TextStyle wordmark();
    [[nodiscard]] static TextStyle row();
    [[nodiscard]] static TextStyle reading();
    [[nodiscard]] static TextStyle mono();

    // The families every style but mono asks for, best first; on Linux the list reaches Roboto.
    [[nodiscard]] static QStringList systemFamilies();
    [[nodiscard]] static QStringList monoFamilies();
    // A font of `families` at `pixels` logical pixels and `weight` (100..900, 0 for regular).
    [[nodiscard]] static QFont font(const QStringList &families, double pixels, int weight = 0);
};

} // namespace hv
