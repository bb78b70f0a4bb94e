/*
 * Measures, places and paints one row from its look, its width and the pointer's state. layout()
 * turns these three into rectangles, and the height, the links and the painting all use it, so a
 * change to the spacing belongs there. setLook() and stateChanged() are the two ways in: each
 * updates the background fade, places the links and asks for a repaint. _stateLine() picks the
 * single line under the blurb for both the measuring and the painting.
 */
#include "widgets/models/offer_row.h"

#include "widgets/controls/glyphs.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// More than half of the 2 pixel bar, so Qt cuts the vertical radius to 1 while the horizontal one
// can stay at 6, and the ends taper.
constexpr double barRadius = 6;

// The weight depends on the selection, so measuring and painting must pass the same flag.
TextStyle _nameStyle(bool selected)
{
    return Type::row()
        .withSize(OfferRow::nameSize)
        .withWeight(selected ? 600 : 500)
        .withColor(Palette::ivory())
        .withLineHeight(1.3);
}

TextStyle _blurbStyle()
{
    return Type::caption()
        .withSize(OfferRow::blurbSize)
        .withLineHeight(OfferRow::blurbLineHeight)
        .withColor(Palette::mute());
}

TextStyle _stateStyle(const QColor &color)
{
    return Type::caption().withSize(OfferRow::stateSize).withLineHeight(1.35).withColor(color);
}

// Which state line a look has: 0 none, else busy, removing, error, delete link.
enum class StateLine { none, busy, removing, error, deleteLink };

// The order of the tests is the priority. An installed row with an error shows that error even
// under the pointer, and so offers no delete link until the error is cleared; a busy row shows its
// progress even if an error is set.
StateLine _stateLine(const OfferRowLook &look, bool hover)
{
    if (look.busy) {
        return StateLine::busy;
    }
    if (look.removing) {
        return StateLine::removing;
    }
    if (!look.error.isEmpty()) {
        return StateLine::error;
    }
    if (look.installed && hover) {
        return StateLine::deleteLink;
    }
    return StateLine::none;
}

} // namespace

// Walks down the row with y, adding a block's gap only when the block is there. At a width of 240
// the text column runs from 10 + 12 + 8 = 30 to 240 - 10 - 18 - 8 = 204, so it is 174 wide.
OfferRow::Geometry OfferRow::layout(const OfferRowLook &look, int width, bool hover)
{
    Geometry geometry;
    const double left = sideInset + dotColumn + columnGap;
    const double right = width - sideInset - markColumn - columnGap;
    // Below a width of 66 the side columns alone would make this negative.
    const double textWidth = std::max(0.0, right - left);
    double y = topInset;
    const double nameBox = _nameStyle(look.selected).lineBox();
    geometry.name = QRectF(left, y, textWidth, nameBox);
    y += nameBox;
    if (!look.blurb.isEmpty()) {
        const TextStyle blurb = _blurbStyle();
        // Counts the lines really needed, so a blurb of one line doesn't reserve the height of
        // two.
        geometry.blurbLines = int(
            WrappedText::lines(look.blurb, blurb, textWidth, blurbLines).size());
        y += blurbGap;
        geometry.blurb = QRectF(left, y, textWidth, blurb.lineBox() * geometry.blurbLines);
        y += geometry.blurb.height();
    }
    const StateLine line = _stateLine(look, hover);
    // Only the height is taken from this style; the colour has no part in it.
    const double stateBox = _stateStyle(Palette::mist()).lineBox();
    // The bar adds 8 + 2 + 6 = 16 pixels above the text line.
    if (line == StateLine::busy) {
        y += barGap;
        geometry.bar = QRectF(left, y, textWidth, barHeight);
        y += barHeight + barLineGap;
        geometry.stateLine = QRectF(left, y, textWidth, stateBox);
        y += stateBox;
    } else if (line == StateLine::error) {
        y += stateGap;
        // Keeps the height of one line even if wrapping returns none.
        geometry.errorLines = std::max(1,
                                       int(WrappedText::lines(look.error,
                                                              _stateStyle(Palette::danger()),
                                                              textWidth,
                                                              errorLines)
                                               .size()));
        geometry.stateLine = QRectF(left, y, textWidth, stateBox * geometry.errorLines);
        y += geometry.stateLine.height();
    } else if (line != StateLine::none) {
        // The removal text and the delete link are both one line high and share this branch.
        y += stateGap;
        geometry.stateLine = QRectF(left, y, textWidth, stateBox);
        y += stateBox;
    }
    // Rounded up, so a fractional line height doesn't cut into the bottom inset.
    geometry.height = int(std::ceil(y + bottomInset));
    return geometry;
}

// The unit is chosen before rounding: 999 600 000 bytes is still below a thousand million and
// gives "1000 МБ", while 400 000 bytes gives "0 МБ".
QString OfferRow::sizeText(qint64 bytes)
{
    const double billions = double(bytes) / 1'000'000'000.0;
    if (billions >= 1) {
        return QString::number(billions, 'f', 1).replace(u'.', u',') + u" ГБ"_s;
    }
    return QString::number(std::llround(double(bytes) / 1'000'000.0)) + u" МБ"_s;
}

// Without any bytes the progress is not looked at. With 0.426 and 312 000 000 bytes the text is
// "43%  ·  312 МБ".
QString OfferRow::progressText(double progress, qint64 bytesDone)
{
    if (bytesDone < 1) {
        return u"Загрузка…"_s;
    }
    return QString::number(std::lround(progress * 100)) + u"%  ·  "_s + sizeText(bytesDone);
}

OfferRow::OfferRow(std::function<void()> onSelect,
                   std::function<void()> onCancel,
                   std::function<void()> onDelete,
                   QWidget *parent)
    : Pressable(parent)
    , _cancel(new TextLink(
          u"Отмена"_s,
          [] { return _stateStyle(Palette::copper()); },
          Tint::of(Tint::Role::copper),
          Tint::of(Tint::Role::ivory),
          this))
    , _delete(new TextLink(
          u"Удалить с диска"_s,
          [] { return _stateStyle(Palette::mute()); },
          Tint::of(Tint::Role::mute),
          Tint::of(Tint::Role::danger),
          this))
    , _fade(this)
{
    setObjectName(u"OfferRow"_s);
    _cancel->setObjectName(u"OfferRow.cancel"_s);
    _delete->setObjectName(u"OfferRow.delete"_s);
    _cancel->setOnTap(std::move(onCancel));
    _delete->setOnTap(std::move(onDelete));
    // Both links start hidden, as the default look is neither busy nor installed; _placeLinks()
    // shows them from then on.
    _cancel->hide();
    _delete->hide();
    setOnTap(std::move(onSelect));
    // The height is the row's own, so spare room in the list goes to the stretch below the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _fade.setState(_backgroundState());
}

void OfferRow::setLook(const OfferRowLook &look)
{
    if (look == _look) {
        return;
    }
    // Progress and byte counts are left out on purpose of the height: the bar and its line keep
    // their size, so a download's updates repaint the row without a new layout of the list.
    const bool resized = look.blurb != _look.blurb || look.busy != _look.busy
                         || look.removing != _look.removing || look.error != _look.error
                         || look.selected != _look.selected;
    // Must be stored before the calls below, which read _look.
    _look = look;
    setTapEnabled(!look.busy && !look.removing);
    _fade.setState(_backgroundState());
    if (resized) {
        updateGeometry();
    }
    _placeLinks();
    update();
}

// Includes the hover state, so an installed row grows by the gap and one line while the pointer is
// on it, if no other state line shows.
int OfferRow::heightForWidth(int width) const
{
    return layout(_look, width, hover()).height;
}

QSize OfferRow::sizeHint() const
{
    // Before the first layout there may be no width yet; the text is then wrapped for 240.
    return {240, heightForWidth(width() > 0 ? width() : 240)};
}

// A press beats the selection and the selection beats hovering, so a selected row keeps its fill
// under the pointer. A row with taps switched off can't look pressed.
int OfferRow::_backgroundState() const
{
    if (down() && tapEnabled()) {
        return pressed;
    }
    if (_look.selected) {
        return selectedLook;
    }
    return hover() ? hovered : none;
}

QColor OfferRow::background() const
{
    return _fade.blend([](int state) {
        switch (state) {
        case pressed:
            return Palette::press();
        case selectedLook:
            return Palette::panelLift();
        case hovered:
            return Palette::hover();
        default:
            return QColor(Qt::transparent);
        }
    });
}

void OfferRow::stateChanged()
{
    _fade.setState(_backgroundState());
    // The delete link comes and goes with the pointer, and the row's height with it.
    updateGeometry();
    // updateGeometry() only asks for a later layout, and no resize event follows if the size stays
    // the same, so the links are placed here at once.
    _placeLinks();
    update();
}

void OfferRow::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    // A new width can wrap the blurb differently and move the state line, and the links with it.
    _placeLinks();
}

// Uses the same layout as paintEvent(), so the link widgets land on the painted state line. A row
// has one state line, so at most one link is visible.
void OfferRow::_placeLinks()
{
    const Geometry geometry = layout(_look, width(), hover());
    const StateLine line = _stateLine(_look, hover());
    const auto place = [&geometry](TextLink *link, bool shown, bool atRight) {
        link->setVisible(shown);
        if (!shown) {
            return;
        }
        const QSize size = link->sizeHint();
        // Right-aligned means ending at the text column's edge: with that edge at 204, a link 50
        // wide starts at 154.
        const double x = atRight ? geometry.stateLine.right() - size.width()
                                 : geometry.stateLine.left();
        link->setGeometry(int(std::round(x)),
                          int(std::round(geometry.stateLine.top())),
                          size.width(),
                          size.height());
    };
    place(_cancel, line == StateLine::busy, true);
    place(_delete, line == StateLine::deleteLink, false);
}

void OfferRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, background());

    const Geometry geometry = layout(_look, width(), hover());
    const TextStyle name = _nameStyle(_look.selected);
    if (_look.selected) {
        // The pen is centred on the outline, so the circle is drawn 12 - 1.4 = 10.6 wide from
        // 10.7, and with its border fills exactly 10 to 22.
        const QRectF dot(sideInset + dotBorder / 2,
                         geometry.name.center().y() - dotSize / 2 + dotBorder / 2,
                         dotSize - dotBorder,
                         dotSize - dotBorder);
        painter.setPen(QPen(Palette::copper(), dotBorder));
        painter.setBrush(Palette::copper());
        painter.drawEllipse(dot);
        painter.setBrush(Qt::NoBrush);
    }
    name.drawLine(painter, geometry.name, _look.name, Qt::AlignLeft);
    if (geometry.blurbLines > 0) {
        const TextStyle blurb = _blurbStyle();
        // Wraps with the same style, width and limit as layout(), so the lines fit the height
        // reserved for them.
        const QStringList lines
            = WrappedText::lines(_look.blurb, blurb, geometry.blurb.width(), blurbLines);
        double y = geometry.blurb.top();
        for (const QString &line : lines) {
            blurb.drawLine(painter,
                           QRectF(geometry.blurb.left(), y, geometry.blurb.width(), blurb.lineBox()),
                           line,
                           Qt::AlignLeft);
            y += blurb.lineBox();
        }
    }
    switch (_stateLine(_look, hover())) {
    case StateLine::busy: {
        QPainterPath track;
        track.addRoundedRect(geometry.bar, barRadius, barRadius);
        painter.fillPath(track, Palette::ink());
        // Keeps the fill inside the track for a progress below 0 or above 1; at 0.5 a track of 174
        // is filled to 87.
        const double fraction = std::clamp(_look.progress, 0.0, 1.0);
        if (fraction > 0) {
            QPainterPath bar;
            QRectF filled = geometry.bar;
            filled.setWidth(geometry.bar.width() * fraction);
            bar.addRoundedRect(filled, barRadius, barRadius);
            painter.fillPath(bar, Palette::copper());
        }
        QRectF text = geometry.stateLine;
        // Stops the text 8 pixels before the cancel link, whose width was set by _placeLinks().
        text.setRight(text.right() - _cancel->width() - columnGap);
        _stateStyle(Palette::mist())
            .drawLine(painter, text, progressText(_look.progress, _look.bytesDone), Qt::AlignLeft);
        break;
    }
    case StateLine::removing:
        _stateStyle(Palette::mute())
            .drawLine(painter, geometry.stateLine, u"Удаление с диска…"_s, Qt::AlignLeft);
        break;
    case StateLine::error: {
        const TextStyle style = _stateStyle(Palette::danger());
        const QStringList lines
            = WrappedText::lines(_look.error, style, geometry.stateLine.width(), errorLines);
        double y = geometry.stateLine.top();
        for (const QString &text : lines) {
            style.drawLine(painter,
                           QRectF(geometry.stateLine.left(),
                                  y,
                                  geometry.stateLine.width(),
                                  style.lineBox()),
                           text,
                           Qt::AlignLeft);
            y += style.lineBox();
        }
        break;
    }
    // The delete link is a child widget and paints itself.
    case StateLine::deleteLink:
    case StateLine::none:
        break;
    }
    const QRectF mark(width() - sideInset - markColumn,
                      geometry.name.top(),
                      markColumn,
                      geometry.name.height());
    // The two marks share one place and the selection goes first, so a recommended model loses its
    // star while selected.
    if (_look.selected) {
        checkGlyph(markSize, false, Tint::of(Tint::Role::mist)).draw(painter, mark, Palette::mist());
    } else if (_look.recommended) {
        starGlyph(Tint::of(Tint::Role::copper)).draw(painter, mark, Palette::copper());
    }
}

} // namespace hv
