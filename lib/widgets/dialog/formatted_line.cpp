/*
 * Turns one line of message text into styled runs, lays it out at a given width and paints it,
 * with an optional free space or thinking dots after its last character. _build splits the text
 * into runs and hands text and formats to the line boxes, _place finds room for what trails, and
 * paintEvent draws the result. A layout has to come before _place, which reads the end of the last
 * line. Measuring shares its one layout with painting and offsetAt, so the width measured last is
 * the one in force.
 */
#include "widgets/dialog/formatted_line.h"

#include "widgets/controls/thinking_dots.h"
#include "workbench/message_format.h"
#include "workbench/type.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace hv {
namespace {

constexpr int codeRunWeight = 500;
constexpr double codeRunCorner = 3;

} // namespace

FormattedLine::FormattedLine(QWidget *parent)
    : SelectableText(parent)
{
    setObjectName(QStringLiteral("FormattedLine"));
    _build();
}

void FormattedLine::setLine(const Line &line)
{
    if (line == _line) {
        return;
    }
    _line = line;
    _build();
    updateGeometry();
    update();
}

void FormattedLine::_build()
{
    // The run colours are resolved into the formats here, so the tone they were taken under is
    // kept for paintEvent to compare.
    _builtTone = Palette::tone();
    const TextStyle base = _line.plain ? Type::reading()
                                       : MessageFormat::lineStyle(_line.size,
                                                                  _line.color ? _line.color->color()
                                                                              : QColor(),
                                                                  _line.weight);
    QList<InlineRun> runs;
    if (_line.plain) {
        // Plain text becomes a single run and is not parsed, so markup characters stay as typed.
        runs.append({InlineRun::Kind::plain, _line.text, base.color, {}, base.size, {}, false});
    } else {
        runs = MessageFormat::attributed(_line.text, base.color, base.font.weight(), base.size);
    }
    _shown.clear();
    _codeRuns.clear();
    QList<QList<QTextLayout::FormatRange>> formats{{}};
    for (const InlineRun &run : runs) {
        QTextCharFormat format;
        QFont font = base.font;
        if (run.kind == InlineRun::Kind::code) {
            font = Type::font(Type::monoFamilies(), run.size, codeRunWeight);
        } else {
            // Scaling by the ratio of the two sizes keeps the result in points: a run of size 7 in
            // a base of 14 gets half the base's point size.
            font.setPointSizeF(base.font.pointSizeF() * run.size / base.size);
            if (run.weight) {
                font.setWeight(static_cast<QFont::Weight>(*run.weight));
            }
            font.setItalic(run.italic);
        }
        format.setFont(font);
        format.setForeground(run.color);
        const qsizetype runStart = _shown.size();
        if (run.kind == InlineRun::Kind::code) {
            _codeRuns.append({runStart, runStart + run.text.size()});
        }
        // A run may hold line breaks (a quote, a user's text): each paragraph has its formats.
        qsizetype from = 0;
        while (from <= run.text.size()) {
            const qsizetype cut = run.text.indexOf(u'\n', from);
            const qsizetype end = cut < 0 ? run.text.size() : cut;
            if (end > from) {
                // Format offsets count from the start of their own paragraph, while _codeRuns
                // counts over the whole text. After "x", a code run of "ab", a break and "cd"
                // gives start 1, length 2 in the first paragraph, start 0, length 2 in the next,
                // and the stretch 1 to 6. With no break yet, lastIndexOf gives -1 and the
                // paragraph starts at 0.
                qsizetype paragraphStart = _shown.lastIndexOf(u'\n') + 1;
                formats.last().append(
                    QTextLayout::FormatRange{static_cast<int>(_shown.size() - paragraphStart),
                                             static_cast<int>(end - from),
                                             format});
            }
            _shown += QStringView(run.text).sliced(from, end - from);
            if (cut < 0) {
                break;
            }
            _shown += u'\n';
            formats.append(QList<QTextLayout::FormatRange>());
            from = cut + 1;
        }
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _boxes.setText(_shown, base.font, option, base.lineBox(), formats);
    if (_line.thinking && !_dots) {
        _dots = new ThinkingDots(dotSize, this);
        // A child added to a widget already on screen stays hidden until it is shown.
        _dots->show();
    } else if (!_line.thinking && _dots) {
        delete _dots;
        _dots = nullptr;
    }
    // A rebuild at a known width is laid out at once, so one started from paintEvent has its lines
    // and trailing box in place before drawing.
    if (_boxes.width() > 0) {
        _boxes.layout(_boxes.width());
        _place();
    }
}

QSizeF FormattedLine::_trailingSize() const
{
    // The dots win over a requested trailing box. Their width includes the gap before them, which
    // _place skips again when it moves them.
    if (_line.thinking) {
        return {dotGap + 3 * dotSize + 2 * ThinkingDots::gap, dotSize};
    }
    return _line.trailing;
}

void FormattedLine::_place()
{
    const QSizeF trailing = _trailingSize();
    _extra = 0;
    // A size counts as empty when either side is zero or less, so a box with a width but no height
    // keeps no room.
    if (trailing.isEmpty()) {
        _trailingBox = {};
        return;
    }
    const QPointF end = _boxes.lastLineEnd();
    const double lineBox = _boxes.lineBox();
    // With a width of 300 and the text ending at 290, a box 30 wide does not fit: it goes to the
    // left of a new line, and _extra adds one line box to the height. Empty text never causes that
    // extra line.
    if (end.x() + trailing.width() <= _boxes.width() || _shown.isEmpty()) {
        _trailingBox
            = QRectF(end.x(), end.y() - trailing.height() / 2, trailing.width(), trailing.height());
    } else {
        _extra = lineBox;
        _trailingBox = QRectF(0,
                              _boxes.height() + (lineBox - trailing.height()) / 2,
                              trailing.width(),
                              trailing.height());
    }
    if (_shown.isEmpty()) {
        _trailingBox.moveLeft(0);
    }
    if (_dots) {
        const double gap = _shown.isEmpty() ? 0 : dotGap;
        _dots->move(static_cast<int>(std::round(_trailingBox.left() + gap)),
                    static_cast<int>(std::round(_trailingBox.center().y() - dotSize / 2)));
    }
}

double FormattedLine::heightAt(double width)
{
    _boxes.layout(width);
    _place();
    return _boxes.height() + _extra;
}

double FormattedLine::widestAt(double width)
{
    heightAt(width);
    double widest = _boxes.naturalWidth();
    if (!_trailingBox.isEmpty()) {
        widest = std::max(widest, _trailingBox.right());
    }
    return std::ceil(widest);
}

qsizetype FormattedLine::offsetAt(QPointF point) const
{
    return _boxes.offsetAt(point);
}

int FormattedLine::heightForWidth(int width) const
{
    // Measuring is const to Qt but replaces the stored layout and moves the dots, hence the cast.
    auto *self = const_cast<FormattedLine *>(this);
    return static_cast<int>(std::ceil(self->heightAt(width)));
}

QSize FormattedLine::sizeHint() const
{
    auto *self = const_cast<FormattedLine *>(this);
    // Before the widget has a width, the huge room lets the text run on without wrapping. The
    // height is then taken at the widest line found, which also leaves the layout at that width.
    const double room = width() > 0 ? width() : 100000;
    const double widest = self->widestAt(room);
    return {static_cast<int>(widest), heightForWidth(std::max(1, static_cast<int>(widest)))};
}

void FormattedLine::paintEvent(QPaintEvent *event)
{
    if (!(Palette::tone() == _builtTone)) {
        _build(); // the colours of the runs follow a tone switch
    }
    if (_boxes.width() < 0) {
        heightAt(width());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(_line.color ? _line.color->color() : Palette::ivory());
    for (const auto &[from, to] : _codeRuns) {
        for (size_t i = 0; i < _boxes.paragraphs().size(); ++i) {
            const LineBoxes::Paragraph &paragraph = _boxes.paragraphs()[i];
            // The stretch is cut to this paragraph in its own offsets; one that lies wholly
            // outside gives a >= b and is skipped. The backing is drawn before the text so that
            // the characters stay on top.
            const qsizetype a = std::max<qsizetype>(from - paragraph.start, 0);
            const qsizetype b = std::min<qsizetype>(to - paragraph.start, paragraph.text.size());
            if (a >= b) {
                continue;
            }
            _boxes.forRange(static_cast<qsizetype>(i), a, b, [&](const QRectF &box) {
                const double inset = box.height() * 0.12;
                painter.setPen(Qt::NoPen);
                // As MessageFormat gives it, read now so that it follows a tone switch.
                painter.setBrush(Palette::panel());
                painter.drawRoundedRect(box.adjusted(0, inset, 0, -inset),
                                        codeRunCorner,
                                        codeRunCorner);
            });
        }
    }
    // The backing boxes switched the pen off, so it is set again for the text.
    painter.setPen(_line.color ? _line.color->color() : Palette::ivory());
    _boxes.draw(painter,
                QRectF(event->rect()),
                selectionStart(),
                selectionEnd(),
                Palette::selection());
}

} // namespace hv
