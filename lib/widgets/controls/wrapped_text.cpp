/*
 * Breaks text into lines, keeps the results for a few widths and draws them. Measuring and
 * painting both go through _usable, which applies the width limit, and _linesAt, which looks in
 * the kept entries before calling _break. Setters that change the text, style or limits drop the
 * entries before asking for a new layout, so no height is computed from old lines.
 */
#include "widgets/controls/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace hv {

namespace {

// Below this a paragraph would break after every letter; narrower rows simply clip.
constexpr double leastWidth = 40;

// The lines of `text` at `width`; `unbroken`, when given, tells whether each paragraph stayed on
// one line and none was cut for the limit.
QStringList _break(
    const QString &text, const TextStyle &style, double width, int maxLines, bool *unbroken)
{
    QStringList result;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The range read next depends on this width.
            line.setLineWidth(std::max(width, leastWidth));
            // Trimming drops the space at a break, and also any indentation at the start of a
            // line.
            result.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
            any = true;
        }
        layout.endLayout();
        // An empty paragraph keeps its place as an empty line.
        if (!any) {
            result.append(QString());
        }
    }
    const bool cut = maxLines > 0 && result.size() > maxLines;
    // Every paragraph gives at least one line, so equal counts mean that none was broken: 3
    // paragraphs in 3 lines.
    if (unbroken != nullptr) {
        *unbroken = result.size() == paragraphs.size() && !cut;
    }
    if (cut) {
        // The last line kept takes on the text of all lines after it and is then cut to the width,
        // so it shows as much as fits instead of ending at its old break.
        QString last = result[maxLines - 1];
        for (qsizetype i = maxLines; i < result.size(); ++i) {
            last += u' ' + result[i];
        }
        result = result.mid(0, maxLines);
        result.last() = QFontMetricsF(style.font)
                            .elidedText(last, Qt::ElideRight, std::max(width, leastWidth));
    }
    return result;
}

} // namespace

WrappedText::WrappedText(const QString &text, Style style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WrappedText::setText(const QString &text)
{
    if (text == _text) {
        return;
    }
    _text = text;
    _forgetLines();
    updateGeometry();
    update();
}

void WrappedText::setStyle(Style style)
{
    _style = std::move(style);
    _forgetLines();
    updateGeometry();
    update();
}

void WrappedText::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    // The breaks do not depend on the alignment, so the kept lines stay valid.
    update();
}

void WrappedText::setMaxWidth(int width)
{
    _maxWidth = width;
    _forgetLines();
    updateGeometry();
}

void WrappedText::setMaxLines(int lines)
{
    _maxLines = std::max(0, lines);
    _forgetLines();
    updateGeometry();
    update();
}

QStringList WrappedText::linesAt(double width) const
{
    return _linesAt(_usable(width), _style());
}

// The reference points into _broken and holds until its entry is overwritten or _forgetLines runs;
// linesAt returns a copy for callers outside.
const QStringList &WrappedText::_linesAt(double width, const TextStyle &style) const
{
    for (const Broken &kept : _broken) {
        // Text that kept every paragraph on one line at a width keeps them so at any wider one.
        const bool fits = kept.width == width || (kept.unbroken && kept.width < width);
        // An entry not yet filled has width -1 and is passed over. One unbroken at 200 also serves
        // 300, while one that was broken serves its own width alone.
        if (kept.width >= 0 && fits && kept.font == style.font) {
            return kept.lines;
        }
    }
    // The four entries are filled in turn, so a fifth width replaces the oldest.
    Broken &made = _broken[_nextBroken];
    _nextBroken = (_nextBroken + 1) % _broken.size();
    made = {width, style.font, {}, false};
    made.lines = _break(_text, style, width, _maxLines, &made.unbroken);
    return made.lines;
}

void WrappedText::_forgetLines()
{
    _broken = {};
}

QStringList WrappedText::lines(const QString &text,
                               const TextStyle &style,
                               double width,
                               int maxLines)
{
    return _break(text, style, width, maxLines, nullptr);
}

double WrappedText::_usable(double width) const
{
    // A limit of 0 or less means none; with a limit of 200, a width of 300 becomes 200.
    return _maxWidth > 0 ? std::min<double>(width, _maxWidth) : width;
}

int WrappedText::heightForWidth(int width) const
{
    const TextStyle style = _style();
    const qsizetype count = _text.isEmpty() ? 1 : _linesAt(_usable(width), style).size();
    return static_cast<int>(std::ceil(count * style.lineBox()));
}

QSize WrappedText::sizeHint() const
{
    const TextStyle style = _style();
    double widest = 0;
    for (const QString &paragraph : _text.split(u'\n')) {
        widest = std::max(widest, style.advance(paragraph));
    }
    // The added pixel keeps rounding from breaking the widest paragraph: 120.3 asks for 122.
    const int width = static_cast<int>(std::ceil(_usable(widest))) + 1;
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const
{
    const TextStyle style = _style();
    return {static_cast<int>(leastWidth), static_cast<int>(std::ceil(style.lineBox()))};
}

void WrappedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const TextStyle style = _style();
    const double usable = _usable(width());
    double left = 0;
    // Alignment places the limited column as well as the text in it: 200 usable of 300 px starts
    // at 50 when centred and at 100 on the right.
    if (_alignment & Qt::AlignHCenter) {
        left = (width() - usable) / 2;
    } else if (_alignment & Qt::AlignRight) {
        left = width() - usable;
    }
    const int flags = static_cast<int>(_alignment & Qt::AlignHorizontal_Mask);
    double top = 0;
    for (const QString &line : _linesAt(usable, style)) {
        style.drawLine(painter, QRectF(left, top, usable, style.lineBox()), line, flags);
        top += style.lineBox();
    }
}

} // namespace hv
