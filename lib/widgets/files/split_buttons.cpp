/*
 * Draws the square chips that split, merge and rotate the editor's panes and ties each to its
 * store action. SplitButtons makes one SplitChip per SplitKind, files it in _chips under the
 * kind's enum value and, on refresh, shows or hides the last two by the shape of the split tree. A
 * chip turns press and hover into the states of two fades in stateChanged(); paintEvent() blends
 * them into the fill and the mark's colour and leaves the mark to paintSplitMark().
 */
#include "widgets/files/split_buttons.h"

#include "state/store.h"
#include "workbench/palette.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Lengths are in the painter's units, with insets measured from the edges of the mark's box; the
// opacities scale the alpha of the colour passed in.
constexpr double strokeWidth = 1.15;
constexpr double frameInset = 0.8;
constexpr double frameRadius = 1.6;
constexpr double halfOpacity = 0.45;
constexpr double mergeInset = 2.2;
constexpr double mergeOpacity = 0.55;
constexpr double crossInset = 1.6;

QString _objectName(SplitKind kind)
{
    switch (kind) {
    case SplitKind::right:
        return u"SplitChipRight"_s;
    case SplitKind::down:
        return u"SplitChipDown"_s;
    case SplitKind::merge:
        return u"SplitChipMerge"_s;
    case SplitKind::rotate:
        return u"SplitChipRotate"_s;
    }
    return u"SplitChip"_s;
}

// Multiplies the alpha instead of replacing it, so a colour that is already translucent gets
// fainter: 0.5 at opacity 0.45 becomes 0.225.
QColor _chipWithOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

// Works in two passes over the kind: fills first, then the frame and the lines, so that the
// strokes lie on top of the translucent fill. The painter's state is saved and restored for the
// caller.
void paintSplitMark(QPainter &painter, const QRectF &box, SplitKind kind, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // In a 12 px box the frame runs from 0.8 to 11.2. Half the stroke, 0.575, lies outside that
    // path and still fits in the box.
    const QRectF frame = box.adjusted(frameInset, frameInset, -frameInset, -frameInset);
    const double midX = box.center().x();
    const double midY = box.center().y();
    switch (kind) {
    case SplitKind::right:
        painter.fillRect(QRectF(QPointF(midX, frame.top()), frame.bottomRight()),
                         _chipWithOpacity(color, halfOpacity));
        break;
    case SplitKind::down:
        painter.fillRect(QRectF(QPointF(frame.left(), midY), frame.bottomRight()),
                         _chipWithOpacity(color, halfOpacity));
        break;
    case SplitKind::merge:
        // Inset from the box, not from the frame: in a 12 px box the square runs from 2.2 to 9.8.
        painter.fillRect(box.adjusted(mergeInset, mergeInset, -mergeInset, -mergeInset),
                         _chipWithOpacity(color, mergeOpacity));
        break;
    case SplitKind::rotate:
        break;
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, frameRadius, frameRadius);
    switch (kind) {
    case SplitKind::right:
        painter.drawLine(QPointF(midX, frame.top()), QPointF(midX, frame.bottom()));
        break;
    case SplitKind::down:
        painter.drawLine(QPointF(frame.left(), midY), QPointF(frame.right(), midY));
        break;
    case SplitKind::merge:
        break;
    case SplitKind::rotate:
        painter.drawLine(QPointF(midX, box.top() + crossInset),
                         QPointF(midX, box.bottom() - crossInset));
        painter.drawLine(QPointF(box.left() + crossInset, midY),
                         QPointF(box.right() - crossInset, midY));
        break;
    }
    painter.restore();
}

SplitChip::SplitChip(SplitKind kind,
                     const QString &tip,
                     std::function<void()> onTap,
                     QWidget *parent)
    : Pressable(parent)
    , _kind(kind)
    , _fill(this)
    , _mark(this)
{
    setObjectName(_objectName(kind));
    setToolTip(tip);
    setOnTap(std::move(onTap));
    setFixedSize(side, side);
    // Both fades start from the chip's present look, so the first paint does not depend on an
    // earlier stateChanged().
    _fill.setState(_look());
    _mark.setState(_look() == rest ? 0 : 1);
}

int SplitChip::_look() const
{
    // Tested before hover, because a pressed chip usually has the pointer over it too and the
    // press has to win.
    if (down()) {
        return pressed;
    }
    return hover() ? lifted : rest;
}

QColor SplitChip::markColor() const
{
    return _mark.blend([](int lit) { return lit != 0 ? Palette::copper() : Palette::mute(); });
}

// The two fades follow different inputs: a press changes the fill, but only hover lights the mark.
// A chip that is down without the pointer over it has the pressed fill and a mute mark.
void SplitChip::stateChanged()
{
    _fill.setState(_look());
    _mark.setState(hover() ? 1 : 0);
    update();
}

void SplitChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A plain square: unlike an icon chip, a split chip has no rounded corners.
    painter.fillRect(QRectF(rect()), _fill.blend(controlFillOf));
    painter.setPen(QPen(Palette::line(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel puts the centre of the 1 px pen in the middle of the edge pixels, from 0.5 to
    // 21.5 on a 22 px chip, so the line stays sharp and inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Centred: (22 - 12) / 2 leaves 5 px on each side.
    const QRectF mark(QPointF((width() - markSide) / 2.0, (height() - markSide) / 2.0),
                      QSizeF(markSide, markSide));
    paintSplitMark(painter, mark, _kind, markColor());
}

SplitButtons::SplitButtons(Store &store, QWidget *parent)
    : StoreView(store, parent)
{
    setObjectName(u"SplitButtons"_s);
    auto *row = new QHBoxLayout(this);
    // The spacing of a layout skips hidden chips, so each shown chip stands 4 px after the last.
    row->setContentsMargins(chipGap, 0, 0, 0);
    row->setSpacing(chipGap);
    // The enum value is the index into _chips, so a further kind needs a larger array, or at()
    // throws. Each kind has to be added here, since chip() dereferences its slot unchecked. The
    // actions keep a reference to the store, which has to outlive the chips.
    const auto add = [&](SplitKind kind, const QString &tip, std::function<void()> action) {
        auto *chip = new SplitChip(kind, tip, std::move(action));
        _chips.at(static_cast<std::size_t>(kind)) = chip;
        row->addWidget(chip);
    };
    // The flag chooses the direction: false splits to the right, true downwards.
    add(SplitKind::right, u"Разделить справа"_s, [&store] { store.splitCurrent(false); });
    add(SplitKind::down, u"Разделить снизу"_s, [&store] { store.splitCurrent(true); });
    add(SplitKind::merge, u"Собрать окна"_s, [&store] { store.unsplitCurrent(); });
    add(SplitKind::rotate, u"Повернуть разделение"_s, [&store] { store.changeSplitOrientation(); });
    scheduleRefresh();
}

void SplitButtons::refresh()
{
    // The cast gives null for a lone leaf and for a null root alike, and both count as not split.
    const bool split = std::dynamic_pointer_cast<SplitBranch>(store().splitRoot()) != nullptr;
    chip(SplitKind::merge).setVisible(split);
    chip(SplitKind::rotate).setVisible(split);
}

} // namespace hv
