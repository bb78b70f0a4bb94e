#include "workbench/type.h"

#include "workbench/palette.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QThread>

#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Font sizes are in logical pixels; Qt sizes fonts in points at 96 logical dots per inch.
constexpr double pointsPerPixel = 72.0 / 96.0;

TextStyle _style(const QStringList &families,
                 double size,
                 int weight,
                 double letterSpacing,
                 double lineHeight,
                 const QColor &color)
{
    TextStyle style;
    style.font = Type::font(families, size, weight);
    if (letterSpacing != 0) {
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    style.color = color;
    style.size = size;
    style.lineHeight = lineHeight;
    return style;
}

// Layouts ask for the widths of the same few labels many times, and each measure shapes the text
// anew. The widths measured on the interface thread are kept; the table starts over when it
// grows past a few screens of labels. It is never freed, so that no font in it is destroyed after
// the application's own font cache.
constexpr qsizetype keptAdvances = 4096;

QHash<std::pair<QFont, QString>, double> &_advances()
{
    static auto *advances = new QHash<std::pair<QFont, QString>, double>;
    return *advances;
}

bool _onInterfaceThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

TextStyle TextStyle::withColor(const QColor &other) const
{
    TextStyle copy = *this;
    copy.color = other;
    return copy;
}

TextStyle TextStyle::withLineHeight(double other) const
{
    TextStyle copy = *this;
    copy.lineHeight = other;
    return copy;
}

TextStyle TextStyle::withWeight(int weight) const
{
    TextStyle copy = *this;
    copy.font.setWeight(static_cast<QFont::Weight>(weight));
    return copy;
}

TextStyle TextStyle::withSize(double other) const
{
    TextStyle copy = *this;
    copy.size = other;
    copy.font.setPointSizeF(other * pointsPerPixel);
    return copy;
}

double TextStyle::advance(const QString &text) const
{
    if (!_onInterfaceThread()) {
        return QFontMetricsF(font).horizontalAdvance(text);
    }
    auto &advances = _advances();
    std::pair<QFont, QString> key(font, text);
    if (const auto known = advances.constFind(key); known != advances.cend()) {
        return *known;
    }
    if (advances.size() >= keptAdvances) {
        advances.clear();
    }
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    advances.insert(std::move(key), width);
    return width;
}

void TextStyle::drawLine(QPainter &painter, const QRectF &box, const QString &text, int flags) const
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, static_cast<int>(Qt::AlignVCenter) | flags | Qt::TextSingleLine, shown);
    painter.restore();
}

QStringList Type::systemFamilies()
{
    return {u".AppleSystemUIFont"_s, u"Segoe UI"_s, u"Roboto"_s};
}

QStringList Type::monoFamilies()
{
    return {u"Menlo"_s, u"Cascadia Mono"_s, u"Consolas"_s, u"Courier New"_s, u"monospace"_s};
}

QFont Type::font(const QStringList &families, double pixels, int weight)
{
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pixels * pointsPerPixel);
    if (weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(weight));
    }
    font.setStyleHint(families == monoFamilies() ? QFont::Monospace : QFont::SansSerif);
    // Full hinting rounds each advance on its own, which opens uneven gaps in a word ("T r");
    // hinting only vertically keeps the stems crisp and the spacing as designed.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

TextStyle Type::meta()
{
    return _style(systemFamilies(), 12, 0, 0, 1.2, Palette::mute());
}

TextStyle Type::caption()
{
    return _style(systemFamilies(), 12, 0, 0, 1.4, Palette::mute());
}

TextStyle Type::title()
{
    return _style(systemFamilies(), 14, 600, 0, 1.2, Palette::ivory());
}

TextStyle Type::overline()
{
    return _style(systemFamilies(), 10, 500, 1.6, 1.0, Palette::mute());
}

TextStyle Type::wordmark()
{
    return _style(systemFamilies(), 13.5, 600, 5.2, 1.0, Palette::ivory());
}

TextStyle Type::row()
{
    return _style(systemFamilies(), 13, 0, 0, 1.2, Palette::mist());
}

TextStyle Type::reading()
{
    return _style(systemFamilies(), 14, 400, 0, 1.45, Palette::ivory());
}

TextStyle Type::mono()
{
    return _style(monoFamilies(), 12.5, 0, 0, 1.45, Palette::ivory());
}

} // namespace hv
